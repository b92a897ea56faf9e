// The printer connection type dialog: the stored type selected on load, the printer choice
// saved, storing each type (standalone goes on to the printer settings dialog through the wait
// window), failures, and the main menu button that opens it.
#include "printer/PrinterSetup.h"
#include "printer/windows/Form17.h"
#include "printer/windows/Form7.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/Form1.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace pellix;
using Icon = platform::MessageBoxes::Icon;
using platform::PrinterProperty;

namespace {

// Builds the output settings file's bytes as the dialogs write them: the encoded header record,
// then one encoded record of the given values. Tests use it both to seed the file and to compare
// what was written, byte for byte.
QByteArray outputFile(const QStringList& values) {
    return *settings::encodeRecord(settings::outputHeader()) + *settings::encodeRecord(values);
}

}  // namespace

// init rebuilds the config home, the test services and the window registry for every test. Stored
// files, recorded message boxes and open windows therefore never carry over from one test to the
// next.
class tst_form17 : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void loadSelectsStoredType_data();
    void loadSelectsStoredType();
    void loadSavesPrinterChoice();
    void store_data();
    void store();
    void waitWindowWhilePaperListIsBuilt();
    void failedStoreKeepsDialogOpen();
    void unreadableFileLeavesDialogUnopened();
    void mainMenuButtonOpensDialog();
    void mainMenuButtonReportsUnreadableFile();

  private:
    // Writes the four values as the output file, then asks the registry to show the dialog. It
    // returns null when the dialog refuses to open.
    printer::Form17* open(const QStringList& stored);

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_form17::init() {
    home = std::make_unique<test::TempConfigHome>();
    ts = std::make_unique<test::TestServices>();
    registry = test::programWindows(*ts);
}

// Tears down in reverse order of init. The registry goes first because its windows were built on
// the services, and the temporary home goes last.
void tst_form17::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

printer::Form17* tst_form17::open(const QStringList& stored) {
    home->writeFile(settings::kOutputFile, outputFile(stored));
    return registry->show<printer::Form17>();
}

// The fourth stored value picks the checked option. It is read as a number: zero checks option 0
// and any nonzero value checks option 1. Text that is not a number counts as zero, so "abc" checks
// option 0.
void tst_form17::loadSelectsStoredType_data() {
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("selected");
    QTest::newRow("1") << QStringLiteral("1") << 1;
    QTest::newRow("0") << QStringLiteral("0") << 0;
    QTest::newRow("2 is the other type too") << QStringLiteral("2") << 1;
    QTest::newRow("0.0 is standalone") << QStringLiteral("0.0") << 0;
    QTest::newRow("text that is no number reads as 0") << QStringLiteral("abc") << 0;
}

// On load, only the option that matches the stored type is checked, the status label is empty and
// no message box appears.
void tst_form17::loadSelectsStoredType() {
    QFETCH(QString, printer);
    QFETCH(int, selected);
    printer::Form17* w =
        open({QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("11"), printer});
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("ﾌﾟﾘﾝﾀｰ接続タイプ設定"));
    QCOMPARE(w->Option1[0]->isChecked(), selected == 0);
    QCOMPARE(w->Option1[1]->isChecked(), selected == 1);
    QVERIFY(w->Label2->text().isEmpty());
    QVERIFY(ts->messages.shown.isEmpty());
    // "設定" stores the type shown; the other type has no fixed paper.
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    // The type field is written back as exactly "1" or "0". For row "2", {T1,T2,11,2} loads with
    // option 1 checked and stores {T1,T2,999,1}. For row "0.0", the paper stays 11 and the type
    // becomes "0".
    QCOMPARE(home->readFile(settings::kOutputFile),
             outputFile({QStringLiteral("T1"), QStringLiteral("T2"),
                         selected == 1 ? QStringLiteral("999") : QStringLiteral("11"),
                         selected == 1 ? QStringLiteral("1") : QStringLiteral("0")}));
}

// Opening the dialog records the current printer choice. The choice holds the printer name, then
// the paper size, orientation and paper bin in that order, matching the three properties set just
// above.
void tst_form17::loadSavesPrinterChoice() {
    QVERIFY(ts->printers.set(PrinterProperty::PaperSize, 11));
    QVERIFY(ts->printers.set(PrinterProperty::Orientation, 2));
    QVERIFY(ts->printers.set(PrinterProperty::PaperBin, 4));
    QVERIFY(open(
        {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("999"), QStringLiteral("1")}));
    QCOMPARE(ts->printerChoice,
             (printer::PrinterSetup::SavedPrinterChoice{QStringLiteral("LP-100"), 11, 2, 4}));
}

// A clicked value of -1 keeps the loaded type. paperDialog says whether the printer settings
// dialog should be open after the store. Going from the other type to standalone writes type 0 but
// leaves 999 in the paper field.
void tst_form17::store_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("clicked");  // -1: the stored type as it is
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("paperDialog");

    QTest::newRow("other type at once") << QStringList{"T1", "T2", "999", "1"} << -1
                                        << QStringList{"T1", "T2", "999", "1"} << false;
    QTest::newRow("standalone at once, titles carried")
        << QStringList{"", "T2", "11", "0"} << -1 << QStringList{"", "T2", "11", "0"} << true;
    QTest::newRow("standalone to other")
        << QStringList{"T1", "T2", "11", "0"} << 1 << QStringList{"T1", "T2", "999", "1"} << false;
    QTest::newRow("other to standalone keeps 999 until a paper is chosen")
        << QStringList{"T1", "T2", "999", "2"} << 0 << QStringList{"T1", "T2", "999", "0"} << true;
}

