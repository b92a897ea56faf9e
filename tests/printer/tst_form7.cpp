// The printer settings dialog: the paper list of the application printer, choosing a paper and
// saving it with the other output settings, the printer button, and files it cannot read or
// write.
#include "platform/PrintSetupDialog.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/windows/Form7.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace pellix;
using Icon = platform::MessageBoxes::Icon;
using platform::PrinterProperty;

namespace {

// Page sizes in twips by paper code.
using PageSizes = QHash<int, QSizeF>;

// Builds the whole file that the tests write and compare against: the encoded header record from
// settings::outputHeader, then one encoded record of the given values. Because whole files are
// compared, a save that changes, drops or reorders any column fails the test, not only one that
// gets the paper wrong.
QByteArray outputFile(const QStringList& values) {
    return *settings::encodeRecord(settings::outputHeader()) + *settings::encodeRecord(values);
}

// These are the four stored values that init writes before each test. The third is the paper code
// "11". paperList expects w->paper() to report it whatever the printer offers, and the
// printer-button test expects it still on file until Command3 is clicked.
const QStringList kStored{QStringLiteral("ペリックス商店"), QStringLiteral("税込価格"),
                          QStringLiteral("11"), QStringLiteral("0")};

// A printer that accepts the codes, with page sizes in twips where the test names them.
test::FakePrinter printerWith(const QList<int>& codes, const PageSizes& twips = {}) {
    test::FakePrinter p{QStringLiteral("LP-100")};
    p.paperCodes = codes;
    p.pageTwips = twips;
    // The default paper is the first code as given, not the smallest, or 9 when there are none. So
    // printerWith({11, 1, 9}) starts on 11 and printerWith({1, 9, 11}) on 1. The user-defined row
    // of paperList relies on this to show the size of code 11 for code 256.
    p.defaults[PrinterProperty::PaperSize] = codes.isEmpty() ? 9 : codes.first();
    return p;
}

// Returns the text of every row in display order, so a comparison checks both the lines and their
// order.
QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// Every test opens the dialog on services and a window registry made for it, over a settings
// directory that init fills anew.
class tst_form7 : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void paperList_data();
    void paperList();
    void choosingALineSavesItsCode();
    void showsPrinterAndStoredPaper_data();
    void showsPrinterAndStoredPaper();
    void paperListKeepsThePrinterPaper_data();
    void paperListKeepsThePrinterPaper();
    void noPrinterGivesEmptyList();
    void builtInPdfPrinter();
    void confirmWithoutChoice_data();
    void confirmWithoutChoice();
    void printerButtonKeepsTheChoice_data();
    void printerButtonKeepsTheChoice();
    void unreadableFileLeavesDialogUnopened_data();
    void unreadableFileLeavesDialogUnopened();
    void failedSaveKeepsDialogOpen();

  private:
    printer::Form7* open(const QList<test::FakePrinter>& printers);

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<platform::QtPrinterSystem> qtPrinters;  // when the test uses the real ones
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

// QTest runs this before every test function and every data row, so each row starts with a new
// temporary settings directory holding kStored. Tests that need other contents overwrite the file
// afterwards.
void tst_form7::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->writeFile(settings::kOutputFile, outputFile(kStored));
}

// Tears down in reverse order of dependence. The registry and its windows, built from *ts, go
// first. Then the services go, then the real printer system that builtInPdfPrinter's services are
// built on, and the config home last.
void tst_form7::cleanup() {
    registry.reset();
    ts.reset();
    qtPrinters.reset();
    home.reset();
}

printer::Form7* tst_form7::open(const QList<test::FakePrinter>& printers) {
    // The old registry goes before ts is replaced, since its windows were built from the old
    // services. show returns null when the dialog does not open, as with an unreadable settings
    // file.
    registry.reset();
    ts = std::make_unique<test::TestServices>(printers);
    registry = test::programWindows(*ts);
    return registry->show<printer::Form7>();
}

