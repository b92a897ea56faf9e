// A label printed from the windows: the job made of the record's label data and the titles (as
// the open layout dialog holds them, else as saved), the progress window and its cancel button; the
// windows' run and pellix-print draw alike.
#include "app/PrintCommand.h"
#include "printer/OutputSettings.h"
#include "printer/windows/Form3.h"
#include "printing/Module1.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/frmprinting.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/RecordingSurface.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace pellix;
using Kind = test::RecordingSurface::Kind;

// Registers ErrorKind with QMetaType, so the failure kind of a label outcome can be compared and
// printed by QCOMPARE in refusedLayoutDialogEndsTheLabel.
Q_DECLARE_METATYPE(pellix::ErrorKind)

namespace {

// A window whose load refuses, as a form does whose settings cannot be read.
template <class W>
class Refusing final : public W {
  public:
    using W::W;
    // Unloads itself from inside its own load, so the window never finishes loading;
    // refusedLayoutDialogEndsTheLabel expects this to end the label with ErrorKind::LoadRefused.
    void Form_Load() override { this->Unload(); }
};

}  // namespace

// Drives label printing through the program's windows: each test gets a fresh config home with
// default settings, test services and a window registry built on them, and print() sends the job
// held in data.
class tst_label_windows : public QObject {
    Q_OBJECT

  private slots:
    // Order matters: the config home and its default files come first, then the services, then the
    // registry, which is built from those services.
    void init();
    // Releases in the reverse order of init, so the windows go before the services and config home
    // they were built on.
    void cleanup();

    void fieldsShowTheRecordButAreNotReadBack();
    void closedLayoutDialogTitlesAsSaved();
    void unreadableOutputFileLoadsLayoutDialogUnseen();
    void editedTitleInOpenDialogPrints();
    void refusedLayoutDialogEndsTheLabel();
    void continuousRunAndPrintAllDrawAlike();
    void progressWindowDuringLabel();
    void cancelButtonAtServicePoint();
    void cancelButtonAfterServicePoint();

  private:
    // Goes through the registry on each call rather than keeping a pointer, since the registry is
    // replaced for every test.
    printing::F_CustInput* form() { return registry->load<printing::F_CustInput>(); }
    void fill(const QString& value);
    printing::LabelOutcome print(test::RecordingSurface* surface = nullptr);

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
    printing::LabelJob data;
};

void tst_label_windows::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    registry = test::programWindows(*ts);
}

void tst_label_windows::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

// Puts origin 10, 20 and adjustment 0 in the form's working positions, the same values
// tst_print_command writes to the position file. The countdown starts at 300; the cancel tests
// expect a press to drop it to 1. The job for the given barcode goes to data.
void tst_label_windows::fill(const QString& value) {
    printing::F_CustInput* f = form();
    f->work.positions[0] = QStringLiteral("10");
    f->work.positions[1] = QStringLiteral("20");
    f->work.positions[2] = QStringLiteral("0");
    f->countdown = 300;
    data = test::labelData(value);
}

// The surface is set only for this one label and cleared afterwards, because the tests pass
// stack-local surfaces that would otherwise stay in the shared context after they are gone.
printing::LabelOutcome tst_label_windows::print(test::RecordingSurface* surface) {
    registry->context().surface = surface;
    const printing::LabelOutcome label = test::printFormLabel(*registry, data);
    registry->context().surface = nullptr;
    return label;
}

// lastLabel holds an older record with another barcode and name; the label must print from data
// alone.
void tst_label_windows::fieldsShowTheRecordButAreNotReadBack() {
    fill(QStringLiteral("4901234567894"));
    // What the fields show of an earlier record is not what prints.
    form()->lastLabel =
        test::labelData(QStringLiteral("4901234567890"), QStringLiteral("古い品名"));
    test::RecordingSurface printer;
    QVERIFY(print(&printer).printed());
    // The name comes from labelData's record for the new barcode, not from lastLabel.
    QCOMPARE(printer.printed(QStringLiteral("りんごジュース")).size(), 1);
    QCOMPARE(printer.printed(QStringLiteral("古い品名")).size(), 0);
    // The 13-digit barcode's text prints in groups 1, 6, 6 separated by two spaces: 4901234567894
    // becomes "4", "901234", "567894".
    QCOMPARE(printer.printed(QStringLiteral("4  901234  567894")).size(), 1);
    // The print job title is "Pellix", the label number 1 and the barcode.
    QCOMPARE(printer.jobTitles, QStringList{QStringLiteral("Pellix 1 4901234567894")});
}