// A successful store closes this dialog and leaves no wait window and no message box. Only the
// standalone type goes on to Form7, whose paper equals the third written field.
void tst_form17::store() {
    QFETCH(QStringList, stored);
    QFETCH(int, clicked);
    QFETCH(QStringList, written);
    QFETCH(bool, paperDialog);
    printer::Form17* w = open(stored);
    QVERIFY(w);
    // Clicks an option only when the row asks for a change of type.
    if (clicked >= 0) QTest::mouseClick(w->Option1[clicked], Qt::LeftButton);

    QTest::mouseClick(w->Command1, Qt::LeftButton);

    QCOMPARE(home->readFile(settings::kOutputFile), outputFile(written));
    QVERIFY(!registry->find<printer::Form17>());
    QVERIFY(!registry->find<shell::Form8>());
    QVERIFY(ts->messages.shown.isEmpty());
    printer::Form7* paper = registry->find<printer::Form7>();
    QCOMPARE(paper != nullptr, paperDialog);
    if (paper) {
        QVERIFY(paper->isVisible());
        QCOMPARE(paper->paper(), written[2]);
    }
}

// The hook runs while the test printer lists its papers. It captures whether the wait window is
// visible at that moment. By the end, Form7 is open and the wait window is gone.
void tst_form17::waitWindowWhilePaperListIsBuilt() {
    bool waitShown = false;
    ts->printers.whileListingPapers = [&] {
        waitShown = registry->find<shell::Form8>() && registry->find<shell::Form8>()->isVisible();
    };
    printer::Form17* w = open({"T1", "T2", "9", "0"});
    QVERIFY(w);
    // Calls the click handler directly, so the whole store runs before the next check.
    w->Command1_Click();
    QVERIFY(waitShown);
    QVERIFY(registry->find<printer::Form7>());
    QVERIFY(!registry->find<shell::Form8>());
}

void tst_form17::failedStoreKeepsDialogOpen() {
    printer::Form17* w = open({"T1", "T2", "9", "0"});
    QVERIFY(w);
    // The file's place is taken by a folder, so the store cannot replace it.
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    QVERIFY(QDir().mkpath(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    // Storing the standalone type here has to replace a folder, so the write fails.
    QTest::mouseClick(w->Command1, Qt::LeftButton);

    // The file and the reason, not a bare number.
    QCOMPARE(w->Label2->text(), QStringLiteral("設定を保存できませんでした。"));
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更エラー"));
    QVERIFY2(
        ts->messages.shown[0].prompt.startsWith(QStringLiteral("設定を保存できませんでした。\n")) &&
            ts->messages.shown[0].prompt.contains(
                settings::filePath(home->settingsDir(), settings::kOutputFile)),
        qPrintable(ts->messages.shown[0].prompt));
    // After the failure, the same dialog stays registered with the standalone option still
    // checked. Neither the paper dialog nor the wait window opens.
    QCOMPARE(registry->find<printer::Form17>(), w);
    QVERIFY(w->Option1[0]->isChecked());
    QVERIFY(!registry->find<printer::Form7>());
    QVERIFY(!registry->find<shell::Form8>());
}

// A file holding only the header record, with no values, counts as unreadable.
void tst_form17::unreadableFileLeavesDialogUnopened() {
    home->writeFile(settings::kOutputFile, *settings::encodeRecord(settings::outputHeader()));
    // show returns null and nothing stays registered.
    QVERIFY(!registry->show<printer::Form17>());
    QVERIFY(!registry->find<printer::Form17>());
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Exclamation);
    QVERIFY(ts->messages.shown[0].prompt.contains(
        settings::filePath(home->settingsDir(), settings::kOutputFile)));
    // The printer choice stays default-constructed, so the load stopped before the choice was
    // saved.
    QCOMPARE(ts->printerChoice, printer::PrinterSetup::SavedPrinterChoice{});
}

// Uses default settings, so the main menu's Command4 opens this dialog straight away. Afterwards
// no wait window remains and the menu's Label12 stays empty.
void tst_form17::mainMenuButtonOpensDialog() {
    home->installDefaults();
    shell::Form1* menu = registry->show<shell::Form1>();
    QVERIFY(menu);
    QVERIFY(menu->Command4->isEnabled());
    QCOMPARE(menu->Command4->text(), QStringLiteral("プリンター/用紙設定"));
    QTest::mouseClick(menu->Command4, Qt::LeftButton);
    printer::Form17* w = registry->find<printer::Form17>();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!registry->find<shell::Form8>());
    QVERIFY(menu->Label12->text().isEmpty());
}

void tst_form17::mainMenuButtonReportsUnreadableFile() {
    home->installDefaults();
    shell::Form1* menu = registry->show<shell::Form1>();
    QVERIFY(menu);
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    // Starts true, so the check below passes only if the hook ran and saw no wait window while the
    // box was up.
    bool waitUpBesideMessage = true;
    ts->messages.whileShown = [&](const test::ShownMessage&) {
        waitUpBesideMessage = registry->find<shell::Form8>() != nullptr;
    };
    // The output file was removed after the menu opened, so this click's load fails. The failure
    // shows one box naming the file and an error text in Label12.
    QTest::mouseClick(menu->Command4, Qt::LeftButton);

    QCOMPARE(ts->messages.shown.size(), 1);
    QVERIFY(ts->messages.shown[0].prompt.contains(settings::kOutputFile));
    QVERIFY(!waitUpBesideMessage);  // the wait window is gone before the box shows
    QCOMPARE(menu->Label12->text(), QStringLiteral("プリンターエラー"));
    QVERIFY(!registry->find<printer::Form17>());
    QVERIFY(!registry->find<shell::Form8>());
}

QTEST_MAIN(tst_form17)
#include "tst_form17.moc"