void tst_form7::paperList_data() {
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<PageSizes>("twips");
    QTest::addColumn<QStringList>("expected");

    // The list is sorted by code, whatever order the printer reports them in. Sizes are twips
    // turned into whole millimetres at 1440 twips per 25.4 mm, width before height, so 11906 x
    // 16838 twips give 210 x 297. Codes 1 and 11 get sizes here with no pageTwips entry.
    QTest::newRow("codes 1, 9 and 11 in ascending order")
        << QList<int>{11, 1, 9} << PageSizes{{9, QSizeF(11906, 16838)}}
        << QStringList{QStringLiteral("1\t216 x 279"), QStringLiteral("9\t210 x 297"),
                       QStringLiteral("11\t148 x 210")};
    // 2409.75 / 56.7 = 42.5, 2126.25 / 56.7 = 37.5, 2693.25 / 56.7 = 47.5, 1615.95 / 56.7 = 28.5.
    QTest::newRow("halves round to the even neighbour")
        << QList<int>{1, 9}
        << PageSizes{{1, QSizeF(2693.25, 1615.95)}, {9, QSizeF(2409.75, 2126.25)}}
        << QStringList{QStringLiteral("1\t48 x 28"), QStringLiteral("9\t42 x 38")};
    // Codes outside 1 to 1024 get no line even when the printer gives a size, so 0, 1025 and 2000
    // vanish. 1024 stays, and its 1134 x 567 twips come to 20 x 10 mm.
    QTest::newRow("only codes 1 to 1024")
        << QList<int>{0, 9, 1024, 1025, 2000}
        << PageSizes{{0, QSizeF(1000, 1000)},
                     {1024, QSizeF(1134, 567)},
                     {1025, QSizeF(1000, 1000)},
                     {2000, QSizeF(1000, 1000)}}
        << QStringList{QStringLiteral("9\t210 x 297"), QStringLiteral("1024\t20 x 10")};
    // Code 300 names no page, so the printer cannot say how large it is.
    QTest::newRow("a code without a size gets no line")
        << QList<int>{9, 300} << PageSizes{} << QStringList{QStringLiteral("9\t210 x 297")};
    // Code 256 has no size of its own. Its line shows the page the printer is set to, here the
    // default code 11, so it reads 148 x 210 like the A5 line.
    QTest::newRow("user-defined size is the page the printer has")
        << QList<int>{11, 256} << PageSizes{}
        << QStringList{QStringLiteral("11\t148 x 210"), QStringLiteral("256\t148 x 210")};
}

// Building the list shows no message. It also leaves the stored paper code at "11" even where the
// printer offers no code 11, as in the rows with codes 1 and 9 or 9 and 300.
void tst_form7::paperList() {
    QFETCH(QList<int>, codes);
    QFETCH(PageSizes, twips);
    QFETCH(QStringList, expected);
    printer::Form7* w = open({printerWith(codes, twips)});
    QVERIFY(w);
    QCOMPARE(lines(w->List2), expected);
    QVERIFY(ts->messages.shown.isEmpty());
    QCOMPARE(w->paper(), QStringLiteral("11"));
}

void tst_form7::showsPrinterAndStoredPaper_data() {
    QTest::addColumn<QString>("yoshi");
    QTest::addColumn<QString>("selected");  // empty: no line
    QTest::newRow("A5") << "11"
                        << "11\t148 x 210";
    QTest::newRow("blanks around the code") << " 9 "
                                            << "9\t210 x 297";
    QTest::newRow("no paper fixed") << "999"
                                    << "";
    QTest::newRow("no code") << "_"
                             << "";
    QTest::newRow("a code the printer lacks") << "8"
                                              << "";
}

void tst_form7::showsPrinterAndStoredPaper() {
    QFETCH(QString, yoshi);
    QFETCH(QString, selected);
    // Only the paper value varies. " 9 " shows that the code is trimmed before the list is
    // searched, while w->paper() still returns " 9 " with its blanks. Codes that are not numbers,
    // are unknown, or that the printer lacks select no line.
    home->writeFile(settings::kOutputFile, outputFile({"T1", "T2", yoshi, "0"}));
    printer::Form7* w = open({printerWith({1, 9, 11})});
    QVERIFY(w);
    QCOMPARE(w->LabelPrinter->text(), QStringLiteral("プリンター: LP-100"));
    const QList<QListWidgetItem*> chosen = w->List2->selectedItems();
    // An empty selection reads as an empty string, which is what the rows without a matching line
    // expect.
    QCOMPARE(chosen.isEmpty() ? QString() : chosen.first()->text(), selected);
    // Selecting on load changes nothing that is saved.
    QCOMPARE(w->paper(), yoshi);
}

