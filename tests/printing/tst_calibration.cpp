// Each printer's calibration on the label printers of the private CUPS server
// (scripts/cups-private): set with pellix-print calibration, it moves the labels of that printer
// alone, by its whole dots, on the dots the printer receives them on (the label as the renderer
// draws it on the printer's dots, as the queue's raster is drawn), and it is there after a
// restart; refused values keep what was set. Skipped without the queues, except under CI=true.
//   bash scripts/cups-private run ctest -R tst_calibration
#include "platform/Barcode.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/LabelPreview.h"
#include "printing/Module1.h"
#include "settings/PrinterCalibration.h"
#include "support/SampleLabel.h"
#include "support/TestServices.h"

#include <QProcess>
#include <QtTest>

using namespace pellix;

namespace {

// The label on the queue's own dots (203 dpi), as the renderer draws it for the queue.
QImage onDots(const QString& folder, const QString& queue) {
    platform::QtPrinterSystem printers(folder);
    const QStringList installed = printers.installedPrinters();
    if (!printers.bind(int(installed.indexOf(queue)))) return {};
    const printing::PreviewPage page =
        printing::previewLabel(test::juiceLabel(QStringLiteral("3")), printers, 203);
    return page.outcome.printed() ? page.image.convertToFormat(QImage::Format_Grayscale8)
                                  : QImage();
}

// The rows of the image that hold the barcode's bars: the longest run of rows whose dark dots
// are the same, each a bar pattern; the columns of the bars' edges there.
QList<int> barEdges(const QImage& image, int* top) {
    QList<int> best;
    int bestLength = 0;
    QList<int> previous;
    int length = 0;
    for (int y = 0; y < image.height(); ++y) {
        QList<int> edges;
        const uchar* row = image.constScanLine(y);
        for (int x = 1; x < image.width(); ++x)
            if ((row[x] < 128) != (row[x - 1] < 128)) edges << x;
        length = edges.size() > 40 && edges == previous ? length + 1 : 1;
        if (edges.size() > 40 && length > bestLength) {
            bestLength = length;
            best = edges;
            *top = y - length + 1;
        }
        previous = edges;
    }
    return best;
}

}  // namespace

class tst_calibration : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void movesByWholeDotsOnThatPrinterOnly();

  private:
    int calibration(const QStringList& args, QString* out = nullptr);

    QString zplQueue, otherQueue;
    test::PrinterOptionsAside cupsEnv;
};

void tst_calibration::initTestCase() {
    zplQueue = qEnvironmentVariable("PELLIX_TEST_ZPL_QUEUE");
    otherQueue = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203");
    if (zplQueue.isEmpty() || otherQueue.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but the PELLIX_TEST_* variables name no queues");
        QSKIP("the PELLIX_TEST_* variables name no queues");
    }
}

int tst_calibration::calibration(const QStringList& args, QString* out) {
    QProcess p;
    p.start(QStringLiteral(PELLIX_PRINT_EXE), QStringList{QStringLiteral("calibration")} + args);
    if (!p.waitForFinished(60000)) return -1;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

// +0.8 mm across, -0.4 mm down, +0.5 % across on the ZPL printer: its label moves 6 dots right and
// 3 up (0.8 mm and 0.4 mm at 203 dpi are 6.3 and 3.2 dots; 0.5 % of the origin's 2 mm is no dot),
// its bars keep their widths in whole dots; the other queue's label stays where it was. Values
// beyond the range or between the steps are refused.
void tst_calibration::movesByWholeDotsOnThatPrinterOnly() {
    test::TempConfigHome home;
    home.installDefaults();
    const QString folder = home.settingsDir();
    const QImage zplBefore = onDots(folder, zplQueue);
    const QImage otherBefore = onDots(folder, otherQueue);
    QVERIFY(!zplBefore.isNull() && !otherBefore.isNull());

    QString shown;
    QCOMPARE(calibration({QStringLiteral("--printer"), zplQueue, QStringLiteral("--across"),
                          QStringLiteral("0.8"), QStringLiteral("--down"), QStringLiteral("-0.4"),
                          QStringLiteral("--scale-across"), QStringLiteral("0.5")},
                         &shown),
             0);
    QCOMPARE(
        shown,
        QStringLiteral("%1\t横 +0.8 mm\t縦 -0.4 mm\t横倍率 +0.5 %\t縦倍率 0.0 %\n").arg(zplQueue));
    for (const QStringList& refused :
         {QStringList{QStringLiteral("--across"), QStringLiteral("0.85")},
          QStringList{QStringLiteral("--down"), QStringLiteral("10.1")},
          QStringList{QStringLiteral("--scale-down"), QStringLiteral("-2.1")},
          QStringList{QStringLiteral("--scale-across"), QStringLiteral("x")}})
        QCOMPARE(calibration(QStringList{QStringLiteral("--printer"), zplQueue} + refused), 2);

    // A new printer object, as after a restart, reads the values kept.
    const QImage zplAfter = onDots(folder, zplQueue);
    const QImage otherAfter = onDots(folder, otherQueue);
    QCOMPARE(otherAfter, otherBefore);
    int topBefore = 0;
    int topAfter = 0;
    const QList<int> before = barEdges(zplBefore, &topBefore);
    const QList<int> after = barEdges(zplAfter, &topAfter);
    QVERIFY(before.size() > 40);
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) QCOMPARE(after[i], before[i] + 6);
    QCOMPARE(topAfter, topBefore - 3);
    // The whole label moved, nothing else changed.
    QCOMPARE(zplAfter.copy(6, 0, zplAfter.width() - 6, zplAfter.height() - 3),
             zplBefore.copy(0, 3, zplBefore.width() - 6, zplBefore.height() - 3));
    QCOMPARE(settings::calibrationOf(folder, zplQueue),
             (settings::PrinterCalibration{8, -4, 5, 0}));
}

QTEST_MAIN(tst_calibration)
#include "tst_calibration.moc"
