/*
 * Builds the continuous print job form and the pieces every job form prints with. The form shows a
 * preview grid, a start button, a status line, a check panel and a sheet-start strip. At load it
 * reads the position and database settings and opens the workbook query as the grid's source. The
 * start button runs the continuous print through a `FormRunHost` subclass and a `FormLabels`
 * context, optionally laid on a chosen sheet. `FormLabels` lends the run a surface, Form3's
 * titles, a progress window and a history recorder. `FormRunHost` routes the run's events to the
 * form, its status label, the progress window and message boxes, holding the form by `QPointer` so
 * a closed form simply stops receiving them.
 */
#include "printing/windows/F_CustInput.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/Form3.h"
#include "printing/Module1.h"
#include "printing/QPainterSurface.h"
#include "printing/windows/SheetStart.h"
#include "printing/windows/frmprinting.h"
#include "shell/windowing/WindowRegistry.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <utility>

namespace pellix::printing {

using shell::twipsRect;

namespace {

// Builds the `LoadRefused` failure that names the window which would not load; `titles` returns it
// when Form3 cannot be loaded.
Result refused(const QString& window) {
    return Result::failure(
        ErrorKind::LoadRefused,
        QStringLiteral("%1の画面を読み込めないため、ラベルを印刷できません。").arg(window));
}

}  // namespace

F_CustInput::F_CustInput(shell::AppContext& ctx) : JobForm(ctx) {
    setWindowTitle(QStringLiteral("Pellix　for Excel"));
    // Wider than its controls need: the label preview and the problem line stand to the right.
    setClientTwips(11400, 5850);
    // The labels' base font is the form's own.
    setFont(labelBaseFont());

    Adodc1 = new PreviewModel(this);
    DataGrid1 = makePreviewGrid(this, Adodc1, twipsRect(360, 120, 6735, 4335));

    Command3 = new QPushButton(QStringLiteral("連続印刷実行スタート"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twipsRect(240, 4800, 2535, 615));
    connect(Command3, &QPushButton::clicked, this, &F_CustInput::Command3_Click);

    // Two lines high: the longest captions wrap in the bold Mincho face.
    Label1 = shell::makeLabel(this, "Label1", QString(), twipsRect(2880, 4920, 2415, 540));
    Label1->setFont(platform::namedFont(platform::kMincho, 9.75, true));
    Label1->setWordWrap(true);

    閉じる = new QPushButton(QStringLiteral("終了"), this);
    閉じる->setObjectName(QStringLiteral("閉じる"));
    閉じる->setGeometry(twipsRect(5400, 5040, 1455, 615));
    connect(閉じる, &QPushButton::clicked, this, &JobForm::閉じる_Click);

    // As wide as the main window's client area takes it.
    makeCheck(DataGrid1, Adodc1, &work, twipsRect(7320, 120, 3960, 4335),
              twipsRect(7320, 4560, 3960, 300), twipsRect(9240, 4920, 2040, 420));
    makeSheetStart(twipsRect(360, 5880, 7000, 360), QSize(11400, 5850));
}

void F_CustInput::Form_Load() {
    placeTwips(10, 10);
    Label1->clear();
    // Each load resets the allowance, so every opening of the form starts with the full label
    // allowance, which its runs then share.
    allowance = kLabelAllowance;
    loadSheet();
    // The preview and the check on the paper the form's runs print on.
    applyRunPaper(context().services.printers, context().services.settingsFolder);

    // A failure ends the load there: the form opens with what was done, without preview.
    Result r = work.readPositions(context().services.settingsFolder);
    // The steps are chained on `r`: the database is read only after the positions, and the source
    // is opened only after both.
    if (r) r = work.readDatabase(context().services.settingsFolder);
    if (r) {
        // The grid keeps the source and reads its rows as it scrolls to them.
        auto source = std::make_shared<datasource::RecordSource>();
        datasource::RecordSource::Options options;
        options.workbooks = context().services.workbooks;
        r = source->open(work.path, work.queryText, options);
        if (r) r = Adodc1->setSource(std::move(source));
        if (!r) (void)Adodc1->setSource(nullptr);  // no preview: its own failure is none
    }
    // The row check runs only when every step succeeded and the grid has a source; any failure
    // shows its message instead.
    if (!r)
        context().services.messages.show(this, r.message, kContinuousLoadTitle,
                                         platform::MessageBoxes::Icon::None);
    else
        checkRows();
}

void F_CustInput::Command3_Click() {
    startRun([this](const bool& stop) {
        struct Host final : FormRunHost {
            Host(F_CustInput& form, const bool& stop)
                : FormRunHost(form, form.Label1, stop), continuous_(&form) {}
            // Stores the run's paper setting on the form; the `QPointer` turns null if the form is
            // destroyed mid-run, and the value is then dropped.
            void paper(const QString& value) override {
                if (continuous_) continuous_->paper = value;
            }
            QPointer<F_CustInput> continuous_;
        } host(*this, stop);
        // `FormLabels` lives for the whole run: its constructor installs the progress window in
        // the run control and its destructor, at the end of this lambda, puts the previous one
        // back.
        FormLabels labels(context(), positions(*this));
        // `record` must come before `runContext`, which passes `recorder_.get()`; without the
        // call, or with history off, the context carries a null recorder.
        labels.record(work.path, work.queryText);
        RunContext rc = labels.runContext();
        std::optional<SheetChoice> sheet = sheetStart->choice();
        // `rc.sheet` points into the local optional, so it is valid only while this lambda runs.
        if (sheet) rc.sheet = &*sheet;
        const RunOutcome outcome = runContinuous(host, rc, work.path, work.queryText, allowance);
        // The next free position the run left is saved with the settings, so a later run can start
        // on the same sheet.
        if (sheet) sheetStart->ran(context().services.settingsFolder, sheet->next);
        host.finish();
        return outcome;
    });
}

Result LayoutDialogTitles::titles(LabelTitles& titles) {
    // The open or saved titles are tried first; Form3 is loaded, without being shown, only when
    // they cannot be had.
    if (printer::currentTitles(windows_, windows_.context().services.settingsFolder, titles))
        return Result::success();
    const printer::Form3* layout = windows_.load<printer::Form3>();
    if (!layout) return refused(QStringLiteral("出力レイアウト選択"));
    titles = layout->titles();
    return Result::success();
}

std::array<QString, 3> positions(const F_CustInput& form) {
    return form.work.positions;
}

namespace {

std::unique_ptr<PrinterSurface> ownSurface(shell::AppContext& ctx) {
    // A context that already has a surface gets none of its own. `surface_` then binds to
    // `*ctx.surface`; this works only because `own_` is declared, and so initialised, before
    // `surface_`.
    if (ctx.surface) return nullptr;
    return std::make_unique<QPainterSurface>(ctx.services.printers);
}

}  // namespace

FormLabels::FormLabels(shell::AppContext& ctx, const std::array<QString, 3>& positions)
    : ctx_(ctx),
      titles_(ctx.windows),
      own_(ownSurface(ctx)),
      surface_(own_ ? *own_ : *ctx.surface),
      progress_(ctx.windows),
      before_(std::exchange(ctx.run.progress, &progress_)),
      positions_(positions) {}

FormLabels::~FormLabels() {
    ctx_.run.progress = before_;
    ctx_.windows.unload<frmprinting>();
}

RunContext FormLabels::runContext() {
    return RunContext{ctx_.services.printers,
                      surface_,
                      ctx_.run,
                      ctx_.services.settingsFolder,
                      LabelLayout{titles_, positions_, labelBaseFont()},
                      ctx_.services.workbooks,
                      recorder_.get()};
}

void FormLabels::record(const QString& workbook, const QString& query) {
    if (!historyOn(ctx_.services.settingsFolder)) return;
    history_ = std::make_unique<History>();
    const Result r = history_->open(historyPathFromEnvironment());
    // The message goes out when the open fails or when the history set something aside. It shows
    // the open's error, or on success the set-aside text, and the run continues in either case.
    if (!r || !history_->setAside().isEmpty())
        ctx_.services.messages.show(nullptr, r ? history_->setAside() : r.message,
                                    QStringLiteral("印刷履歴"),
                                    platform::MessageBoxes::Icon::Exclamation);
    if (!r) {
        history_.reset();
        return;
    }
    HistoryRun run;
    run.workbook = workbook;
    run.query = query;
    // The sheet is the name in brackets at the query's end.
    const qsizetype open = query.lastIndexOf(u'[');
    // For example, `SELECT * FROM [Sheet1$]` gives `Sheet1$]` after the bracket, and the `$]`
    // ending chops two characters to give `Sheet1`. `[Data]` chops one character to give `Data`.
    if (open >= 0) run.sheet = query.mid(open + 1).chopped(query.endsWith(u"$]") ? 2 : 1);
    recorder_ = std::make_unique<HistoryRecorder>(*history_, run);
}

LabelOutcome FormLabels::print(const LabelJob& label, qint64 row) {
    // The context is rebuilt on each call, so the label uses the titles and recorder as they are
    // at that moment.
    const RunContext rc = runContext();
    return printLabel(row, label, rc.layout, ctx_.run, surface_);
}

FormRunHost::FormRunHost(JobForm& form, QLabel* status, const bool& stop)
    : ctx_(form.context()), form_(&form), status_(status), stop_(stop) {}

bool FormRunHost::choosePrinter() {
    namespace ps = printer::PrinterSetup;
    bool bound = false;
    // A saved choice that cannot be applied leaves the application printer for the dialog.
    (void)ps::RestorePrinterChoice(ctx_.services, ctx_.printerChoice, bound);
    if (!ps::OpenPrinterDialog(ctx_.services, form_)) return false;
    (void)ps::SavePrinterChoice(ctx_.services, ctx_.printerChoice);
    return true;
}

Result FormRunHost::reapplyPrinter() {
    namespace ps = printer::PrinterSetup;
    bool bound = false;
    // Unlike `choosePrinter`, a restore that fails is returned to the run, and nothing is saved.
    if (Result r = ps::RestorePrinterChoice(ctx_.services, ctx_.printerChoice, bound); !r) return r;
    return ps::SavePrinterChoice(ctx_.services, ctx_.printerChoice);
}

void FormRunHost::connection(const QString& value) {
    if (form_) form_->connection = value;
}

void FormRunHost::status(const QString& caption) {
    if (status_) status_->setText(caption);
}

void FormRunHost::countdown(qint64 value) {
    if (form_) form_->countdown = value;
}

void FormRunHost::filled(const LabelJob& label) {
    // Only remembers the label; `keepLabel`, called before a label prints and at `finish`, hands
    // it to the form.
    pending_ = label;
}

void FormRunHost::keepLabel() {
    if (!pending_) return;
    // `pending_` is cleared even when the form is gone, so a label is never kept twice.
    if (form_) form_->lastLabel = std::move(pending_);
    pending_.reset();
}

void FormRunHost::walking() {
    // The timer starts on the first walked row. With `walkServiceMs` at 500, calls within 500 ms
    // return at once; the first call after that shows the window, processes events and restarts
    // the count.
    if (!sinceService_.isValid()) sinceService_.start();
    if (sinceService_.elapsed() < ctx_.run.walkServiceMs) return;
    // A long walk shows the progress window, whose cancel button ends the run at the next row.
    if (!ctx_.windows.find<frmprinting>()) ctx_.windows.show<frmprinting>();
    QCoreApplication::processEvents();
    sinceService_.restart();
}

void FormRunHost::finish() {
    keepLabel();
    ctx_.windows.unload<frmprinting>();
}

void FormRunHost::printing() {
    keepLabel();
}

void FormRunHost::message(const QString& prompt, const QString& title,
                          platform::MessageBoxes::Icon icon) {
    // A run's message ends it: the progress window goes first.
    ctx_.windows.unload<frmprinting>();
    ctx_.services.messages.show(form_, prompt, title, icon);
}

void FormRunHost::progress(qint64 printed, qint64 total) {
    frmprinting* window = ctx_.windows.find<frmprinting>();
    if (!window) return;
    // For example, 3 printed of 10 gives "3 / 10 枚"; with no known total (0), only "3 枚" is shown.
    window->Label2->setText(total > 0 ? QStringLiteral("%1 / %2 枚").arg(printed).arg(total)
                                      : QStringLiteral("%1 枚").arg(printed));
}

void FormRunHost::waitingForQueue(qint64 labels) {
    frmprinting* window = ctx_.windows.find<frmprinting>();
    // Unlike `progress`, which only updates an open window, a queue wait opens the progress window
    // if it is not already shown.
    if (!window) window = ctx_.windows.show<frmprinting>();
    if (!window) return;
    window->Label2->setText(QStringLiteral("キューで印刷待ち: %1 枚").arg(labels));
}

bool FormRunHost::withdrawWaiting(qint64 labels) {
    return ctx_.services.messages.ask(
        form_,
        QStringLiteral("まだ印刷されていないラベル %1 枚がプリンターのキューで待っています。\n"
                       "これらの印刷を取り消しますか？")
            .arg(labels),
        kCancelTitle);
}

void FormRunHost::rowsChecked(const QList<RowProblem>& problems) {
    checked_ = problems;
    if (form_) form_->showProblems(problems);
}

bool FormRunHost::printFaultyRows(qint64 rows) {
    // The rows the check found are named; the form's problem line shows the same check.
    const QString prompt =
        faultyRows(checked_) == rows ? faultyRowsQuestion(checked_) : faultyRowsPrompt(rows);
    return ctx_.services.messages.ask(form_, prompt, kFaultyRowsTitle);
}

bool FormRunHost::stopRequested() const {
    // A destroyed form counts as a stop, so the run ends rather than calling back into a form that
    // no longer exists.
    return !form_ || stop_;
}

}  // namespace pellix::printing