// The list holds codes 1, 9 and 11, so the second line is code 9. Clicking it changes w->paper()
// at once. Command3 then writes the file with only the third value changed, shows one information
// message and closes the dialog, so the registry no longer finds it.
void tst_form7::choosingALineSavesItsCode() {
    printer::Form7* w = open({printerWith({1, 9, 11})});
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("プリンター設定"));
    QCOMPARE(w->Command3->text(), QStringLiteral("用紙設定"));
    QCOMPARE(w->List2->count(), 3);

    // visualItemRect is in viewport coordinates, so the click goes to the viewport rather than to
    // the list widget.
    const QRect second = w->List2->visualItemRect(w->List2->item(1));
    QTest::mouseClick(w->List2->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(w->paper(), QStringLiteral("9"));
    QTest::mouseClick(w->Command3, Qt::LeftButton);

    QCOMPARE(home->readFile(settings::kOutputFile),
             outputFile({kStored[0], kStored[1], QStringLiteral("9"), kStored[3]}));
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].prompt, QStringLiteral("設定が変更されました｡"));
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Information);
    QVERIFY(!registry->find<printer::Form7>());
}

void tst_form7::paperListKeepsThePrinterPaper_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QSizeF>("userDefinedMm");
    QTest::newRow("A5 among higher codes") << 11 << QSizeF();
    QTest::newRow("user-defined 100 x 150 mm") << 256 << QSizeF(100, 150);
}

// The printer offers six codes, but 300 has no size, so five lines are listed: 1, 9, 11, 256 and
// 1024. The services and registry are built here rather than through open so the paper can be set
// before the dialog lists its papers. After listing, the code, width and height must equal what
// they were before.
void tst_form7::paperListKeepsThePrinterPaper() {
    QFETCH(int, code);
    QFETCH(QSizeF, userDefinedMm);
    test::FakePrinter p = printerWith({1, 9, 11, 256, 300, 1024}, {{1024, QSizeF(1134, 567)}});
    registry.reset();
    ts = std::make_unique<test::TestServices>(QList<test::FakePrinter>{p});
    registry = test::programWindows(*ts);
    QVERIFY(ts->printers.set(PrinterProperty::PaperSize, code));
    if (userDefinedMm.isValid()) {
        // Millimetres to twips: 100 mm × 1440 / 25.4 is about 5669.3 twips, and 150 mm about
        // 8503.9.
        QVERIFY(ts->printers.setWidth(userDefinedMm.width() * 1440 / 25.4));
        QVERIFY(ts->printers.setHeight(userDefinedMm.height() * 1440 / 25.4));
    }
    const auto width = ts->printers.width();
    const auto height = ts->printers.height();

    printer::Form7* w = registry->show<printer::Form7>();
    QVERIFY(w);
    QCOMPARE(w->List2->count(), 5);
    QCOMPARE(ts->printers.get(PrinterProperty::PaperSize), std::optional<int>(code));
    QCOMPARE(ts->printers.width(), width);
    QCOMPARE(ts->printers.height(), height);
}

// With no printer the list is empty and no message appears. The click handler is called directly,
// and the file must be left byte for byte as init wrote it.
void tst_form7::noPrinterGivesEmptyList() {
    printer::Form7* w = open({});
    QVERIFY(w);
    QCOMPARE(w->List2->count(), 0);
    QVERIFY(ts->messages.shown.isEmpty());
    w->Command3_Click();
    QCOMPARE(home->readFile(settings::kOutputFile), outputFile(kStored));
}

// Uses the real Qt printer system bound to the built-in PDF printer, found by its index in
// installedPrinters. Only the first line, one middle line and the last line are checked. The last
// is code 256 at 148 x 210 because the paper is set to 11 first, and listing leaves code 11 set.
void tst_form7::builtInPdfPrinter() {
    qtPrinters = std::make_unique<platform::QtPrinterSystem>();
    platform::QtPrinterSystem& printers = *qtPrinters;
    QVERIFY(printers.bind(int(printers.installedPrinters().indexOf(platform::kPdfPrinterName))));
    QVERIFY(printers.set(PrinterProperty::PaperSize, 11));
    ts = std::make_unique<test::TestServices>(printers);
    registry = test::programWindows(*ts);

    printer::Form7* w = registry->show<printer::Form7>();
    QVERIFY(w);
    const QStringList listed = lines(w->List2);
    QCOMPARE(listed.first(), QStringLiteral("1\t216 x 279"));
    QVERIFY(listed.contains(QStringLiteral("9\t210 x 297")));
    QCOMPARE(listed.last(), QStringLiteral("256\t148 x 210"));
    QCOMPARE(printers.get(PrinterProperty::PaperSize), std::optional<int>(11));
}

