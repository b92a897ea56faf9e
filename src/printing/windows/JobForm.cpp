#include "printing/windows/JobForm.h"

#include "datasource/RecordSource.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"

#include "platform/Services.h"
#include "printer/PrintPositions.h"
#include "printer/windows/Form3.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/LabelContent.h"
#include "printing/QPainterSurface.h"
#include "printing/SheetPlacement.h"
#include "printing/windows/SheetStart.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <algorithm>
#include <limits>

namespace pellix::printing {

bool runInProgress(shell::WindowRegistry& windows) {
    const JobForm* forms[] = {windows.find<F_CustInput>(), windows.find<F_CustInput2>()};
    for (const JobForm* form : forms)
        if (form && form->running()) return true;
    return false;
}

void JobForm::startRun(const std::function<RunOutcome(const bool& stop)>& run) {
    if (runInProgress(context().windows)) return;
    running_ = true;
    stopRequested_ = false;
    const QPointer<JobForm> self(this);
    const RunOutcome outcome = run(stopRequested_);
    // The form may have gone while the run serviced the event loop.
    if (!self) return;
    running_ = false;
    if (outcome.end == RunEnd::Exhausted || stopRequested_) Unload();
}

void JobForm::閉じる_Click() {
    if (running_) {
        stopRequested_ = true;
        frame()->hide();
        return;
    }
    Unload();
}

void JobForm::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The run stops after the current label and closes the form then.
        stopRequested_ = true;
        frame()->hide();
        event->ignore();
        return;
    }
    Window::closeEvent(event);
}

void JobForm::changeEvent(QEvent* event) {
    Window::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) followSheet();
}

void JobForm::followSheet() {
    if (!sheetStart || running_ || !model_) return;
    SheetSettings settings;
    std::optional<SheetLayout> saved;
    if (readSheetSettings(context().services.settingsFolder, settings)) saved = settings.sheet();
    if (saved == sheetStart->sheet()) return;
    loadSheet();
    checkRows();
    previewCurrentRow();
}

Result PreviewModel::setSource(std::shared_ptr<datasource::RecordSource> source) {
    beginResetModel();
    source_ = std::move(source);
    columns_ = source_ ? source_->columnNames() : QStringList();
    rows_.clear();
    first_ = source_ ? source_->position() : 0;
    exhausted_ = !source_;
    failure_ = {};
    readBatch(rows_);
    endResetModel();
    return failure_;
}

void PreviewModel::readBatch(QList<QList<datasource::Field>>& into) {
    if (exhausted_ || paused_) return;
    if (!source_->isOpen()) {
        exhausted_ = true;
        return;
    }
    // Another walk moved the source: back to the row after the last one held.
    const qint64 next = first_ + rows_.size();
    Result r;
    if (source_->position() != next) {
        r = source_->rewind();
        while (r && !source_->atEnd() && source_->position() < next) r = source_->moveNext();
    }
    if (r) r = source_->fetch(kBatchRows, into);
    exhausted_ = !r || source_->atEnd();
    if (!r) failure_ = r;
}

bool PreviewModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !paused_ && !exhausted_;
}

void PreviewModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    QList<QList<datasource::Field>> batch;
    readBatch(batch);
    if (batch.isEmpty()) return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + batch.size() - 1));
    rows_.append(std::move(batch));
    endInsertRows();
}

bool PreviewModel::reach(int row) {
    while (row >= rows_.size() && canFetchMore({})) fetchMore({});
    return row < rows_.size();
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
    // A long value is cut short in its column: its tool tip holds the whole text.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() ||
        index.row() >= rows_.size())
        return {};
    const auto& row = rows_[index.row()];
    if (index.column() >= row.size()) return {};
    return row[index.column()].value_or(QString());
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return columns_.value(section);
    return section + 1;
}

namespace {

// Reads the rest of the result before the grid moves to its last row on Ctrl+End.
class LastRowKey final : public QObject {
  public:
    LastRowKey(QObject* parent, PreviewModel* model) : QObject(parent), model_(model) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && model_ &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::MoveToEndOfDocument)) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            (void)model_->reach(PreviewModel::kMostRows - 1);
            QGuiApplication::restoreOverrideCursor();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<PreviewModel> model_;
};

}  // namespace

