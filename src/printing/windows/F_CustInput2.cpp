#include "printing/windows/F_CustInput2.h"

#include "printing/LabelContent.h"
#include "printing/RowCheck.h"

#include "datasource/RecordSource.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/SheetStart.h"
#include "shell/windowing/WindowRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <utility>

namespace pellix::printing {

using shell::twipsRect;

F_CustInput2::F_CustInput2(shell::AppContext& ctx) : JobForm(ctx) {
    setWindowTitle(QStringLiteral("Pellix　for Excel 部分印刷"));
    // Wider than its controls need: the label preview and the problem line stand to the right.
    setClientTwips(11400, 5175);
    setFont(labelBaseFont());

    Adodc1 = new PreviewModel(this);
    DataGrid1 = makePreviewGrid(this, Adodc1, twipsRect(240, 120, 6735, 3255));

    const QFont bound = platform::namedFont(platform::kPGothic, 15.75, true);
    TextPP1 = new QLineEdit(this);
    TextPP1->setObjectName(QStringLiteral("TextPP1"));
    TextPP1->setFont(bound);
    // The row boxes are wide enough for a three-digit row in the bold face; they grow to the
    // left, up to the captions beside them.
    TextPP1->setGeometry(twipsRect(240, 3480, 720, 405));
    Label4 =
        shell::makeLabel(this, "Label4", QStringLiteral("行から"), twipsRect(960, 3600, 615, 255));
    TextPP2 = new QLineEdit(this);
    TextPP2->setObjectName(QStringLiteral("TextPP2"));
    TextPP2->setFont(bound);
    TextPP2->setGeometry(twipsRect(1560, 3480, 720, 375));
    Label5 =
        shell::makeLabel(this, "Label5", QStringLiteral("行まで"), twipsRect(2280, 3600, 615, 255));
    Label3 = shell::makeLabel(this, "Label3", QStringLiteral("※印刷行を指定してください。"),
                              twipsRect(480, 3960, 3000, 255));

    Command3 = new QPushButton(QStringLiteral("印刷実行開始"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twipsRect(360, 4320, 2535, 615));
    connect(Command3, &QPushButton::clicked, this, &F_CustInput2::Command3_Click);

    // Two lines high: the longest captions wrap in the bold Mincho face.
    Label1 = shell::makeLabel(this, "Label1", QString(), twipsRect(2880, 4560, 2295, 540));
    Label1->setFont(platform::namedFont(platform::kMincho, 9.75, true));
    Label1->setWordWrap(true);

    閉じる = new QPushButton(QStringLiteral("終了"), this);
    閉じる->setObjectName(QStringLiteral("閉じる"));
    閉じる->setGeometry(twipsRect(5280, 4440, 1455, 615));
    connect(閉じる, &QPushButton::clicked, this, &JobForm::閉じる_Click);

    // As wide as the main window's client area takes it.
    makeCheck(DataGrid1, Adodc1, &work, twipsRect(7200, 120, 4080, 3255),
              twipsRect(7200, 3540, 4080, 300), twipsRect(9240, 3900, 2040, 420));
    makeSheetStart(twipsRect(360, 5205, 7000, 360), QSize(11400, 5175));
    // The preview's sheet follows the range typed.
    connect(TextPP1, &QLineEdit::textChanged, this, &JobForm::previewCurrentRow);
}

std::optional<qint64> F_CustInput2::firstPrintedRow() const {
    // The range's first row prints the first label.
    return rowBound(TextPP1->text());
}

F_CustInput2::~F_CustInput2() = default;

void F_CustInput2::reportLoadFailure(const Result& failure) {
    // A path that cannot be used gets a prompt of its own; everything else shows the cause.
    const QString prompt =
        failure.kind == ErrorKind::PathUnusable ? kPartialPathPrompt : failure.message;
    context().services.messages.show(this, prompt, kPartialLoadTitle,
                                     platform::MessageBoxes::Icon::None);
}

bool F_CustInput2::openSource() {
    auto source = std::make_shared<datasource::RecordSource>();
    datasource::RecordSource::Options options;
    options.workbooks = context().services.workbooks;
    Result r = source->open(work.path, work.queryText, options);
    // The grid reads its rows from the first row on, as it scrolls to them.
    if (r) r = Adodc1->setSource(source);
    if (!r) {
        (void)Adodc1->setSource(nullptr);  // no preview: its own failure is none
        reportLoadFailure(r);
        return false;
    }
    source_ = std::move(source);
    return true;
}

void F_CustInput2::Form_Load() {
    placeTwips(10, 10);
    Label1->clear();
    allowance = kLabelAllowance;
    loadSheet();
    // The preview and the check on the paper the form's runs print on.
    applyRunPaper(context().services.printers, context().services.settingsFolder);

    Result r = work.readDatabase(context().services.settingsFolder);
    if (r) r = work.readPositions(context().services.settingsFolder);
    if (!r) return reportLoadFailure(r);
    if (openSource()) checkRows();
    // The rows an earlier run left to print when it was cancelled.
    if (const std::optional<RunControl::Resume> resume = std::exchange(context().run.resume, {})) {
        TextPP1->setText(QString::number(resume->first));
        TextPP2->setText(QString::number(resume->last));
    }
}

void F_CustInput2::Command3_Click() {
    if (runInProgress(context().windows)) return;
    // A run that closed the source, or a load that could not open it, leaves none: the start
    // button opens it again from the first row.
    if (!source_ || !source_->isOpen()) {
        if (!openSource()) return;
    }
    // The rows typed are the row numbers the grid shows, whatever row is current: the run walks
    // from the first row.
    std::shared_ptr<datasource::RecordSource> source = source_;
    // The run walks the grid's source: the grid reads no rows meanwhile.
    Adodc1->setPaused(true);
    const QPointer<F_CustInput2> self(this);
    const auto resume = qScopeGuard([self] {
        if (self) self->Adodc1->setPaused(false);
    });
    if (Result r = source->rewind(); !r) return reportLoadFailure(r);

    startRun([this, source](const bool& stop) {
        // The grid follows the run.
        struct Host final : FormRunHost {
            Host(F_CustInput2& form, const bool& stop)
                : FormRunHost(form, form.Label1, stop), partial_(&form) {}
            void walked(qint64 row) override { row_ = row; }
            // The grid moves to the row the run stopped on once, when the walk ends: a walk
            // over many rows draws nothing row by row.
            void moveGrid() {
                if (partial_ && row_ > 0)
                    partial_->DataGrid1->setCurrentIndex(partial_->Adodc1->index(
                        int(std::min<qint64>(row_ - 1, partial_->Adodc1->rowCount() - 1)), 0));
            }
            // The rows of the range as the grid holds them.
            qint64 faultyRowsOfRange(const RunContext& rc, qint64 from, qint64 to) override {
                if (!partial_) return 0;
                const QList<QList<datasource::Field>>& held = partial_->Adodc1->rows();
                LabelTitles titles;
                if (!rc.layout.titles.titles(titles)) return 0;  // the label fails and says so
                // The label content the run prints with: a column it lacks stops the run,
                // which says so.
                LabelContent content;
                ContentColumns columns;
                if (!readLabelContent(rc.settingsFolder, content) ||
                    !columns.bind(content, partial_->Adodc1->columnNames()))
                    return 0;
                QList<RowProblem> problems;
                for (qint64 row = std::max<qint64>(from, 1); row <= to; ++row) {
                    const qint64 at = row - 1;
                    if (at >= held.size()) break;
                    const RowLabel label = RowLabel::of(columns, row, held[at]);
                    problems += label.problems;
                    if (!label.skipped() && label.copies > 0)
                        problems += checkRow(row, label.label, titles, rc.layout.positions,
                                             rc.layout.baseFont, rc.surface);
                }
                // The form's problem line shows the range the run asks about.
                rowsChecked(problems);
                return faultyRows(problems);
            }
            QPointer<F_CustInput2> partial_;
            qint64 row_ = 0;
        } host(*this, stop);
        FormLabels labels(context(), work.positions);
        labels.record(work.path, work.queryText);
        RunContext rc = labels.runContext();
        std::optional<SheetChoice> sheet = sheetStart->choice();
        if (sheet) rc.sheet = &*sheet;
        const RunOutcome outcome = runPartial(host, rc, *source, TextPP1->text(), TextPP2->text());
        if (sheet) sheetStart->ran(context().services.settingsFolder, sheet->next);
        host.finish();
        host.moveGrid();
        return outcome;
    });
}

}  // namespace pellix::printing