void tst_form7::confirmWithoutChoice_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("loaded paper written back") << kStored << kStored;
    // The first three values are written as "_" when empty, but an empty fourth value stays empty.
    QTest::newRow("empty texts become _")
        << QStringList{QString(), QString(), QString(), QStringLiteral("0")}
        << QStringList{QStringLiteral("_"), QStringLiteral("_"), QStringLiteral("_"),
                       QStringLiteral("0")};
    QTest::newRow("empty connection type stays empty")
        << QStringList{kStored[0], kStored[1], kStored[2], QString()}
        << QStringList{kStored[0], kStored[1], kStored[2], QString()};
}

// Confirming without touching the list writes back the paper as it was loaded, not a code taken
// from the printer's default.
void tst_form7::confirmWithoutChoice() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, written);
    home->writeFile(settings::kOutputFile, outputFile(stored));
    printer::Form7* w = open({printerWith({1, 9, 11})});
    QVERIFY(w);
    QTest::mouseClick(w->Command3, Qt::LeftButton);
    QCOMPARE(home->readFile(settings::kOutputFile), outputFile(written));
}

void tst_form7::printerButtonKeepsTheChoice_data() {
    QTest::addColumn<QString>("printer");  // the printer confirmed; empty: cancelled
    QTest::addColumn<int>("paper");        // the paper chosen in the dialog; 0: none changed
    QTest::addColumn<QString>("saved");    // the paper code the save writes
    QTest::newRow("cancelled") << QString() << 0 << "1";
    QTest::newRow("confirmed with another printer") << "LP-200" << 0 << "9";
    QTest::newRow("confirmed with another paper") << "LP-100" << 11 << "11";
}

void tst_form7::printerButtonKeepsTheChoice() {
    QFETCH(QString, printer);
    QFETCH(int, paper);
    QFETCH(QString, saved);
    const bool confirm = !printer.isEmpty();
    test::FakePrinter other{QStringLiteral("LP-200")};
    // LP-200 offers only code 9, so choosing it cannot keep A5.
    other.paperCodes = {9};
    printer::Form7* w = open({printerWith({1, 9, 11}), other});
    QVERIFY(w);
    // The printer is put on code 11 after the list was built from its default code 1, so the
    // dialog is handed 11 rather than the code the list selects.
    QVERIFY(ts->printers.set(PrinterProperty::PaperSize, 11));
    const QStringList listed = lines(w->List2);
    // Row 0 is code 1, so w->paper() is "1" before the button is clicked. A cancelled dialog keeps
    // that. A confirmed one replaces it with the paper the printer then has: 9 on LP-200, and 11
    // when paper 11 is confirmed on LP-100.
    w->List2->setCurrentRow(0);
    if (!confirm) {
        ts->printSetup.expect(test::ScriptedPrintSetupDialog::cancel());
    } else {
        // Captures the row's values by copy, since the script runs later, inside the click.
        // Returning true confirms the choice.
        ts->printSetup.expect([printer, paper](platform::PrinterChoice& c) {
            c.printer = printer;
            if (paper) c.paper = paper;
            return true;
        });
    }

    QTest::mouseClick(w->Command2, Qt::LeftButton);

    QCOMPARE(ts->printSetup.shown.size(), 1);
    const platform::PrinterChoice& shown = ts->printSetup.shown[0];
    QCOMPARE(ts->printSetup.owners[0], static_cast<QWidget*>(w));
    QCOMPARE(shown.printer, QStringLiteral("LP-100"));
    QCOMPARE(shown.paper, std::optional<int>(11));
    if (printer == QStringLiteral("LP-200")) {
        // The chosen printer prints from now on and after a restart; it has no A5, so it keeps
        // its own paper, and its papers are listed.
        QCOMPARE(ts->printers.deviceName(), std::optional<QString>(QStringLiteral("LP-200")));
        QCOMPARE(ts->printers.lastChosen, QStringLiteral("LP-200"));
        QCOMPARE(ts->printers.get(PrinterProperty::PaperSize), std::optional<int>(9));
        QCOMPARE(lines(w->List2), QStringList{QStringLiteral("9\t210 x 297")});
        QCOMPARE(w->LabelPrinter->text(), QStringLiteral("プリンター: LP-200"));
    } else {
        QCOMPARE(ts->printers.deviceName(), std::optional<QString>(QStringLiteral("LP-100")));
        QCOMPARE(ts->printers.lastChosen, confirm ? QStringLiteral("LP-100") : QString());
        QCOMPARE(ts->printers.get(PrinterProperty::PaperSize), std::optional<int>(11));
        QCOMPARE(lines(w->List2), listed);
    }
    // The list follows the paper of the dialog: its line is selected, and it is what the save
    // writes.
    QCOMPARE(w->paper(), saved);
    const QList<QListWidgetItem*> selected = w->List2->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->data(Qt::UserRole).toInt(), saved.toInt());
    // The printer button writes nothing to the file and leaves the dialog open. Only Command3 then
    // saves the paper code the list ended with.
    QCOMPARE(home->readFile(settings::kOutputFile), outputFile(kStored));
    QCOMPARE(registry->find<printer::Form7>(), w);

    QTest::mouseClick(w->Command3, Qt::LeftButton);
    QCOMPARE(home->readFile(settings::kOutputFile),
             outputFile({kStored[0], kStored[1], saved, kStored[3]}));
}

