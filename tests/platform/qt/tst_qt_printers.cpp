// The printer services on Qt PrintSupport, through the built-in PDF printer, which exists on
// every machine.
#include "platform/PrintSetupDialog.h"
#include "platform/qt/PdfFolder.h"
#include "platform/qt/PrintSetupWindow.h"
#include "platform/qt/QtPrinterSystem.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pellix;
using platform::PrinterProperty;

class tst_qt_printers : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void startsOnCupsDefaultOrPdf();
    void pdfPrinterComesLast();
    void pdfPaperCodes();
    void paperCodeSetsPageSize_data();
    void paperCodeSetsPageSize();
    void rejectedSettingsKeepTheirValues_data();
    void rejectedSettingsKeepTheirValues();
    void userDefinedPaper();
    void papersAreWhatSettingWouldGive_data();
    void papersAreWhatSettingWouldGive();
    void outputFolderFromEnvironment();
    void setupWindowRoundTrip_data();
    void setupWindowRoundTrip();
    void setupWindowChoice();
    void setupDialogOffersPrintersNotFiles();

  private:
    std::unique_ptr<platform::QtPrinterSystem> printers;
    int pdf = -1;
};

// Qt Test calls this before every test function and every data row, so each test starts with a new
// QtPrinterSystem bound to the PDF printer and its defaults; indexOf gives -1 if the name is
// missing, and that is what bind then receives.
void tst_qt_printers::init() {
    printers = std::make_unique<platform::QtPrinterSystem>();
    pdf = int(printers->installedPrinters().indexOf(platform::kPdfPrinterName));
    QVERIFY(printers->bind(pdf));
}

// Qt Test calls this after every test function, failed ones included, so the binding is dropped
// before the next init builds a fresh one.
void tst_qt_printers::cleanup() {
    printers.reset();
}

void tst_qt_printers::startsOnCupsDefaultOrPdf() {
    // Other tests add and remove queues on the same server while this one runs: the list is
    // compared with CUPS's own, taken just before and just after it.
    const QStringList before = QPrinterInfo::availablePrinterNames();
    // A separate system is built here because the fixture's system has already been bound to the
    // PDF printer, while this test checks where a new one starts.
    const platform::QtPrinterSystem fresh;
    const QStringList after = QPrinterInfo::availablePrinterNames();
    const QString cupsDefault = QPrinterInfo::defaultPrinterName();
    // With no CUPS default, a new system starts on "Pellix PDF"; otherwise it starts on the CUPS
    // default name.
    QCOMPARE(
        fresh.deviceName(),
        std::optional<QString>(cupsDefault.isEmpty() ? QStringLiteral("Pellix PDF") : cupsDefault));
    // mid drops the last entry, the PDF printer, which the list carries last; what remains must be
    // CUPS's own list.
    const QStringList listed =
        fresh.installedPrinters().mid(0, fresh.installedPrinters().size() - 1);
    // Either snapshot may match, since a queue added or removed by another test between the two
    // calls changes only one of them.
    QVERIFY2(listed == before || listed == after, qPrintable(listed.join(u',')));
}

void tst_qt_printers::pdfPrinterComesLast() {
    const QStringList names = printers->installedPrinters();
    QCOMPARE(names.last(), QStringLiteral("Pellix PDF"));
    QCOMPARE(names.count(QStringLiteral("Pellix PDF")), 1);
    QCOMPARE(printers->deviceName(), std::optional<QString>(QStringLiteral("Pellix PDF")));
    // A fresh binding has the printer's own defaults: A4 portrait.
    QCOMPARE(printers->get(PrinterProperty::PaperSize), std::optional<int>(9));
    QCOMPARE(printers->get(PrinterProperty::Orientation), std::optional<int>(1));
}

void tst_qt_printers::pdfPaperCodes() {
    // QPageSize::id(int) maps a Windows paper id to a page size and gives Custom when it knows
    // none; the accepted codes must be sorted and must hold exactly 256 plus every code from 1 to
    // 1024 that QPageSize knows.
    const QList<int> codes = printers->acceptedPaperCodes(pdf);
    QVERIFY(std::is_sorted(codes.begin(), codes.end()));
    // The loop runs one past each end, so 0 and 1025 confirm that nothing outside 1 to 1024 is
    // accepted apart from 256.
    for (int code = 0; code <= 1025; ++code) {
        const bool known =
            code == 256 || (code >= 1 && code <= 1024 && QPageSize::id(code) != QPageSize::Custom);
        QVERIFY2(codes.contains(code) == known, qPrintable(QString::number(code)));
    }
}

void tst_qt_printers::paperCodeSetsPageSize_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("heightMm");
    QTest::newRow("A4") << 9 << 210.0 << 297.0;
    QTest::newRow("Letter") << 1 << 215.9 << 279.4;
    QTest::newRow("B5 (JIS)") << 13 << 182.0 << 257.0;
}

