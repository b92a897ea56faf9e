// The window "プリンターの校正": it shows and keeps the application printer's calibration for that
// printer alone, and prints the calibration label there with the values set; the label itself, on
// "Pellix PDF" rasterised by pdftoppm, has its frame at the printable area and its cross at the
// label origin as the calibration moves it.
#include "platform/PrinterSystem.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/windows/PrinterCalibrationWindow.h"
#include "printing/CalibrationLabel.h"
#include "printing/QPainterSurface.h"
#include "settings/PrinterCalibration.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace pellix;

class tst_calibration_window : public QObject {
    Q_OBJECT
  private slots:
    void keepsForThePrinterAndPrintsTheLabel();
    void labelOnPaper();
};

void tst_calibration_window::keepsForThePrinterAndPrintsTheLabel() {
    test::TempConfigHome home;
    home.installDefaults();
    test::TestServices ts;
    auto registry = test::programWindows(ts);
    const QString folder = ts.services.settingsFolder;
    const QString printer = ts.printers.deviceName().value_or(QString());
    QVERIFY(settings::keepCalibration(folder, QStringLiteral("other"), {3, 3, 3, 3}));
    QVERIFY(settings::keepCalibration(folder, printer, {-5, 12, 0, -20}));

    auto* w = registry->show<printer::PrinterCalibrationWindow>();
    QVERIFY(w);
    QCOMPARE(w->Printer->text(), printer);
    QCOMPARE(w->Across->value(), -0.5);
    QCOMPARE(w->Down->value(), 1.2);
    QCOMPARE(w->ScaleDown->value(), -2.0);
    // The boxes take tenths within the ranges only.
    w->Across->setValue(10.5);
    QCOMPARE(w->Across->value(), 10.0);
    w->Across->setValue(0.8);
    w->Down->setValue(-0.4);
    w->ScaleAcross->setValue(0.5);
    w->ScaleDown->setValue(0);
    const qsizetype before = ts.printers.printed.size();
    w->PrintLabel->click();
    QCOMPARE(ts.printers.printed.size(), before + 1);
    QCOMPARE(ts.printers.titles.last(), QStringLiteral("Pellix 校正ラベル"));
    QCOMPARE(settings::calibrationOf(folder, printer), (settings::PrinterCalibration{8, -4, 5, 0}));
    QCOMPARE(settings::calibrationOf(folder, QStringLiteral("other")),
             (settings::PrinterCalibration{3, 3, 3, 3}));
    // All values at 0 remove the printer's entry.
    w->Across->setValue(0);
    w->Down->setValue(0);
    w->ScaleAcross->setValue(0);
    w->Save->click();
    QVERIFY(settings::calibrationOf(folder, printer).isNone());
    QVERIFY(!home.readFile(settings::calibrationFile().name).contains(printer.toUtf8()));
}

// On "Pellix PDF" with A6 paper, calibrated +0.8 mm across and -0.4 mm down: the label rasterised
// at 300 dpi has its frame on the page's edges (the printable area of the PDF printer) and the
// cross's centre at the origin of the position adjustments (10, 20) moved by whole dots of 1,200
// dpi. PELLIX_CALIBRATION_PNG names a file to keep the picture in (the help page's).
void tst_calibration_window::labelOnPaper() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    test::TempConfigHome home;
    home.installDefaults();
    QTemporaryDir pdfDir;
    qputenv(platform::kPdfDirVariable, QFile::encodeName(pdfDir.path()));
    const QString folder = home.settingsDir();
    QVERIFY(settings::keepCalibration(folder, platform::kPdfPrinterName, {8, -4, 0, 0}));
    platform::QtPrinterSystem printers(folder);
    QVERIFY(printers.bind(int(printers.installedPrinters().indexOf(platform::kPdfPrinterName))));
    QVERIFY(printers.set(platform::PrinterProperty::PaperSize, 70));  // A6
    printing::QPainterSurface surface(printers);
    QVERIFY(printing::printCalibrationLabel(
        surface, QPointF(10, 20),
        {QStringLiteral("Pellix PDF"), QStringLiteral("横 +0.8 mm  縦 -0.4 mm"),
         QStringLiteral("横倍率 0.0 %  縦倍率 0.0 %")}));
    QVERIFY(printers.flush());
    const QStringList pdfs = QDir(pdfDir.path()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdfDir.filePath(pdfs[0]),
             pdfDir.filePath(QStringLiteral("label"))});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QImage image(pdfDir.filePath(QStringLiteral("label.png")));
    QVERIFY(!image.isNull());
    if (const QString keep = qEnvironmentVariable("PELLIX_CALIBRATION_PNG"); !keep.isEmpty())
        QVERIFY(image.save(keep));
    const auto dark = [&](double xMm, double yMm) {
        return qGray(image.pixel(int(xMm / 25.4 * 300), int(yMm / 25.4 * 300))) < 128;
    };
    // The frame: the page's left and top edges, across their length.
    QVERIFY(dark(0.05, 50) && dark(50, 0.05));
    // The cross: at (10.8, 19.6), not at (10, 20).
    QVERIFY(dark(10.8 + 2, 19.6) && dark(10.8, 19.6 + 2));
    QVERIFY(!dark(10 - 2, 20.3) && !dark(10.3, 20 + 2.5));
}

QTEST_MAIN(tst_calibration_window)
#include "tst_calibration_window.moc"