// Each row leaves a settings file the dialog cannot read. The rows are: no file, a header alone, a
// value record cut inside a quoted field, a header with other column names, and a valid file
// followed by a line of bytes the reader rejects.
void tst_form7::unreadableFileLeavesDialogUnopened_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("header record only") << *settings::encodeRecord(settings::outputHeader());
    QTest::newRow("value record cut short")
        << *settings::encodeRecord(settings::outputHeader()) + QByteArray("\"a\",\"b\",\"9");
    QTest::newRow("a column missing")
        << *settings::encodeRecord({QStringLiteral("TITLE1"), QStringLiteral("TITLE2"),
                                    QStringLiteral("YOSHI"), QStringLiteral("PRINTR")}) +
               *settings::encodeRecord(kStored);
    QTest::newRow("not Shift-JIS") << outputFile(kStored) + QByteArray("\xff\xff\r\n");
}

// Removes the file init wrote, so the "missing" row has none, while the other rows write their
// own. The dialog must fail to open, show one exclamation message naming the file's path, and
// leave the file exactly as it was.
void tst_form7::unreadableFileLeavesDialogUnopened() {
    QFETCH(QByteArray, bytes);
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    if (!bytes.isEmpty()) home->writeFile(settings::kOutputFile, bytes);

    QVERIFY(!open({printerWith({1, 9, 11})}));
    QVERIFY(!registry->find<printer::Form7>());
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Exclamation);
    // QVERIFY2 prints the actual prompt when the path is not in it.
    QVERIFY2(ts->messages.shown[0].prompt.contains(
                 settings::filePath(home->settingsDir(), settings::kOutputFile)),
             qPrintable(ts->messages.shown[0].prompt));
    QCOMPARE(home->readFile(settings::kOutputFile), bytes);
}

// Selecting row 2 gives code 11, then row 1 gives code 9. A directory at the file's path makes the
// save fail. The dialog must then stay open with one critical message and keep both the selection
// and the paper code.
void tst_form7::failedSaveKeepsDialogOpen() {
    printer::Form7* w = open({printerWith({1, 9, 11})});
    QVERIFY(w);
    w->List2->setCurrentRow(2);
    QCOMPARE(w->paper(), QStringLiteral("11"));
    w->List2->setCurrentRow(1);
    // The file's place is taken by a folder, so the save cannot replace it.
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    QVERIFY(QDir().mkpath(settings::filePath(home->settingsDir(), settings::kOutputFile)));

    QTest::mouseClick(w->Command3, Qt::LeftButton);

    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Critical);
    QVERIFY(
        ts->messages.shown[0].prompt.startsWith(QStringLiteral("設定を保存できませんでした。")));
    QCOMPARE(registry->find<printer::Form7>(), w);
    QCOMPARE(w->List2->currentRow(), 1);
    QCOMPARE(w->paper(), QStringLiteral("9"));
}

QTEST_MAIN(tst_form7)
#include "tst_form7.moc"