void tst_qt_printers::paperCodeSetsPageSize() {
    QFETCH(int, code);
    QFETCH(double, widthMm);
    QFETCH(double, heightMm);
    QVERIFY(printers->set(PrinterProperty::PaperSize, code));
    QCOMPARE(printers->get(PrinterProperty::PaperSize), std::optional<int>(code));
    // width and height are in twips, 1440 per inch; for example, A4's 210 mm is 210 * 1440 / 25.4
    // ≈ 11905.5 twips, and the tolerance of 15 twips is about 0.26 mm.
    QVERIFY(qAbs(*printers->width() - widthMm * 1440 / 25.4) < 15);
    QVERIFY(qAbs(*printers->height() - heightMm * 1440 / 25.4) < 15);
    // Orientation 2 is landscape, so the printable area's width comes out as the paper's height,
    // e.g. 297 mm for A4, while width() still reports the paper's portrait width.
    QVERIFY(printers->set(PrinterProperty::Orientation, 2));
    QVERIFY(qAbs(printers->printableAreaMm().width() - heightMm) < 0.5);
    QVERIFY(qAbs(*printers->width() - widthMm * 1440 / 25.4) < 15);  // the paper, not the page
}

void tst_qt_printers::rejectedSettingsKeepTheirValues_data() {
    QTest::addColumn<PrinterProperty>("property");
    QTest::addColumn<int>("value");
    // Each row pairs a property with a value the bound PDF printer must refuse; paper code 0 also
    // lies outside what pdfPaperCodes accepts, and duplex 2 is refused because this printer prints
    // on one side only.
    QTest::newRow("unknown paper") << PrinterProperty::PaperSize << 1023;
    QTest::newRow("no paper") << PrinterProperty::PaperSize << 0;
    QTest::newRow("orientation") << PrinterProperty::Orientation << 3;
    QTest::newRow("paper source") << PrinterProperty::PaperBin << 0;
    QTest::newRow("duplex on PDF") << PrinterProperty::Duplex << 2;
    QTest::newRow("colour") << PrinterProperty::ColorMode << 5;
    QTest::newRow("zoom") << PrinterProperty::Zoom << 150;
    QTest::newRow("quality") << PrinterProperty::PrintQuality << 0;
}

void tst_qt_printers::rejectedSettingsKeepTheirValues() {
    QFETCH(PrinterProperty, property);
    QFETCH(int, value);
    // get must first give a value, so the comparison is made against a real setting; a refused set
    // must leave that value as it was.
    const auto before = printers->get(property);
    QVERIFY(before);
    QVERIFY(!printers->set(property, value));
    QCOMPARE(printers->get(property), before);
}

void tst_qt_printers::userDefinedPaper() {
    QVERIFY(printers->set(PrinterProperty::PaperSize, 256));
    // Code 256 is the user-defined paper, whose size is given in twips; 100 mm becomes 100 * 1440
    // / 25.4 ≈ 5669.3 twips, and printableAreaMm must read it back as 100 mm within 1e-6.
    QVERIFY(printers->setWidth(100 * 1440 / 25.4));
    QVERIFY(printers->setHeight(150 * 1440 / 25.4));
    QCOMPARE(printers->get(PrinterProperty::PaperSize), std::optional<int>(256));
    QVERIFY(qAbs(printers->printableAreaMm().width() - 100) < 1e-6);
    QVERIFY(qAbs(printers->printableAreaMm().height() - 150) < 1e-6);
    // A zero width is refused.
    QVERIFY(!printers->setWidth(0));
}

void tst_qt_printers::papersAreWhatSettingWouldGive_data() {
    // A row with an invalid QSizeF uses a named paper; only code 256 carries a size in
    // millimetres.
    QTest::addColumn<QString>("printer");  // empty: the CUPS queue of the test run
    QTest::addColumn<int>("code");
    QTest::addColumn<QSizeF>("userDefinedMm");
    QTest::newRow("Pellix PDF on A4") << platform::kPdfPrinterName << 9 << QSizeF();
    QTest::newRow("Pellix PDF on user-defined 100 x 150 mm")
        << platform::kPdfPrinterName << 256 << QSizeF(100, 150);
    QTest::newRow("CUPS queue on A4") << QString() << 9 << QSizeF();
}

