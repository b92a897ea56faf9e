/*
 * Builds the print history window: a table of past runs, a table of the chosen run's labels, and
 * three ways to print labels again. The history store is opened on demand by openHistory and kept
 * in history_. showRuns fills runs_ and selects the first row, which fires List1_Changed to fill
 * labels_ for that run. Each print button gathers StoredLabels (the unprinted labels of a run, the
 * selected labels with their stored values, or query rows whose values differ from the last
 * printed ones) and hands them to printLabels. printLabels asks, runs them with this window as
 * host, keeps the sheet position, then reopens the history to show the new run.
 */
#include "printing/windows/PrintHistory.h"

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"
#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/PrintPositions.h"
#include "printing/LabelContent.h"
#include "printing/SheetLayout.h"
#include "printing/SheetPlacement.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/JobForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pellix::printing {

namespace {

using Icon = platform::MessageBoxes::Icon;
const QString kTitle = QStringLiteral("印刷履歴");

// A read-only table that selects whole rows, with one column per header and the last column
// stretched to the table's width.
QTableWidget* makeTable(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setColumnCount(int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// The row must already exist through setRowCount; each cell gets a new item that the table takes
// over.
void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// The rows left out for their problems of the label content, for the question before printing.
QString skippedText(const QList<RowProblem>& problems) {
    // No problems gives an empty string, so the question and the empty-labels notice gain nothing.
    if (problems.isEmpty()) return {};
    QStringList lines;
    // At most ten problems are listed; with 13, ten lines are shown and then "ほか 3 件".
    for (const RowProblem& p : problems.mid(0, 10))
        lines << QStringLiteral("%1行目 %2: %3").arg(p.row).arg(p.column, p.reason);
    if (problems.size() > 10) lines << QStringLiteral("ほか %1 件").arg(problems.size() - 10);
    return QStringLiteral("\nラベル内容の問題のため印刷しない行があります。\n%1\n")
        .arg(lines.join(u'\n'));
}

// Maps the end code stored for a run to a short word for the table. An empty code means the run
// has recorded no end yet, and any code not listed shows as "その他".
QString endText(const QString& end) {
    if (end == u"done") return QStringLiteral("終了");
    if (end == u"cancelled") return QStringLiteral("中止");
    if (end == u"failed") return QStringLiteral("エラー");
    if (end == u"allowance-used") return QStringLiteral("上限");
    if (end == u"crashed") return QStringLiteral("異常終了");
    if (end.isEmpty()) return QStringLiteral("印刷中");
    return QStringLiteral("その他");
}

// A run of these labels, hosted by this window: its status line and message boxes.
class HistoryRunHost final : public RunHost {
  public:
    // The printer is taken as it is and the count-down is ignored. The status text goes to the
    // label passed in (Label1), and messages open over this window.
    HistoryRunHost(shell::Window& window, QLabel* status) : window_(window), status_(status) {}
    bool choosePrinter() override { return true; }
    Result reapplyPrinter() override { return Result::success(); }
    void status(const QString& caption) override { status_->setText(caption); }
    void countdown(qint64) override {}
    // Processing pending events while the run walks keeps the window repainting during the run.
    void walking() override { QCoreApplication::processEvents(); }
    void message(const QString& prompt, const QString& title, Icon icon) override {
        window_.context().services.messages.show(&window_, prompt, title, icon);
    }

  private:
    shell::Window& window_;
    QLabel* status_;
};

}  // namespace

// The window is built with Kind::Separate, and its tables and buttons are laid out top to bottom
// with the run table above the label table.
PrintHistory::PrintHistory(shell::AppContext& ctx) : Window(ctx, Kind::Separate) {
    setWindowTitle(kTitle);
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    Check1 = new QCheckBox(QStringLiteral("印刷履歴を記録する"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    // Set before the toggled signal is connected further down, so showing the stored setting does
    // not write it back or change Label1.
    Check1->setChecked(historyOn(ctx.services.settingsFolder));
    layout->addWidget(Check1);
    List1 =
        makeTable(this, "List1",
                  {QStringLiteral("番号"), QStringLiteral("開始"), QStringLiteral("終わり方"),
                   QStringLiteral("印刷"), QStringLiteral("未印刷"), QStringLiteral("プリンター"),
                   QStringLiteral("用紙"), QStringLiteral("ブック"), QStringLiteral("シート")});
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(List1, 1);
    List2 = makeTable(this, "List2",
                      {QStringLiteral("番号"), QStringLiteral("行"), QStringLiteral("バーコード"),
                       QStringLiteral("品名"), QStringLiteral("名称"), QStringLiteral("価格"),
                       QStringLiteral("部数"), QStringLiteral("状態"), QStringLiteral("理由")});
    // Several labels can be selected at once, and Command2 reprints every selected one.
    List2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(List2, 2);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    Command1 = button("Command1", QStringLiteral("続きから印刷"));
    Command2 = button("Command2", QStringLiteral("再印刷"));
    Command3 = button("Command3", QStringLiteral("変更分のみ印刷"));
    Check2 = new QCheckBox(QStringLiteral("未印刷の行も含める"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    buttons->addWidget(Check2);
    buttons->addStretch();
    layout->addLayout(buttons);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);

    connect(Check1, &QCheckBox::toggled, this, &PrintHistory::Check1_Toggled);
    connect(List1, &QTableWidget::itemSelectionChanged, this, &PrintHistory::List1_Changed);
    connect(Command1, &QPushButton::clicked, this, &PrintHistory::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &PrintHistory::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &PrintHistory::Command3_Click);
    // Called after the connections, so selecting the first run also fills List2.
    showRuns();
}

PrintHistory::~PrintHistory() = default;

// Keeps an already open history. Without `create`, a missing file gives false with no message. A
// failed open shows its message and leaves history_ empty. history_ is set only once the open
// succeeded, and any set-aside text is only shown as a warning.
bool PrintHistory::openHistory(bool create) {
    if (history_) return true;
    const QString path = historyPathFromEnvironment();
    if (!create && !QFileInfo::exists(path)) return false;
    auto history = std::make_unique<History>();
    const Result r = history->open(path);
    if (!r) {
        context().services.messages.show(this, r.message, kTitle, Icon::Exclamation);
        return false;
    }
    if (!history->setAside().isEmpty())
        context().services.messages.show(this, history->setAside(), kTitle, Icon::Exclamation);
    history_ = std::move(history);
    return true;
}

// Label1 follows the box even when saving the setting failed; the failure is only shown.
void PrintHistory::Check1_Toggled(bool on) {
    if (Result r = setHistoryOn(context().services.settingsFolder, on); !r)
        context().services.messages.show(this, r.message, kTitle, Icon::Exclamation);
    Label1->setText(on ? QStringLiteral("印刷履歴を記録します。")
                       : QStringLiteral("印刷履歴を記録しません。"));
}

void PrintHistory::showRuns() {
    // Opened without create, so with no history file the run list is emptied and nothing is
    // created.
    runs_ = openHistory(false) ? history_->runs(kRunsShown) : QList<HistoryRun>{};
    List1->setRowCount(int(runs_.size()));
    for (int i = 0; i < runs_.size(); ++i) {
        const HistoryRun& r = runs_[i];
        setRow(List1, i,
               {QString::number(r.id), r.started, endText(r.end), QString::number(r.printed),
                QString::number(r.notPrinted), r.printer, r.paper, r.workbook, r.sheet});
    }
    // Selecting the row fires List1_Changed, which fills the label table for that run.
    if (!runs_.isEmpty()) List1->selectRow(0);
}

// 0 stands for no run: no current row, or a row outside runs_. Every caller treats 0 as nothing
// chosen.
qint64 PrintHistory::chosenRun() const {
    const int row = List1->currentRow();
    return row >= 0 && row < runs_.size() ? runs_[row].id : 0;
}

void PrintHistory::List1_Changed() {
    // Labels are read only while the history is open and a run is chosen; otherwise the label
    // table is emptied.
    labels_ = history_ && chosenRun() ? history_->labels(chosenRun()) : QList<HistoryLabel>{};
    List2->setRowCount(int(labels_.size()));
    for (int i = 0; i < labels_.size(); ++i) {
        const HistoryLabel& l = labels_[i];
        setRow(List2, i,
               {QString::number(l.sequence), QString::number(l.row), l.values.barcode,
                l.values.itemName, l.values.name, l.values.shownPrice(), QString::number(l.copy),
                stateText(l.state), l.reason});
    }
}

void PrintHistory::printLabels(const QList<StoredLabel>& labels, const QString& question,
                               const QString& left) {
    // With nothing to print, `left` is appended to the notice, so rows left out for their problems
    // are still reported.
    if (labels.isEmpty()) {
        context().services.messages.show(this,
                                         QStringLiteral("印刷するラベルはありません。%1").arg(left),
                                         kTitle, Icon::Information);
        return;
    }
    if (!context().services.messages.ask(this, question, kTitle)) return;
    // When runInProgress reports a run for the open windows, nothing is printed after the
    // question.
    if (runInProgress(context().windows)) return;
    HistoryRunHost host(*this, Label1);
    // The print positions as stored, as a job form loads them.
    std::array<QString, 3> sizes{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    printer::PrintPositions positions;
    // If the stored positions cannot be read, each of the three sizes stays "0".
    if (printer::PrintPositions::read(context().services.settingsFolder, positions))
        for (std::size_t i = 0; i < sizes.size(); ++i)
            sizes[i] = printer::usableAdjustment(positions.sizes[i]);
    FormLabels formLabels(context(), sizes);
    const std::optional<HistoryRun> from =
        chosenRun() && history_ ? history_->run(chosenRun()) : std::nullopt;
    // The new run records the workbook and query of the chosen run, or empty strings when no run
    // is chosen.
    formLabels.record(from ? from->workbook : QString(), from ? from->query : QString());
    RunContext rc = formLabels.runContext();
    // On the label sheet chosen, from its next free position.
    SheetSettings sheets;
    std::optional<SheetChoice> sheet;
    if (readSheetSettings(context().services.settingsFolder, sheets) && sheets.sheet()) {
        // The stored next position is capped at the sheet's label count, so a next of 25 on a
        // 24-label sheet starts at 24. rc.sheet points at this local choice, which lives until
        // after the run.
        const int start = std::min(sheets.next, sheets.sheet()->labels());
        sheet = SheetChoice{*sheets.sheet(), start, start};
        rc.sheet = &*sheet;
    }
    (void)runLabels(host, rc, labels);
    // The next position is kept only when a sheet was chosen; a failure to keep it is shown but
    // does not stop the refresh.
    if (sheet) {
        if (const Result kept = keepNextPosition(context().services.settingsFolder, sheet->next);
            !kept)
            context().services.messages.show(this, kept.message, QStringLiteral("ラベル用紙"),
                                             platform::MessageBoxes::Icon::Exclamation);
    }
    // The history is dropped and reopened from its file, so the run just printed appears in the
    // table.
    history_.reset();
    showRuns();
}

// Needs a chosen run and an open history. The label content is read first, and only when that
// succeeds does labelsToResume fill the labels and the skipped rows; the first failure is shown
// and nothing is printed.
void PrintHistory::Command1_Click() {
    const qint64 id = chosenRun();
    if (!id || !history_) return;
    LabelContent content;
    QList<StoredLabel> labels;
    QList<RowProblem> skipped;
    Result r = readLabelContent(context().services.settingsFolder, content);
    if (r) r = labelsToResume(*history_, id, content, labels, skipped);
    if (!r) {
        context().services.messages.show(this, r.message, kTitle, Icon::Exclamation);
        return;
    }
    // More than one run prints: the run stops at the allowance, and its own resume goes on.
    const QString allowance = labels.size() > kLabelAllowance
                                  ? QStringLiteral(
                                        "\n1 回に印刷できるのは %1 枚までです。残りは、この印刷の"
                                        "「続きから印刷」で印刷できます。\n")
                                        .arg(kLabelAllowance)
                                  : QString();
    // The first label's row is given as the start, or 0 with no labels, in which case printLabels
    // shows only the notice. The skipped text appears both in the question and as `left`.
    printLabels(labels,
                QStringLiteral("実行 %1 で印刷されなかったラベル %2 枚を、%3 行目から印刷します。"
                               "%4%5よろしいですか?")
                    .arg(id)
                    .arg(labels.size())
                    .arg(labels.isEmpty() ? 0 : labels.first().row)
                    .arg(allowance, skippedText(skipped)),
                skippedText(skipped));
}

// Selected rows of List2 are matched to labels_ by index and rebuilt from the values stored when
// they were printed. With no selection the list is empty and only the notice is shown.
void PrintHistory::Command2_Click() {
    QList<StoredLabel> labels;
    for (const QModelIndex& index : List2->selectionModel()->selectedRows()) {
        const HistoryLabel& l = labels_.at(index.row());
        labels << StoredLabel{l.row, l.values.label()};
    }
    printLabels(labels, QStringLiteral("選んだラベル %1 枚を、印刷したときの値で印刷し直します。"
                                       "よろしいですか?")
                            .arg(labels.size()));
}

// Compares every row of the configured query with the values last printed for the same barcode,
// and prints the rows that differ. Database settings, the query, the label content and the column
// binding must all succeed, or the first failure is shown.
void PrintHistory::Command3_Click() {
    datasource::DatabaseSettings database;
    if (Result r = datasource::DatabaseSettings::read(context().services.settingsFolder, database);
        !r) {
        context().services.messages.show(this, r.message, kTitle, Icon::Exclamation);
        return;
    }
    const QHash<QString, LabelValues> last =
        openHistory(false) ? history_->lastPrinted() : QHash<QString, LabelValues>{};
    datasource::RecordSource source;
    LabelContent content;
    ContentColumns columns;
    Result opened = source.open(database.db, database.queryText());
    if (opened) opened = readLabelContent(context().services.settingsFolder, content);
    if (opened) opened = columns.bind(content, source.columnNames());
    if (!opened) {
        context().services.messages.show(this, opened.message, kTitle, Icon::Exclamation);
        return;
    }
    QList<StoredLabel> labels;
    QList<RowProblem> skipped;
    QStringList lines;
    qint64 changed = 0;
    // Rows are numbered from 1, and the loop ends when the source is at its end or moveNext fails.
    for (qint64 row = 1; !source.atEnd(); ++row) {
        // The row's label as a run makes it, its price line from the label content.
        const RowLabel made = RowLabel::of(columns, row, rowValues(source));
        const LabelValues now = LabelValues::of(made.label);
        const auto old = last.constFind(now.barcode);
        // A barcode never printed is taken only when Check2 is ticked; a barcode printed before is
        // taken only when its values differ from the last print.
        if (old == last.constEnd() ? Check2->isChecked() : !(*old == now)) {
            const LabelValues before = old == last.constEnd() ? LabelValues{} : *old;
            if (lines.size() < 40)
                lines << QStringLiteral("%1行目 %2: %3 %4 %5 → %6 %7 %8")
                             .arg(row)
                             .arg(now.barcode,
                                  old == last.constEnd() ? QStringLiteral("(未印刷)")
                                                         : before.itemName,
                                  before.name, before.shownPrice(), now.itemName, now.name,
                                  now.shownPrice());
            ++changed;
            // addTo puts the row's label in labels or its problem in skipped, so labels.size() can
            // be below `changed`.
            made.addTo(row, labels, skipped);
        }
        if (!source.moveNext()) break;
    }
    if (changed > lines.size()) lines << QStringLiteral("ほか %1 行").arg(changed - lines.size());
    printLabels(labels,
                QStringLiteral("値が変わった行 %1 枚を印刷します (旧 → 新)。\n%2\n%3\n"
                               "よろしいですか?")
                    .arg(labels.size())
                    .arg(lines.join(u'\n'), skippedText(skipped)),
                skippedText(skipped));
}

}  // namespace pellix::printing
