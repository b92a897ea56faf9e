// The settings files as each dialog saves them, byte for byte: code page 932, CR LF, every field
// quoted, a quote doubled, a line break as a blank. Each row starts from the same files, changes
// what the dialog offers and saves; the file written is compared with fixed bytes.
#include "datasource/windows/setOracle.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/Form13.h"
#include "printer/windows/Form17.h"
#include "printer/windows/Form3.h"
#include "printer/windows/Form7.h"
#include "printer/windows/PrinterCalibrationWindow.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <memory>

using namespace pellix;

// Each row of savedBytes_data names a dialog and the file it writes. savedBytes seeds the settings
// files, drives that dialog through its widgets and compares the file it writes with the row's
// bytes.
class tst_saved_bytes : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void savedBytes_data();
    void savedBytes();

  private:
    // Kept for the whole test object, so what the aside does when it is made and destroyed spans
    // every row, not one.
    std::unique_ptr<test::PrinterOptionsAside> aside;
};

// QTest calls this once, before the first row, so the aside exists before any dialog is shown.
void tst_saved_bytes::initTestCase() {
    aside = std::make_unique<test::PrinterOptionsAside>();
}

// savedBytes branches on the dialog column; a key that matches none of the named branches falls to
// the last branch, which drives the print set-up dialog. The file column names the file read back
// after the save.
void tst_saved_bytes::savedBytes_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow(
        "the database settings: path with a backslash and a comma, half-width kana, query with "
        "quotes and a line break")
        << QStringLiteral("setOracle") << QString(settings::kDatabaseFile)
        << QByteArray(
               "\"DB\",\"TABLE\",\"KENSAKU\"\r\n"
               "\"C:\\\x8d\xdd\x8c\xc9\\\x8f\xa4\x95i,\x88\xea\x97\x97.xls\",\"\xbc\xb0\xc4"
               "1\",\"select \xca\xde\xb0\xba\xb0\xc4\xde,\"\"\x95i\x96\xbc\"\" from \"\r\n");
    // TITLE2 is cleared before saving and must come out as "_"; YOSHI and PRINTER match the seeded
    // "11" and "0" after the first option is clicked.
    QTest::newRow("the output layout: a title with quotes, an empty one as _")
        << QStringLiteral("Form3") << QString(settings::kOutputFile)
        << QByteArray(
               "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n"
               "\"\xcd\xdf\xd8\xaf\xb8\xbd\x8f\xa4\x93X "
               "\"\"\x96{\x93X\"\"\",\"_\",\"11\",\"0\"\r\n");
    // Row 1 of List2 is chosen, and YOSHI becomes "9" against the seeded "11"; the titles and
    // PRINTER keep their seeded values.
    QTest::newRow("the printer settings: the paper chosen")
        << QStringLiteral("Form7") << QString(settings::kOutputFile)
        << QByteArray(
               "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n"
               "\"T1\",\"T2\",\"9\",\"0\"\r\n");
    // The second option is clicked: PRINTER becomes "1" and YOSHI "999", while the titles keep
    // their seeded "T1" and "T2".
    QTest::newRow("the connection type: the other type")
        << QStringLiteral("Form17") << QString(settings::kOutputFile)
        << QByteArray(
               "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n"
               "\"T1\",\"T2\",\"999\",\"1\"\r\n");
    // The 99 seeded values are index mod 7. Only fields 2 to 4 (SIZE1 to SIZE3) change, to the
    // slider values 5, -3 and 20. Field 5 stays 5 % 7 = 5, and the last, index 98, is 98 % 7 = 0.
    QTest::newRow("the print positions: the three sliders")
        << QStringLiteral("Form13") << QString(settings::kPositionFile)
        << QByteArray(
               "\"DB1\",\"DB2\",\"SIZE1\",\"SIZE2\",\"SIZE3\",\"D1\",\"2\",\"3\",\"4\",\"5\",\"6\","
               "\"7\",\"8\",\"9\",\"10\",\"11\",\"12\",\"13\",\"14\",\"15\",\"16\",\"17\",\"18\","
               "\"19\",\"20\",\"21\",\"22\",\"23\",\"24\",\"25\",\"26\",\"27\",\"28\",\"29\","
               "\"30\",\"31\",\"32\",\"33\",\"34\",\"35\",\"36\",\"37\",\"38\",\"39\",\"40\","
               "\"41\",\"42\",\"43\",\"44\",\"45\",\"46\",\"47\",\"48\",\"49\",\"50\",\"51\","
               "\"52\",\"53\",\"54\",\"55\",\"56\",\"57\",\"58\",\"59\",\"60\",\"61\",\"62\","
               "\"63\",\"64\",\"65\",\"66\",\"67\",\"68\",\"69\",\"70\",\"71\",\"72\",\"73\","
               "\"74\",\"75\",\"76\",\"77\",\"78\",\"79\",\"80\",\"81\",\"82\",\"83\",\"84\","
               "\"85\",\"86\",\"87\",\"88\",\"89\",\"90\",\"NA\",\"YU\",\"JYU\",\"TEL\"\r\n"
               "\"0\",\"1\",\"5\",\"-3\",\"20\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\","
               "\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\","
               "\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\","
               "\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\","
               "\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\","
               "\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\","
               "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\","
               "\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"0\"\r\n");
    // ACROSS, DOWN and SCALEX are set, so they carry a sign and one decimal ("+0.8", "-0.4",
    // "+0.5"); SCALEY, left alone, is "0.0" with no sign.
    QTest::newRow("the printer calibration")
        << QStringLiteral("calibration") << QString(settings::calibrationFile().name)
        << QByteArray(
               "\"PRINTER\",\"ACROSS\",\"DOWN\",\"SCALEX\",\"SCALEY\"\r\n"
               "\"LP-100\",\"+0.8\",\"-0.4\",\"+0.5\",\"0.0\"\r\n");
    // The choice made in the expect callback, a 60 by 40 mm custom paper on the PDF printer, is
    // saved as one field of space-separated options.
    QTest::newRow("the print set-up dialog's choice kept")
        << QStringLiteral("kept") << QString(settings::keptChoiceFile().name)
        << QByteArray(
               "\"PRINTER\",\"PDF\"\r\n"
               "\"Pellix PDF\",\"media=Custom.60x40mm orientation-requested=4 "
               "print-color-mode=color printer-resolution=1200dpi\"\r\n");
}