// With the layout dialog never opened, each label reads its titles from the saved output settings,
// so a title saved between two labels shows on the second.
void tst_label_windows::closedLayoutDialogTitlesAsSaved() {
    fill(QStringLiteral("4901234567894"));
    test::RecordingSurface printer;
    QVERIFY(print(&printer).printed());
    QCOMPARE(printer.printed(QStringLiteral("ペリックス商店")).size(), 1);
    QCOMPARE(printer.printed(QStringLiteral("税込価格")).size(), 1);
    // The dialog is not loaded for it: the next label prints the titles as saved then.
    QVERIFY(!registry->find<printer::Form3>());
    printer::OutputSettings output;
    QVERIFY(printer::readOutputSettings(home->settingsDir(), output));
    output.title1 = QStringLiteral("保存した題");
    QVERIFY(printer::writeOutputSettings(home->settingsDir(), output));
    QVERIFY(print(&printer).printed());
    // The second label picks up the newly saved title, so the saved settings are read again for
    // each label.
    QCOMPARE(printer.printed(QStringLiteral("保存した題")).size(), 1);
    QVERIFY(!registry->find<printer::Form3>());
    // No message box was shown for either label.
    QVERIFY(ts->messages.shown.isEmpty());
}

void tst_label_windows::unreadableOutputFileLoadsLayoutDialogUnseen() {
    // The dialog, loaded unseen, says once that the file cannot be read; the labels print
    // without titles.
    fill(QStringLiteral("4901234567894"));
    // With the output settings file gone, the titles can only come from a loaded dialog.
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    test::RecordingSurface printer;
    QVERIFY(print(&printer).printed());
    QVERIFY(print(&printer).printed());
    QCOMPARE(printer.printed(QStringLiteral("ペリックス商店")).size(), 0);
    // Both labels still reached EndDoc, one each.
    QCOMPARE(printer.count(Kind::EndDoc), 2);
    // Only one message for two labels: the second label reuses the hidden dialog instead of
    // loading it again.
    QCOMPARE(ts->messages.shown.size(), 1);
    QVERIFY(ts->messages.shown[0].prompt.startsWith(
        QStringLiteral("出力設定ファイルを読み込めません")));
    QVERIFY(registry->find<printer::Form3>());
    // The dialog stays loaded but is never shown.
    QVERIFY(!registry->find<printer::Form3>()->isVisible());
}

void tst_label_windows::editedTitleInOpenDialogPrints() {
    fill(QStringLiteral("4901234567894"));
    // Text1 is edited while the dialog is open and nothing is saved; the label must take the
    // dialog's current text over the saved title.
    printer::Form3* layout = registry->show<printer::Form3>();
    QVERIFY(layout);
    layout->Text1->setText(QStringLiteral("まだ保存していない題"));
    test::RecordingSurface printer;
    QVERIFY(print(&printer).printed());
    QCOMPARE(printer.printed(QStringLiteral("まだ保存していない題")).size(), 1);
    QCOMPARE(printer.printed(QStringLiteral("ペリックス商店")).size(), 0);
}

void tst_label_windows::refusedLayoutDialogEndsTheLabel() {
    fill(QStringLiteral("4901234567894"));
    // The output file is removed so the label has to load the dialog, which Refusing then unloads.
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    // Added under the class it stands for, in place of the program's own.
    registry->add<Refusing<printer::Form3>>();
    test::RecordingSurface printer;
    const printing::LabelOutcome label = print(&printer);
    // The label fails with the refused-load kind and a fixed message instead of printing without
    // titles.
    QCOMPARE(label.fate, printing::LabelOutcome::Fate::Failed);
    QCOMPARE(label.failure.kind, ErrorKind::LoadRefused);
    QCOMPARE(
        label.failure.message,
        QStringLiteral("出力レイアウト選択の画面を読み込めないため、ラベルを印刷できません。"));
    // Nothing at all reached the surface, not even the start of a document.
    QVERIFY(printer.ops.isEmpty());
    // No progress window is left open after the failed label.
    QVERIFY(!registry->find<printing::frmprinting>());
}

// A continuous run from the windows and cli::printAll over the same settings must produce the same
// documents, op for op.
void tst_label_windows::continuousRunAndPrintAllDrawAlike() {
    // The windows: a title edited in the open layout dialog and not saved.
    const QString edited = QStringLiteral("まだ保存していない題");
    printer::Form3* layout = registry->show<printer::Form3>();
    QVERIFY(layout);
    layout->Text1->setText(edited);
    test::RecordingSurface windows;
    // The surface is set before the job form opens and cleared after the click, so each label of
    // the run started by Command3 is recorded in windows.
    registry->context().surface = &windows;
    printing::F_CustInput* jobForm = registry->show<printing::F_CustInput>();
    QVERIFY(jobForm);
    QTest::mouseClick(jobForm->Command3, Qt::LeftButton);
    registry->context().surface = nullptr;
    // Polls the event loop until the job form has closed itself.
    QTRY_VERIFY(!registry->find<printing::F_CustInput>());
    // At least three labels, so the comparison covers more than one label.
    QVERIFY(windows.count(Kind::EndDoc) >= 3);
    // Every recorded document carries the title edited in the open dialog, exactly once each.
    QCOMPARE(windows.printed(edited).size(), windows.count(Kind::EndDoc));

    // pellix-print all, once that title has been saved.
    printer::OutputSettings output;
    // The same title is saved so the command, which reads the settings files, prints the same
    // titles as the windows did.
    QVERIFY(printer::readOutputSettings(home->settingsDir(), output));
    output.title1 = edited;
    QVERIFY(printer::writeOutputSettings(home->settingsDir(), output));
    cli::PrintSettings settings;
    QVERIFY(cli::readPrintSettings(home->settingsDir(), settings));
    test::RecordingSurface command;
    printing::RunControl control;
    control.service = nullptr;
    const printing::RunOutcome outcome =
        cli::printAll(ts->services, control, command, settings, {});
    // The command run ends because its rows ran out.
    QCOMPARE(outcome.end, printing::RunEnd::Exhausted);

    QCOMPARE(command.jobTitles, windows.jobTitles);
    QCOMPARE(command.ops.size(), windows.ops.size());
    // Compares op by op; a mismatch reports the index of the first differing op.
    for (qsizetype i = 0; i < windows.ops.size(); ++i)
        QVERIFY2(command.ops[i] == windows.ops[i], qPrintable(QString::number(i)));
}