QTableView* makePreviewGrid(QWidget* parent, PreviewModel* model, QRect geometry) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("DataGrid1"));
    grid->setModel(model);
    grid->setGeometry(geometry);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    // Whole barcode numbers: the columns take the width of their texts (of the first rows). When
    // they are wider than the grid together, the widest are cut to one width, no narrower than
    // a barcode number, so that the columns after a long text stay in sight; a text cut short
    // ends in "…".
    grid->horizontalHeader()->setResizeContentsPrecision(200);
    grid->setTextElideMode(Qt::ElideRight);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid] {
        grid->resizeColumnsToContents();
        const int columns = grid->model()->columnCount();
        QList<int> widths;
        for (int c = 0; c < columns; ++c) widths << grid->columnWidth(c);
        const int narrowest =
            grid->fontMetrics().horizontalAdvance(QStringLiteral("4901234567894  "));
        // The largest cap under which the columns fit the grid.
        QList<int> sorted = widths;
        std::sort(sorted.begin(), sorted.end());
        int room = grid->viewport()->width();
        int cap = std::numeric_limits<int>::max();
        for (qsizetype k = 0; k < sorted.size(); ++k) {
            const int left = int(sorted.size() - k);
            if (sorted[k] * left > room) {
                cap = room / left;
                break;
            }
            room -= sorted[k];
        }
        cap = std::max(cap, narrowest);
        for (int c = 0; c < columns; ++c)
            if (widths[c] > cap) grid->setColumnWidth(c, cap);
    });
    // Ctrl+End goes to the last row of the result, not of the rows read so far.
    grid->installEventFilter(new LastRowKey(grid, model));
    return grid;
}

QString problemLineText(qint64 rows, qint64 notes) {
    // The rows counted are those the question before a run counts.
    if (notes > 0)
        return QStringLiteral("問題のある行: %1 件（ほかに注意 %2 件）").arg(rows).arg(notes);
    return QStringLiteral("問題のある行: %1 件").arg(rows);
}

void JobForm::makeSheetStart(QRect row, QSize client) {
    client_ = client;
    sheetStart = new SheetStart(this);
    sheetStart->setGeometry(row);
    // Among the main window's windows the form is brought to the front as its sub-window.
    if (QMdiArea* area = context().windows.mdiArea())
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
            if (window && window == frame()) followSheet();
        });
    connect(sheetStart, &SheetStart::startChanged, this, &JobForm::previewCurrentRow);
    if (PicturePreview)
        connect(PicturePreview, &printer::PreviewPanel::positionClicked, sheetStart,
                &SheetStart::setStart);
}

void JobForm::loadSheet() {
    if (!sheetStart) return;
    // The row stands below the form's controls, 480 twips high.
    const bool shown = sheetStart->load(context().services.settingsFolder);
    setClientTwips(client_.width(), client_.height() + (shown ? 480 : 0));
}

void JobForm::makeCheck(QTableView* grid, PreviewModel* model, WorkFields* work, QRect panel,
                        QRect line, QRect button) {
    grid_ = grid;
    model_ = model;
    work_ = work;
    PicturePreview = new printer::PreviewPanel(this, context().services.printers);
    PicturePreview->setGeometry(panel);
    LabelProblems = shell::makeLabel(this, "LabelProblems", problemLineText(0), line);
    LabelProblems->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CommandProblems = new QPushButton(QStringLiteral("問題の一覧"), this);
    CommandProblems->setObjectName(QStringLiteral("CommandProblems"));
    CommandProblems->setGeometry(button);
    connect(CommandProblems, &QPushButton::clicked, this, &JobForm::CommandProblems_Click);
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &JobForm::previewCurrentRow);
    // A new source shows its first row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));
        previewCurrentRow();
    });
}

std::array<QString, 3> JobForm::sizes() const {
    return work_->positions;
}

void JobForm::checkRows() {
    QList<RowProblem> problems;
    Result checked = [&]() -> Result {
        const LabelTitles titles =
            printer::shownTitles(context().windows, context().services.settingsFolder);
        datasource::RecordSource rows;
        datasource::RecordSource::Options options;
        options.workbooks = context().services.workbooks;
        if (Result r = rows.open(work_->path, work_->queryText, options); !r) return r;
        std::unique_ptr<PrinterSurface> own;
        // On a label sheet each label is checked on its cell.
        std::unique_ptr<SheetPlacement> cells;
        if (sheetStart && sheetStart->sheet()) {
            cells = std::make_unique<SheetPlacement>(context().services.printers,
                                                     *sheetStart->sheet(), 1);
            auto onCells = std::make_unique<QPainterSurface>(*cells, *cells);
            onCells->setOnLabelSheet(true);
            own = std::move(onCells);
        } else if (!context().surface) {
            own = std::make_unique<QPainterSurface>(context().services.printers);
        }
        PrinterSurface& measure = own ? *own : *context().surface;
        LabelContent content;
        if (Result r = readLabelContent(context().services.settingsFolder, content); !r) return r;
        return printing::checkRows(rows, content, titles, sizes(), labelBaseFont(), measure,
                                   std::nullopt, checkedRows(), problems);
    }();
    if (!checked) problems.clear();
    showProblems(problems);
    if (!checked) LabelProblems->setText(checked.message);
}