// Each row gets its own TempConfigHome, so what one row saves never reaches the next. The three
// files are written before any window is shown, so each dialog opens on the same values.
void tst_saved_bytes::savedBytes() {
    QFETCH(QString, dialog);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    test::TempConfigHome home;
    home.writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {QStringLiteral("/home/shop/items.xls"), QStringLiteral("sheet1"),
                            QStringLiteral("select * from ")}));
    home.writeFile(
        settings::kOutputFile,
        test::settingsFile(settings::outputHeader(), {QStringLiteral("T1"), QStringLiteral("T2"),
                                                      QStringLiteral("11"), QStringLiteral("0")}));
    QStringList positions;  // 0 to 6 over and over
    // Grows until there is one value per header name, each its own index mod 7: index 9 gives "2".
    while (positions.size() < settings::positionHeader().size())
        positions << QString::number(positions.size() % 7);
    home.writeFile(settings::kPositionFile,
                   test::settingsFile(settings::positionHeader(), positions));
    // Declared before the registry, so it is destroyed after the windows made from it.
    test::TestServices ts;
    auto registry = test::programWindows(ts);

    // Each branch sets the widgets and then presses the save control. The file is read as soon as
    // the branch returns, so the save has to finish within the click for the comparison to see it.
    if (dialog == QLatin1String("setOracle")) {
        auto* w = registry->show<datasource::setOracle>();
        QVERIFY(w);
        // The backslashes and the comma stay inside one quoted field in the expected bytes.
        w->Text1->setText(QStringLiteral("C:\\在庫\\商品,一覧.xls"));
        w->Text4->setText(QStringLiteral("ｼｰﾄ1"));
        w->Text5->setPlainText(QStringLiteral("select ﾊﾞｰｺｰﾄﾞ,\"品名\"\nfrom"));
        QTest::mouseClick(w->Command4, Qt::LeftButton);
    } else if (dialog == QLatin1String("Form3")) {
        auto* w = registry->show<printer::Form3>();
        QVERIFY(w);
        w->Text1->setText(QStringLiteral("ﾍﾟﾘｯｸｽ商店 \"本店\""));
        w->Text2->clear();
        QTest::mouseClick(w->Option1[0], Qt::LeftButton);
        QTest::mouseClick(w->Command4, Qt::LeftButton);
    } else if (dialog == QLatin1String("Form7")) {
        auto* w = registry->show<printer::Form7>();
        QVERIFY(w);
        w->List2->setCurrentRow(1);
        QTest::mouseClick(w->Command3, Qt::LeftButton);
    } else if (dialog == QLatin1String("Form17")) {
        auto* w = registry->show<printer::Form17>();
        QVERIFY(w);
        QTest::mouseClick(w->Option1[1], Qt::LeftButton);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
    } else if (dialog == QLatin1String("Form13")) {
        auto* w = registry->show<printer::Form13>();
        QVERIFY(w);
        // QSlider::setValue clamps to the slider's range, so a narrower range would change the
        // saved numbers.
        w->Slider1->setValue(5);
        w->Slider2->setValue(-3);
        w->Slider3->setValue(20);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
    } else if (dialog == QLatin1String("calibration")) {
        auto* w = registry->show<printer::PrinterCalibrationWindow>();
        QVERIFY(w);
        // QDoubleSpinBox::setValue rounds to the box's decimals and clamps to its range, so both
        // shape the saved text.
        w->Across->setValue(0.8);
        w->Down->setValue(-0.4);
        w->ScaleAcross->setValue(0.5);
        w->Save->click();
    } else {
        // The print set-up dialog's choice of "Pellix PDF", kept for the next start.
        platform::QtPrinterSystem printers(ts.services.settingsFolder);
        // These services carry the printer system made on the test's settings folder, and they go
        // to OpenPrinterDialog instead of ts.services.
        platform::Services services = ts.withPrinters(printers);
        // The callback fills the choice as a user would and returns true.
        ts.printSetup.expect([](platform::PrinterChoice& c) {
            c.printer = platform::kPdfPrinterName;
            c.paper = platform::kUserDefinedPaper;
            c.paperMm = QSizeF(60, 40);
            c.orientation = 2;
            return true;
        });
        // The row goes on to the byte comparison only if the dialog reports success.
        QVERIFY(printer::PrinterSetup::OpenPrinterDialog(services, nullptr));
    }
    const QByteArray written = home.readFile(file);
    // A difference in any byte fails the row, whether in encoding, line ending, quoting or field
    // order.
    QCOMPARE(written, bytes);
}

// QTEST_MAIN supplies main() and runs the private slots. The moc include is needed because this
// .cpp defines the Q_OBJECT class.
QTEST_MAIN(tst_saved_bytes)
#include "tst_saved_bytes.moc"