void tst_qt_printers::papersAreWhatSettingWouldGive() {
    QFETCH(QString, printer);
    QFETCH(int, code);
    QFETCH(QSizeF, userDefinedMm);
    // An empty printer column stands for the queue named in PELLIX_TEST_CUPS_QUEUE; without one
    // the row is skipped, unless CI is "true" in any letter case, where it fails.
    if (printer.isEmpty()) {
        printer = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE");
        if (printer.isEmpty()) {
            // A CI run that lost its queue must not pass by testing nothing.
            if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                QFAIL("CI=true, but PELLIX_TEST_CUPS_QUEUE names no queue");
            QSKIP("PELLIX_TEST_CUPS_QUEUE names no queue");
        }
    }
    const int index = int(printers->installedPrinters().indexOf(printer));
    QVERIFY2(index >= 0, qPrintable(printer));
    QVERIFY(printers->bind(index));
    // Reapplies the row's paper code and, for user-defined paper, its size, so every check starts
    // from the same setting.
    const auto putPaper = [&] {
        QVERIFY(printers->set(PrinterProperty::PaperSize, code));
        if (!userDefinedMm.isValid()) return;
        QVERIFY(printers->setWidth(userDefinedMm.width() * 1440 / 25.4));
        QVERIFY(printers->setHeight(userDefinedMm.height() * 1440 / 25.4));
    };
    putPaper();
    // These values are read before papers() is called, so the test can show that listing papers
    // leaves the current setting untouched.
    const auto width = printers->width();
    const auto height = printers->height();

    const QList<platform::Paper> papers = printers->papers();
    QCOMPARE(printers->get(PrinterProperty::PaperSize), std::optional<int>(code));
    QCOMPARE(printers->width(), width);
    QCOMPARE(printers->height(), height);

    QList<int> codes;
    for (const platform::Paper& paper : papers) codes << paper.code;
    // The codes of the listed papers must match acceptedPaperCodes for the same index, in content
    // and in order.
    QCOMPARE(codes, printers->acceptedPaperCodes(index));
    for (const platform::Paper& paper : papers) {
        // putPaper restores the row's setting first, so what each paper code gives does not depend
        // on the paper checked before it.
        putPaper();
        QVERIFY(printers->set(PrinterProperty::PaperSize, paper.code));
        // twips is optional; every listed paper must carry a size, and that size must equal the
        // twips that setting its code actually gives.
        QVERIFY2(paper.twips, qPrintable(QString::number(paper.code)));
        QCOMPARE(paper.twips->width(), *printers->width());
        QCOMPARE(paper.twips->height(), *printers->height());
    }
}

void tst_qt_printers::outputFolderFromEnvironment() {
    QTemporaryDir dir;
    // The variable is process-wide; it is unset at the end so later tests see the home-folder
    // default again.
    qputenv(platform::kPdfDirVariable, dir.path().toUtf8());
    QCOMPARE(platform::pdfOutputDir(), dir.path());
    QCOMPARE(printers->port(), std::optional<QString>(dir.path()));
    std::unique_ptr<platform::PrintDocument> doc;
    const Result opened = printers->openDocument(QStringLiteral("Pellix"), doc);
    QVERIFY2(opened && doc, qPrintable(opened.message));
    doc->painter().drawLine(0, 0, 100, 100);
    QVERIFY(doc->newPage());
    QVERIFY(doc->finish());
    // flush comes before the file check, and the first document written into the empty folder is
    // expected to be named label-000001.pdf.
    QVERIFY(printers->flush());
    QVERIFY(QFile::exists(dir.path() + QStringLiteral("/label-000001.pdf")));
    qunsetenv(platform::kPdfDirVariable);
    QCOMPARE(platform::pdfOutputDir(), QDir::homePath() + QStringLiteral("/Pellix/labels"));
}

void tst_qt_printers::setupWindowRoundTrip_data() {
    QTest::addColumn<int>("paper");
    QTest::addColumn<QSizeF>("paperMm");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("color");
    QTest::newRow("A4 portrait") << 9 << QSizeF() << 1 << 2;
    QTest::newRow("B5 landscape, monochrome") << 13 << QSizeF() << 2 << 1;
    QTest::newRow("user-defined 100 x 150") << 256 << QSizeF(100, 150) << 1 << 1;
    // 0.1 and 3276.7 mm are the ends of what the window accepts; setupWindowChoice shows a longer
    // length being held at 3276.7.
    QTest::newRow("user-defined at the limits") << 256 << QSizeF(0.1, 3276.7) << 2 << 2;
}

