#include "printing/windows/F_CustInput.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrintSetupDialog.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/Form3.h"
#include "printing/Module1.h"
#include "printing/QPainterSurface.h"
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
    // The form's own font, which the work fields inherit; Text1's is the labels' base font.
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

    Text1 = hiddenField("Text1");
    Text2 = hiddenField("Text2");
    Text3 = hiddenField("Text3");
    Text4 = hiddenField("Text4");
    Text5 = hiddenField("Text5");
    Text8 = hiddenField("Text8");
    Text999 = hiddenField("Text999");
    work.make(this);
    Textsize1 = work.Textsize[0];
    Textsize2 = work.Textsize[1];
    Textsize3 = work.Textsize[2];
    auto hiddenLabel = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->hide();
        return l;
    };
    Label_PP = hiddenLabel("Label_PP");
    Label_YOSHI = hiddenLabel("Label_YOSHI");
    Picture1 = new BarcodePreview(this, Text5, bar);
    Picture1->hide();
    // As wide as the main window's client area takes it.
    makeCheck(DataGrid1, Adodc1, &work, twipsRect(7320, 120, 3960, 4335),
              twipsRect(7320, 4560, 3960, 300), twipsRect(9240, 4920, 2040, 420));
}

void F_CustInput::Form_Load() {
    placeTwips(10, 10);
    Label1->clear();
    allowance = kLabelAllowance;
    // The preview and the check on the paper the form's runs print on.
    applyRunPaper(context().services.printers, context().services.settingsFolder);

    // A failure ends the load there: the form opens with what was done, without preview.
    Result r = work.readPositions(context().services.settingsFolder);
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
    if (!r)
        context().services.messages.show(this, r.message, kContinuousLoadTitle,
                                         platform::MessageBoxes::Icon::None);
    else
        checkRows();
}

void F_CustInput::Command3_Click() {
    startRun([this](const bool& stop) {
        FormRunHost host(*this, Label1, Text999, stop, Label_YOSHI);
        FormLabels labels(context(), positions(*this));
        labels.record(work.path, work.queryText);
        RunContext rc = labels.runContext();
        const RunOutcome outcome =
            runContinuous(host, rc, work.path, work.queryText, allowance, bar);
        host.finish();
        return outcome;
    });
}

void fillLabelData(F_CustInput& form, const LabelData& data) {
    form.Text1->setText(data.Text1);
    form.Text2->setText(data.Text2);
    form.Text3->setText(data.Text3);
    form.Text4->setText(data.Text4);
    form.Text5->setText(data.Text5);
    form.Text8->setText(data.Text8);
    form.Picture2.picture = data.Picture2;
}

Result LayoutDialogTitles::titles(LabelTitles& titles) {
    const printer::Form3* layout = windows_.load<printer::Form3>();
    if (!layout) return refused(QStringLiteral("出力レイアウト選択"));
    titles = {layout->Text1->text(), layout->Text2->text()};
    return Result::success();
}

std::array<QString, 3> positions(const F_CustInput& form) {
    return {form.Textsize1->text(), form.Textsize2->text(), form.Textsize3->text()};
}

namespace {

std::unique_ptr<PrinterSurface> ownSurface(shell::AppContext& ctx) {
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
    // Text1 carries no font of its own: it has the form's, which is the labels' base font.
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
    if (open >= 0) run.sheet = query.mid(open + 1).chopped(query.endsWith(u"$]") ? 2 : 1);
    recorder_ = std::make_unique<HistoryRecorder>(*history_, run);
}

LabelOutcome FormLabels::print(const LabelData& data, qint64 row) {
    const RunContext rc = runContext();
    return printLabel(row, data, rc.layout, ctx_.run, surface_);
}

FormRunHost::FormRunHost(shell::Window& form, QLabel* status, QLineEdit* text999, const bool& stop,
                         QLabel* paper)
    : ctx_(form.context()),
      form_(&form),
      status_(status),
      text999_(text999),
      paper_(paper),
      stop_(stop) {}

bool FormRunHost::choosePrinter() {
    namespace ps = printer::PrinterSetup;
    bool bound = false;
    // A saved choice that cannot be applied leaves the application printer for the dialog.
    (void)ps::RestorePrinterChoice(ctx_.services, ctx_.printerChoice, bound);
    if (!ps::OpenPrinterDialog(ctx_.services, platform::PD_PRINTSETUP, form_)) return false;
    (void)ps::SavePrinterChoice(ctx_.services, ctx_.printerChoice);
    return true;
}

Result FormRunHost::reapplyPrinter() {
    namespace ps = printer::PrinterSetup;
    bool bound = false;
    if (Result r = ps::RestorePrinterChoice(ctx_.services, ctx_.printerChoice, bound); !r) return r;
    return ps::SavePrinterChoice(ctx_.services, ctx_.printerChoice);
}

void FormRunHost::connection(const QString& value) {
    if (text999_) text999_->setText(value);
}

void FormRunHost::paper(const QString& value) {
    if (paper_) paper_->setText(value);
}

void FormRunHost::status(const QString& caption) {
    if (status_) status_->setText(caption);
}

void FormRunHost::countdown(qint64 value) {
    if (F_CustInput* form = ctx_.windows.find<F_CustInput>())
        form->Label_PP->setText(QString::number(value));
}

void FormRunHost::filled(const LabelData& data) {
    pending_ = data;
}

void FormRunHost::walking() {
    if (!sinceService_.isValid()) sinceService_.start();
    if (sinceService_.elapsed() < ctx_.run.walkServiceMs) return;
    // A long walk shows the progress window, whose cancel button ends the run at the next row.
    if (!ctx_.windows.find<frmprinting>()) ctx_.windows.show<frmprinting>();
    QCoreApplication::processEvents();
    sinceService_.restart();
}

void FormRunHost::finish() {
    if (pending_) {
        // The label data lives in the continuous form, loaded unseen when it is not.
        if (F_CustInput* form = ctx_.windows.load<F_CustInput>()) fillLabelData(*form, *pending_);
        pending_.reset();
    }
    ctx_.windows.unload<frmprinting>();
}

void FormRunHost::printing() {
    if (pending_) {
        if (F_CustInput* form = ctx_.windows.load<F_CustInput>()) fillLabelData(*form, *pending_);
        pending_.reset();
    }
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
    window->Label2->setText(total > 0 ? QStringLiteral("%1 / %2 枚").arg(printed).arg(total)
                                      : QStringLiteral("%1 枚").arg(printed));
}

void FormRunHost::waitingForQueue(qint64 labels) {
    frmprinting* window = ctx_.windows.find<frmprinting>();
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
    if (auto* form = qobject_cast<JobForm*>(form_.data())) form->showProblems(problems);
}

bool FormRunHost::printFaultyRows(qint64 rows) {
    // The rows the check found are named; the form's problem line shows the same check.
    const QString prompt =
        faultyRows(checked_) == rows ? faultyRowsQuestion(checked_) : faultyRowsPrompt(rows);
    return ctx_.services.messages.ask(form_, prompt, kFaultyRowsTitle);
}

bool FormRunHost::stopRequested() const {
    return !form_ || stop_;
}

}  // namespace pellix::printing