void tst_label_windows::progressWindowDuringLabel() {
    fill(QStringLiteral("4901234567894"));
    test::RecordingSurface printer;
    QStringList texts;
    QStringList progress;
    int windows = 0;
    // Runs on every drawing op; each call checks the progress window exists, but only the first
    // one (windows is 0) checks its state and connects to the progress field.
    printer.onOp = [&](const test::RecordingSurface::Op&) {
        auto* w = registry->find<printing::frmprinting>();
        QVERIFY(w);
        // Post-increment: the first call sees 0 and goes on, every later call returns here.
        if (windows++) return;
        // Shown, painted and empty from the label's first drawing on.
        QVERIFY(w->isVisible());
        QVERIFY(w->txtprogress->text().isEmpty());
        QVERIFY(w->Label1->font().bold());
        texts << w->windowTitle() << w->Label1->text() << w->comcancel1->text();
        // Connected during the label, so only changes made after its first drawing are recorded.
        connect(w->txtprogress, &QLineEdit::textChanged, this,
                [&](const QString& t) { progress << t; });
    };
    QVERIFY(print(&printer).printed());
    QCOMPARE(texts, (QStringList{QStringLiteral("   印刷処理中"),
                                 QStringLiteral("伝票印刷処理中　しばらくお待ちください。"),
                                 QStringLiteral("キャンセル")}));
    // Exactly one change to the progress field during the label: 25 copies of the character
    // 0x25A0.
    QCOMPARE(progress, QStringList{QString(25, QChar(0x25A0))});
    // The window closes with the label; the run control is left as it was.
    QTRY_VERIFY(!registry->find<printing::frmprinting>());
    // The progress pointer in the shared run control is null after the label.
    QCOMPARE(ts->run.progress, nullptr);
}

void tst_label_windows::cancelButtonAtServicePoint() {
    fill(QStringLiteral("4901234567894"));
    // Pressed while the header prints: the press is handled at the service point.
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto* progress = registry->find<printing::frmprinting>();
            QVERIFY(progress);
            QTest::mouseClick(progress->comcancel1, Qt::LeftButton);
        },
        Qt::QueuedConnection);
    // No surface is set, so the label goes to the test printer service; the press discards the
    // document that was opened.
    QCOMPARE(print().fate, printing::LabelOutcome::Fate::Discarded);
    QCOMPARE(ts->printers.opened, 1);
    QCOMPARE(ts->printers.discarded, 1);
    QVERIFY(ts->printers.printed.isEmpty());
    // The press leaves the run's cancel flag at -1.
    QCOMPARE(ts->run.print_cancel, std::int16_t(-1));
    // The count-down ends the run after this label.
    QCOMPARE(form()->countdown, 1);

    // The next label prints normally and the cancel flag is back at 0.
    QVERIFY(print().printed());
    QCOMPARE(ts->printers.printed.size(), 1);
    QCOMPARE(ts->run.print_cancel, std::int16_t(0));
}

void tst_label_windows::cancelButtonAfterServicePoint() {
    fill(QStringLiteral("4901234567894"));
    test::RecordingSurface printer;
    // Clicks cancel on each Picture op, a point after which the label is not discarded.
    printer.onOp = [&](const test::RecordingSurface::Op& op) {
        if (op.kind == Kind::Picture)
            QTest::mouseClick(registry->find<printing::frmprinting>()->comcancel1, Qt::LeftButton);
    };
    QVERIFY(print(&printer).printed());
    // The document was ended, not killed, and its barcode text printed.
    QCOMPARE(printer.count(Kind::EndDoc), 1);
    QCOMPARE(printer.count(Kind::KillDoc), 0);
    QCOMPARE(printer.printed(QStringLiteral("4  901234  567894")).size(), 1);
    // The press still ends the run after this label.
    QCOMPARE(form()->countdown, 1);
}

// Needs a GUI application, as the tests show and click real windows.
QTEST_MAIN(tst_label_windows)
#include "tst_label_windows.moc"