void JobForm::showProblems(const QList<RowProblem>& problems) {
    problems_ = problems;
    LabelProblems->setText(problemLineText(faultyRows(problems_), noteRows(problems_)));
    CommandProblems->setEnabled(!problems_.isEmpty());
    if (list_) list_->setProblems(problems_);
}

void JobForm::CommandProblems_Click() {
    if (!list_) {
        list_ = new ProblemList(this, problems_);
        list_->placeOver(frame());
    }
    list_->show();
    list_->raise();
    list_->activateWindow();
}

void JobForm::selectRow(qint64 row) {
    if (row < 1 || row > std::numeric_limits<int>::max() || !model_->reach(int(row - 1))) return;
    const QModelIndex at = model_->index(int(row - 1), 0);
    grid_->setCurrentIndex(at);
    grid_->scrollTo(at);
}

void JobForm::previewCurrentRow() {
    if (!PicturePreview) return;
    const int row = grid_->currentIndex().row();
    if (row < 0 || row >= model_->rows().size()) {
        PicturePreview->showLabel(std::nullopt, QStringLiteral("表示する行がありません。"));
        return;
    }
    const LabelTitles titles =
        printer::shownTitles(context().windows, context().services.settingsFolder);
    // The label as the run prints it, with the label content (a taxed price line).
    const QString caption = QStringLiteral("%1 行目のラベル").arg(row + 1);
    LabelContent content;
    ContentColumns columns;
    Result bound = readLabelContent(context().services.settingsFolder, content);
    if (bound) bound = columns.bind(content, model_->columnNames());
    if (!bound) {
        PicturePreview->showLabel(std::nullopt, bound.message);
        return;
    }
    const RowLabel label = RowLabel::of(columns, row + 1, model_->rows()[row]);
    if (label.skipped()) {
        PicturePreview->showLabel(
            std::nullopt, QStringLiteral("%1: %2").arg(caption, label.problems.first().reason));
        return;
    }
    if (sheetStart && sheetStart->sheet()) {
        // The sheet the row's label lands on, with the label in its cell.
        const int labels = sheetStart->sheet()->labels();
        // The labels the run prints before this row's: the copies of the rows before it from
        // the run's first row, none of a row left out for a problem.
        qint64 before = 0;
        if (const std::optional<qint64> first = firstPrintedRow(); first && *first <= row) {
            if (content.copiesColumn.isEmpty()) {
                before = row + 1 - std::max<qint64>(*first, 1);
            } else {
                // A run stops at its allowance, so the sum stops there too: a move far down a
                // long sheet does not make the label of every row above it.
                for (qint64 k = std::max<qint64>(*first, 1); k <= row && before < kLabelAllowance;
                     ++k) {
                    const RowLabel earlier = RowLabel::of(columns, k, model_->rows()[k - 1]);
                    before += earlier.skipped() ? 0 : earlier.copies;
                }
            }
        }
        const int start = sheetStart->start();
        const int position = int((start - 1 + before) % labels) + 1;
        PicturePreview->setSheet(printer::SheetView{
            *sheetStart->sheet(), start - 1 + before < labels ? start : 1, position});
    } else if (PicturePreview->sheet()) {
        PicturePreview->setSheet(std::nullopt);
    }
    PicturePreview->showLabel(laidOut(label.label, titles, sizes(), labelBaseFont()), caption);
}

Result WorkFields::readPositions(const QString& folder) {
    QStringList values;
    if (Result r = settings::readRecord(folder, settings::positionFile(), values); !r) return r;
    for (int i = 0; i < 3; ++i)
        positions[i] = printer::usableAdjustment(values.value(printer::kFirstSizeIndex + i));
    return Result::success();
}

Result WorkFields::readDatabase(const QString& folder) {
    QStringList values;
    if (Result r = settings::readRecord(folder, settings::databaseFile(), values); !r) return r;
    path = values.value(0);
    queryText = values.value(2) + QLatin1Char('[') + values.value(1) + QLatin1String("$]");
    return Result::success();
}

}  // namespace pellix::printing