void tst_qt_printers::setupWindowRoundTrip() {
    // What the window shows for a choice and answers when the user confirms without changes.
    QFETCH(int, paper);
    QFETCH(QSizeF, paperMm);
    QFETCH(int, orientation);
    QFETCH(int, color);
    platform::PrinterChoice c;
    c.printer = QStringLiteral("Pellix PDF");
    c.paper = paper;
    c.paperMm = paperMm;
    c.orientation = orientation;
    c.color = color;
    // duplex, paperBin and quality are set as well, so the comparison below covers fields the rows
    // do not vary.
    c.duplex = 1;
    c.paperBin = 7;
    c.quality = 600;

    platform::PrintSetupWindow window;
    window.load(c);
    QCOMPARE(window.printers->currentText(), QStringLiteral("Pellix PDF"));
    QCOMPARE(window.paper->currentData().toInt(), paper);
    // The size fields are enabled only for paper code 256.
    QCOMPARE(window.paperWidth->isEnabled(), paper == 256);
    // answer starts as a copy of c, so any field that store writes must equal what load was given.
    platform::PrinterChoice answer = c;
    window.store(answer);
    QCOMPARE(answer, c);
}

void tst_qt_printers::setupWindowChoice() {
    // The user picks a user-defined page, turns it and asks for monochrome; a length beyond the
    // longest paper cannot be typed in.
    platform::PrinterChoice c;
    c.printer = QStringLiteral("Pellix PDF");
    c.paper = 9;
    c.color = 2;
    platform::PrintSetupWindow window;
    window.load(c);
    // A4 has a fixed size, so the width field stays disabled.
    QVERIFY(!window.paperWidth->isEnabled());
    // Paper names as Japanese shops read them, with their sizes beside them.
    QCOMPARE(window.paper->itemText(window.paper->findData(9)),
             QStringLiteral("A4 (210.0 x 297.0 mm)"));
    QCOMPARE(window.paper->itemText(window.paper->findData(43)),
             QStringLiteral("はがき (100.0 x 148.0 mm)"));
    QVERIFY(window.paper->itemText(window.paper->findData(5)).startsWith(u"リーガル"));
    QVERIFY(window.paper->itemText(window.paper->findData(73)).startsWith(u"長形3号"));
    // "Pellix PDF" prints on one side only.
    QCOMPARE(window.duplex->count(), 1);
    window.paper->setCurrentIndex(window.paper->findData(256));
    QVERIFY(window.paperWidth->isEnabled());
    window.paperWidth->setValue(100);
    // 10000 mm lies beyond what the field accepts, so the stored height below is 3276.7.
    window.paperHeight->setValue(10000);
    window.orientation->setCurrentIndex(window.orientation->findData(2));
    window.color->setCurrentIndex(window.color->findData(1));
    window.store(c);
    QCOMPARE(c.paper, std::optional<int>(256));
    QCOMPARE(c.paperMm, QSizeF(100, 3276.7));
    QCOMPARE(c.orientation, std::optional<int>(2));
    QCOMPARE(c.color, std::optional<int>(1));
    QCOMPARE(c.duplex, std::optional<int>(1));
}

void tst_qt_printers::setupDialogOffersPrintersNotFiles() {
    // Every printer, "Pellix PDF" among them, is offered as a printer; there is no output file to
    // choose, since "Pellix PDF" names its files itself.
    platform::QtPrintSetupDialog dialog;
    QStringList offered;
    QStringList textFields;
    // exec is replaced so the test drives the window instead of a modal loop: it records what is
    // offered, picks the PDF printer and accepts.
    dialog.exec = [&](QDialog& window) {
        // The window is shown so that isVisible is true for the fields it actually displays.
        window.show();
        auto* printers = window.findChild<QComboBox*>(QStringLiteral("printers"));
        // Without a combo box named "printers" the window is rejected, and the QVERIFY on run
        // fails.
        if (!printers) return int(QDialog::Rejected);
        for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
        for (QLineEdit* field : window.findChildren<QLineEdit*>())
            if (field->isVisible() && !qobject_cast<QAbstractSpinBox*>(field->parent()))
                textFields << field->objectName();
        printers->setCurrentIndex(printers->findText(platform::kPdfPrinterName));
        window.accept();
        return window.result();
    };
    platform::PrinterChoice c;
    // The choice starts on another name, so accepting with the PDF printer selected must write
    // that name back.
    c.printer = QStringLiteral("LP-100");
    c.paper = 9;
    // Other tests add and remove queues on the same server: CUPS's list just before and after.
    const QStringList before = QPrinterInfo::availablePrinterNames();
    QVERIFY(dialog.run(c, nullptr));
    const QStringList after = QPrinterInfo::availablePrinterNames();
    // The offered list must be CUPS's list, taken just before or just after the run, with the PDF
    // printer appended last.
    QVERIFY2(offered == before + QStringList{platform::kPdfPrinterName} ||
                 offered == after + QStringList{platform::kPdfPrinterName},
             qPrintable(offered.join(u',')));
    QCOMPARE(textFields, QStringList{});
    QCOMPARE(c.printer, platform::kPdfPrinterName);
}

QTEST_MAIN(tst_qt_printers)
#include "tst_qt_printers.moc"
