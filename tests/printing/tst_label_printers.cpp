// Whole runs on label printers of the private CUPS server (scripts/cups-private) that receive what
// real ones do: a thermal printer on CUPS's own ZPL driver (203 dpi) and an IPP Everywhere printer
// taking PWG raster (300 dpi). pellix-print prints a 5-row workbook on 50 x 30 mm label stock;
// each printer's own output is read back into a bitmap at its resolution (the ZPL graphic and the
// PWG raster, each by a small reader here) and checked dot by dot. Skipped without the queues,
// except under CI=true, where that fails.
//   bash scripts/cups-private run ctest -R tst_label_printers
#include "platform/Barcode.h"
#include "platform/Regional.h"
#include "platform/qt/DeviceCodes.h"
#include "platform/qt/PrintSetupWindow.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/Module1.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;
using pellix::test::testData;

namespace {

constexpr int kRows = 5;
constexpr double kLabelWidthMm = 50;
constexpr double kLabelHeightMm = 30;
// The label origin on the stock.
constexpr double kX = 2;
constexpr double kY = 1;

using Run = test::ProgramRun;

QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A printer's page: true for a printed dot, with the printer's resolution.
struct Page {
    QImage dots;  // Format_Grayscale8: 0 printed, 255 not, anything else a grey dot
    int dpi = 0;
    QString error;
};

// The digit of a ZPL compressed-hex repeat count character, 0 for any other character.
int repeatOf(char c) {
    if (c >= 'G' && c <= 'Y') return c - 'G' + 1;
    if (c >= 'g' && c <= 'z') return (c - 'g' + 1) * 20;
    return 0;
}

// The graphic of a ZPL job as rastertolabel writes it: "~DGR:name,total,bytesPerRow," and the
// rows in ZPL's compressed hex (repeat counts G-Y and g-z before a digit, "," the rest of the
// row 0, "!" the rest of the row 1, ":" the row before again); a 1 bit is a printed dot.
Page readZpl(const QString& file, int dpi) {
    Page page;
    page.dpi = dpi;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {{}, dpi, QStringLiteral("cannot open ") + file};
    const QByteArray zpl = f.readAll();
    const qsizetype start = zpl.indexOf("~DG");
    if (start < 0) return {{}, dpi, QStringLiteral("no ~DG graphic")};
    const QList<QByteArray> head = zpl.mid(start + 3, 64).split(',');
    if (head.size() < 4) return {{}, dpi, QStringLiteral("short ~DG header")};
    const int total = head[1].toInt();
    const int bytesPerRow = head[2].toInt();
    if (total <= 0 || bytesPerRow <= 0 || total % bytesPerRow != 0)
        return {{}, dpi, QStringLiteral("bad ~DG sizes")};
    const int rows = total / bytesPerRow;
    qsizetype at = start + 3 + head[0].size() + head[1].size() + head[2].size() + 3;
    QList<QByteArray> image;
    QByteArray row;
    int repeat = 0;
    const int nibbles = bytesPerRow * 2;
    const auto endRow = [&](char fill) {
        row.append(nibbles - row.size(), fill);
        image << row;
        row.clear();
    };
    while (at < zpl.size() && image.size() < rows) {
        const char c = zpl[at++];
        if (c == '\r' || c == '\n') continue;
        if (int r = repeatOf(c)) {
            repeat += r;
            continue;
        }
        if (c == ',') {
            endRow('0');
        } else if (c == '!') {
            endRow('F');
        } else if (c == ':') {
            if (image.isEmpty()) return {{}, dpi, QStringLiteral("':' before any row")};
            image << image.last();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            row.append(std::max(1, repeat), c);
            if (row.size() > nibbles) return {{}, dpi, QStringLiteral("row too long")};
            if (row.size() == nibbles) endRow('0');
        } else {
            break;  // the end of the graphic
        }
        repeat = 0;
    }
    if (image.size() != rows)
        return {{}, dpi, QStringLiteral("%1 rows of %2").arg(image.size()).arg(rows)};
    page.dots = QImage(bytesPerRow * 8, rows, QImage::Format_Grayscale8);
    page.dots.fill(255);
    for (int y = 0; y < rows; ++y) {
        const QByteArray bytes = QByteArray::fromHex(image[y]);
        uchar* line = page.dots.scanLine(y);
        for (int x = 0; x < bytesPerRow * 8; ++x)
            if (bytes[x / 8] & (0x80 >> (x % 8))) line[x] = 0;
    }
    return page;
}

// The first page of a PWG raster file, through CUPS's raster library: 1-bit black or 8-bit grey.
Page readPwg(const QString& file) {
    Page page;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0) return {{}, 0, QStringLiteral("cannot open ") + file};
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    if (!raster || !cupsRasterReadHeader2(raster, &header)) {
        if (raster) cupsRasterClose(raster);
        ::close(fd);
        return {{}, 0, QStringLiteral("no PWG raster page")};
    }
    page.dpi = int(header.HWResolution[0]);
    const int w = int(header.cupsWidth);
    const int h = int(header.cupsHeight);
    page.dots = QImage(w, h, QImage::Format_Grayscale8);
    QByteArray line(int(header.cupsBytesPerLine), '\0');
    for (int y = 0; y < h; ++y) {
        if (cupsRasterReadPixels(raster, reinterpret_cast<unsigned char*>(line.data()),
                                 header.cupsBytesPerLine) != header.cupsBytesPerLine) {
            page.error = QStringLiteral("short raster");
            break;
        }
        uchar* out = page.dots.scanLine(y);
        for (int x = 0; x < w; ++x) {
            if (header.cupsBitsPerPixel == 1) {
                // Black: 1 is a printed dot.
                out[x] = (uchar(line[x / 8]) & (0x80 >> (x % 8))) ? 0 : 255;
            } else {
                const uchar v = uchar(line[x * int(header.cupsBitsPerPixel / 8)]);
                // sGray: 0 is black; black (K): 255 is black.
                out[x] = header.cupsColorSpace == CUPS_CSPACE_K ? uchar(255 - v) : v;
            }
        }
    }
    cupsRasterClose(raster);
    ::close(fd);
    return page;
}

bool dark(const QImage& image, int x, int y) {
    return image.constScanLine(y)[x] < 128;
}

// The dark and light runs along row y between the first and the last dark dot of [from, to);
// grey counts the dots that are neither black nor white.
QList<int> runsAlong(const QImage& image, int y, int from, int to, int& grey) {
    QList<int> runs;
    grey = 0;
    int first = -1;
    int last = -1;
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x) {
        if (dark(image, x, y)) {
            if (first < 0) first = x;
            last = x;
        }
    }
    if (first < 0) return runs;
    bool isDark = true;
    int length = 0;
    for (int x = first; x <= last; ++x) {
        const int g = image.constScanLine(y)[x];
        if (g > 0 && g < 255) ++grey;
        if ((g < 128) == isDark) {
            ++length;
        } else {
            runs << length;
            isDark = !isDark;
            length = 1;
        }
    }
    runs << length;
    return runs;
}

// The box of the dark dots within rect; empty when there are none.
QRect inkWithin(const QImage& image, const QRect& rect) {
    QRect ink;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (dark(image, x, y)) ink |= QRect(x, y, 1, 1);
    return ink;
}

bool busy(const QString& queue) {
    return !tool(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

// The document formats of the queue's last count completed jobs, oldest first.
QStringList formatsOfLastJobs(const QString& queue, int count) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0,
                               CUPS_WHICHJOBS_COMPLETED);
    QList<std::pair<int, QString>> byId;
    for (int i = 0; i < n; ++i) byId << std::pair{jobs[i].id, QString::fromUtf8(jobs[i].format)};
    cupsFreeJobs(n, jobs);
    std::sort(byId.begin(), byId.end());
    QStringList formats;
    for (qsizetype i = std::max<qsizetype>(0, byId.size() - count); i < byId.size(); ++i)
        formats << byId[i].second;
    return formats;
}

// A page's dots as black (below mid grey) or not, as a 1-bit printer prints them.
QImage blackDots(const QImage& grey) {
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) out.scanLine(y)[x] = dark(grey, x, y) ? 0 : 255;
    return out;
}

}  // namespace

class tst_label_printers : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void labelsOnThePrintersOwnDots_data();
    void labelsOnThePrintersOwnDots();
    void driverSizesHavePaperCodes();
    void keptDriverSizeComesBack();
    void unknownPaperPrintsNothing();
    void filterFailureIsReportedWithItsRow();
    void barsOnTheDotsOfAPageWithMargins();
    void printersTellHowTheyTakeLabels();
    void rasterAgreesWithThePdf_data();
    void rasterAgreesWithThePdf();

  private:
    Run run(const QStringList& args) const;
    void writeOutput(const QString& yoshi);
    // The job files of a printer's output folder, oldest first.
    QStringList jobFiles(const QString& dir, const QString& pattern) const;

    QString zplQueue;
    QString zplOut;
    QString ippQueue;
    QString ippOut;
    test::PrinterOptionsAside printerOptions;  // the user's own kept printer choices
    std::unique_ptr<test::TempConfigHome> home;
};

void tst_label_printers::initTestCase() {
    zplQueue = qEnvironmentVariable("PELLIX_TEST_ZPL_QUEUE");
    zplOut = qEnvironmentVariable("PELLIX_TEST_ZPL_OUT");
    ippQueue = qEnvironmentVariable("PELLIX_TEST_IPP_QUEUE");
    ippOut = qEnvironmentVariable("PELLIX_TEST_IPP_OUT");
    if (zplQueue.isEmpty() || zplOut.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but PELLIX_TEST_ZPL_QUEUE names no queue");
        QSKIP("PELLIX_TEST_ZPL_QUEUE names no queue");
    }
    for (const char* t : {"lpstat", "lpadmin", "zbarimg"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty(), t);
}

void tst_label_printers::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    home->useWorkbook(QStringLiteral("rows5.xls"), QStringLiteral("sheet1"));
    QVERIFY(home->setLabelOrigin(kX, kY));
}

void tst_label_printers::cleanup() {
    home.reset();
}

Run tst_label_printers::run(const QStringList& args) const {
    return test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), args, 180000);
}

void tst_label_printers::writeOutput(const QString& yoshi) {
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", yoshi, "0"}));
}

QStringList tst_label_printers::jobFiles(const QString& dir, const QString& pattern) const {
    QStringList files;
    for (const QFileInfo& f :
         QDir(dir).entryInfoList({pattern}, QDir::Files, QDir::Time | QDir::Reversed))
        files << f.absoluteFilePath();
    return files;
}

void tst_label_printers::labelsOnThePrintersOwnDots_data() {
    QTest::addColumn<bool>("ipp");
    QTest::addColumn<bool>("custom");  // the stock as a user-defined size, else the driver's
    QTest::newRow("ZPL 203 dpi, custom 50 x 30 mm") << false << true;
    QTest::newRow("IPP Everywhere 300 dpi, custom 50 x 30 mm") << true << true;
    QTest::newRow("IPP Everywhere 300 dpi, driver's 50 x 30 mm") << true << false;
}

void tst_label_printers::labelsOnThePrintersOwnDots() {
    QFETCH(bool, ipp);
    QFETCH(bool, custom);
    if (ipp && ippQueue.isEmpty()) QSKIP("no IPP printer (cups-ipp-utils)");
    const QString queue = ipp ? ippQueue : zplQueue;
    const QString outDir = ipp ? ippOut : zplOut;
    const QString pattern = ipp ? QStringLiteral("*.pwg") : QStringLiteral("job-*.zpl");
    const int dpi = ipp ? 300 : 203;

    // The printer as the run will have it, for the paper code and the places of the texts.
    platform::QtPrinterSystem printers;
    const qsizetype index = printers.installedPrinters().indexOf(queue);
    QVERIFY(index >= 0);
    QVERIFY(printers.bind(int(index)));
    QStringList args{QStringLiteral("all"), QStringLiteral("--printer"), queue};
    if (custom) {
        writeOutput(QStringLiteral("256"));
        args << QStringLiteral("--paper") << QStringLiteral("50x30");
        QVERIFY(printers.setWidth(kLabelWidthMm * platform::kTwipsPerMm));
        QVERIFY(printers.setHeight(kLabelHeightMm * platform::kTwipsPerMm));
    } else {
        int code = 0;
        for (const platform::Paper& p : printers.papers())
            if (p.code > platform::kUserDefinedPaper && p.twips &&
                qAbs(p.twips->width() / platform::kTwipsPerMm - kLabelWidthMm) < 0.1 &&
                qAbs(p.twips->height() / platform::kTwipsPerMm - kLabelHeightMm) < 0.1)
                code = p.code;
        QVERIFY2(code > platform::kUserDefinedPaper,
                 "the driver's 50 x 30 mm has a code of 257 up");
        writeOutput(QString::number(code));
        QVERIFY(printers.set(platform::PrinterProperty::PaperSize, code));
    }

    const Run rows = run({QStringLiteral("rows")});
    QCOMPARE(rows.out.size(), kRows);

    // The same labels as the renderer draws them: through "Pellix PDF" on the same stock, each
    // rasterised by poppler at the printer's resolution.
    QTemporaryDir pdfDir;
    if (!custom) writeOutput(QStringLiteral("256"));
    qputenv(platform::kPdfDirVariable, pdfDir.path().toUtf8());
    const Run reference =
        run({QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName,
             QStringLiteral("--paper"), QStringLiteral("50x30")});
    qunsetenv(platform::kPdfDirVariable);
    QVERIFY2(reference.exitCode == 0, qPrintable(reference.err));
    if (!custom)
        writeOutput(
            QString::number(printers.get(platform::PrinterProperty::PaperSize).value_or(0)));
    const QStringList referencePdfs =
        QDir(pdfDir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QCOMPARE(referencePdfs.size(), kRows);

    const QStringList before = jobFiles(outDir, pattern);
    const Run r = run(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out.size(), kRows);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(queue), 60000);
    QStringList added = jobFiles(outDir, pattern);
    added.removeIf([&](const QString& f) { return before.contains(f); });
    QCOMPARE(added.size(), kRows);
    // Each label went as raster on the printer's dots, which the driver's filter took as it is.
    const QString raster =
        ipp ? QStringLiteral("image/pwg-raster") : QStringLiteral("application/vnd.cups-raster");
    QCOMPARE(formatsOfLastJobs(queue, kRows), QStringList(kRows, raster));

    // Where the renderer puts the item name and the price, measured as it measures them.
    printing::QPainterSurface surface{printers};
    const QFont base = printing::labelBaseFont();
    const auto dots = [dpi](double mm) { return mm / 25.4 * dpi; };
    const auto boxAt = [&](const QString& text, double x, double y, double points, bool bold,
                           bool italic) {
        surface.ScaleMode(6);
        surface.Font(base.family(), points, bold, italic);
        surface.CurrentX(x);
        surface.CurrentY(y);
        const QRectF mm = surface.TextBox(text);
        return QRectF(dots(mm.left()), dots(mm.top()), dots(mm.width()), dots(mm.height()));
    };
    const int moduleDots = platform::kMinModuleDots + (ipp ? 1 : 0);  // 2 at 203, 3 at 300

    QTemporaryDir scratch;
    int decoded = 0;
    QStringList undecoded;
    for (int i = 0; i < kRows; ++i) {
        const QStringList record = rows.out[i].split(u'\t');
        const Page page = ipp ? readPwg(added[i]) : readZpl(added[i], dpi);
        QVERIFY2(page.error.isEmpty() && !page.dots.isNull(), qPrintable(page.error));
        QCOMPARE(page.dpi, dpi);
        // The page: 50 x 30 mm within one dot.
        QVERIFY2(qAbs(page.dots.width() - dots(kLabelWidthMm)) <= 1 &&
                     qAbs(page.dots.height() - dots(kLabelHeightMm)) <= 1,
                 qPrintable(QStringLiteral("job %1: %2 x %3 dots")
                                .arg(i + 1)
                                .arg(page.dots.width())
                                .arg(page.dots.height())));

        // The barcode decodes to the row's value from the printer's own dots.
        const QString png = scratch.filePath(QStringLiteral("label%1.png").arg(i + 1));
        QVERIFY(page.dots.save(png));
        const QString read = tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png}).trimmed();
        if (read == QStringLiteral("EAN-13:") + record[0])
            ++decoded;
        else
            undecoded << QStringLiteral("job %1: \"%2\"").arg(i + 1).arg(read);

        // Across the bars: every bar and gap whole modules of whole dots, 95 in all, no grey.
        QList<int> barRows;
        int grey = 0;
        for (int y = int(dots(kY + 14)); y < int(dots(kY + 21)) && y < page.dots.height(); ++y)
            if (runsAlong(page.dots, y, 0, page.dots.width(), grey).size() == 59) barRows << y;
        QVERIFY2(!barRows.isEmpty(), qPrintable(png));
        const QList<int> runs =
            runsAlong(page.dots, barRows[barRows.size() / 2], 0, page.dots.width(), grey);
        int modules = 0;
        QStringList lengths;
        bool whole = true;
        for (int length : runs) {
            whole = whole && length % moduleDots == 0;
            modules += length / moduleDots;
            lengths << QString::number(length);
        }
        QCOMPARE(grey, 0);
        QVERIFY2(whole && modules == 95, qPrintable(QStringLiteral("job %1: runs %2, modules of %3")
                                                        .arg(i + 1)
                                                        .arg(lengths.join(u' '))
                                                        .arg(moduleDots)));

        // The item name and the price where the renderer puts them, within 2 dots: their ink
        // beside the same label rasterised from the renderer's own PDF.
        const QString refPng = scratch.filePath(QStringLiteral("reference%1").arg(i + 1));
        tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
              QStringLiteral("-png"), QStringLiteral("-singlefile"),
              pdfDir.filePath(referencePdfs[i]), refPng});
        const QImage ref =
            QImage(refPng + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!ref.isNull());
        const QString price =
            *printing::Module1::formatPrice(record[3], platform::regionalLocale());
        const struct {
            QString what;
            QRect window;
        } texts[] = {
            {QStringLiteral("price"),
             boxAt(price, kX + 13, kY + 9.7, 11, true, true).toAlignedRect().adjusted(0, 8, 4, 0)},
            // The item name's left part: the barcode value's line may touch its right.
            {QStringLiteral("item name"), boxAt(record[1], kX + 3, kY + 4, 7, true, false)
                                              .toAlignedRect()
                                              .adjusted(-6, 0, 0, 0)}};
        for (const auto& t : texts) {
            QRect window = t.window;
            if (t.what == QLatin1String("item name")) window.setWidth(int(dots(2)));
            const QRect ink = inkWithin(page.dots, window);
            const QRect want = inkWithin(ref, window);
            const bool whole = t.what == QLatin1String("price");
            const bool placed = !ink.isEmpty() && !want.isEmpty() &&
                                qAbs(ink.left() - want.left()) <= 2 &&
                                (!whole || (qAbs(ink.right() - want.right()) <= 2 &&
                                            qAbs(ink.bottom() - want.bottom()) <= 2));
            QVERIFY2(placed, qPrintable(QStringLiteral("job %1: %2 drawn at %3,%4 %5x%6, printed "
                                                       "at %7,%8 %9x%10")
                                            .arg(i + 1)
                                            .arg(t.what)
                                            .arg(want.left())
                                            .arg(want.top())
                                            .arg(want.width())
                                            .arg(want.height())
                                            .arg(ink.left())
                                            .arg(ink.top())
                                            .arg(ink.width())
                                            .arg(ink.height())));
        }

        // The header rule: 3 dots thick, where nothing else prints near the label's right edge.
        const int column = int(dots(kLabelWidthMm - 3));
        QList<int> dark;
        int length = 0;
        for (int y = 0; y < int(dots(kY + 8)); ++y) {
            if (::dark(page.dots, column, y)) {
                ++length;
            } else if (length) {
                dark << length;
                length = 0;
            }
        }
        QCOMPARE(dark, QList<int>{3});
    }
    // The barcode decodes to the row's value from the printer's own dots.
    QVERIFY2(decoded == kRows, qPrintable(undecoded.join(QStringLiteral(", "))));
}

void tst_label_printers::driverSizesHavePaperCodes() {
    platform::QtPrinterSystem printers;
    const qsizetype index = printers.installedPrinters().indexOf(zplQueue);
    QVERIFY(index >= 0);
    const QList<int> codes = printers.acceptedPaperCodes(int(index));
    // A4 and A5 keep their Windows codes; the driver's own sizes follow from 257 in its order
    // (A5 long edge, then 1.25 x 0.25 in, 1.25 x 2.25 in, ...); 256 for its custom sizes.
    QVERIFY(codes.contains(9) && codes.contains(11) && codes.contains(256));
    QVERIFY(printers.bind(int(index)));
    const auto sizeOf = [&](int code) {
        if (!printers.set(platform::PrinterProperty::PaperSize, code)) return QSize();
        return QSize(qRound(*printers.width() / platform::kTwipsPerMm * 100),
                     qRound(*printers.height() / platform::kTwipsPerMm * 100));
    };
    QCOMPARE(sizeOf(257), QSize(20990, 14817));
    QCOMPARE(sizeOf(258), QSize(3175, 635));
    QCOMPARE(sizeOf(259), QSize(3175, 5715));
    // Form7's line of a driver size: "258\t32 x 6".
    for (const platform::Paper& p : printers.papers())
        if (p.code == 258)
            QCOMPARE(QSize(qRound(p.twips->width() / platform::kTwipsPerMm),
                           qRound(p.twips->height() / platform::kTwipsPerMm)),
                     QSize(32, 6));
    // The print set-up window names the driver's sizes by their size.
    platform::PrintSetupWindow window;
    window.printers->setCurrentText(zplQueue);
    const int at = window.paper->findData(258);
    QVERIFY(at >= 0);
    QCOMPARE(window.paper->itemText(at), QStringLiteral("31.75 x 6.35 mm"));
    // Chosen, it shows its size in the (disabled) width and height.
    window.paper->setCurrentIndex(at);
    QVERIFY(!window.paperWidth->isEnabled());
    QVERIFY2(qAbs(window.paperWidth->value() - 31.75) < 0.06 &&
                 qAbs(window.paperHeight->value() - 6.35) < 0.06,
             qPrintable(QStringLiteral("%1 x %2")
                            .arg(window.paperWidth->value())
                            .arg(window.paperHeight->value())));
}

// A driver's own size kept as the printer's paper is that size again when the program starts
// anew, also one whose media name has the custom form (2 x 1 in: custom_2x1in_2x1in).
void tst_label_printers::keptDriverSizeComesBack() {
    const QString folder = home->settingsDir();
    QVERIFY(QDir().mkpath(folder));
    int code = 0;
    {
        platform::QtPrinterSystem printers(folder);
        const qsizetype index = printers.installedPrinters().indexOf(zplQueue);
        QVERIFY(index >= 0);
        QVERIFY(printers.bind(int(index)));
        for (const platform::Paper& p : printers.papers())
            if (p.code > platform::kUserDefinedPaper && p.twips &&
                qRound(p.twips->width() / platform::kTwipsPerMm * 10) == 508 &&
                qRound(p.twips->height() / platform::kTwipsPerMm * 10) == 254)
                code = p.code;
        QVERIFY(code > platform::kUserDefinedPaper);
        QVERIFY(printers.set(platform::PrinterProperty::PaperSize, code));
        QVERIFY(printers.keepChoice());
    }
    platform::QtPrinterSystem again(folder);
    QCOMPARE(again.deviceName(), std::optional<QString>(zplQueue));
    QCOMPARE(again.get(platform::PrinterProperty::PaperSize), std::optional<int>(code));
}

void tst_label_printers::unknownPaperPrintsNothing() {
    // The stored paper is user-defined, but no size was given: nothing is sent, and the run
    // says why.
    writeOutput(QStringLiteral("256"));
    const QStringList before = jobFiles(zplOut, QStringLiteral("job-*"));
    const Run r = run({QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("--printer"), zplQueue});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(u"ユーザー定義サイズ"), qPrintable(r.err));
    QVERIFY(!r.err.contains(u"印刷終了"));
    QVERIFY(!busy(zplQueue));
    QCOMPARE(jobFiles(zplOut, QStringLiteral("job-*")), before);

    // A size beyond what the driver takes (8 x 50 in at most) is refused before any job.
    const Run huge = run({QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("2"),
                          QStringLiteral("--printer"), zplQueue, QStringLiteral("--paper"),
                          QStringLiteral("300x30")});
    QVERIFY(huge.exitCode != 0);
    QVERIFY2(huge.err.contains(u"300.0 x 30.0 mm の用紙に印刷できません"), qPrintable(huge.err));
    QCOMPARE(jobFiles(zplOut, QStringLiteral("job-*")), before);
}

void tst_label_printers::filterFailureIsReportedWithItsRow() {
    // CUPS takes the jobs, and the queue's device then fails on each: its folder is gone.
    const QString dir = qEnvironmentVariable("PELLIX_CUPS_DIR");
    QVERIFY(!dir.isEmpty());
    const QString queue = QStringLiteral("PellixBroken");
    QVERIFY(QProcess::execute(
                QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                 QStringLiteral("pellixpdf:") + dir + QStringLiteral("/out/no-such-folder"),
                 QStringLiteral("-P"), dir + QStringLiteral("/ppd/PellixPDF300.ppd"),
                 QStringLiteral("-o"), QStringLiteral("printer-error-policy=abort-job")}) == 0);
    const Run r = run({QStringLiteral("range"), QStringLiteral("2"), QStringLiteral("3"),
                       QStringLiteral("--printer"), queue});
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    QVERIFY2(r.exitCode != 0, qPrintable(r.err));
    // Both labels were taken, neither printed: each named with its row and CUPS's reason.
    QVERIFY2(r.err.contains(u"2枚のラベルがプリンターで印刷されませんでした") &&
                 r.err.contains(u"印刷したラベル: 0枚") && r.err.contains(u"2行目: ") &&
                 r.err.contains(u"3行目: ") && r.err.contains(u"CUPS の理由: ") &&
                 !r.err.contains(u"印刷終了"),
             qPrintable(r.err));
}

// A page with margins: the painter's origin is the printable area's corner, at whole pixels of
// the document, and the bars still lie on the printer's dots. Rasterised as CUPS's filters do
// (Ghostscript at the queue's 203 dpi), every bar and gap is whole modules of 2 dots.
void tst_label_printers::barsOnTheDotsOfAPageWithMargins() {
    const QString queue = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203");
    const QString outDir = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT_203");
    QVERIFY(!queue.isEmpty() && !outDir.isEmpty());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty());
    writeOutput(QStringLiteral("9"));
    const QStringList before = jobFiles(outDir, QStringLiteral("job-*.pdf"));
    const Run r = run({QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("1"),
                       QStringLiteral("--printer"), queue});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QStringList added;
    QTRY_VERIFY_WITH_TIMEOUT(
        (added = jobFiles(outDir, QStringLiteral("job-*.pdf")), added.size() > before.size()),
        60000);
    QTemporaryDir scratch;
    const QString pbm = scratch.filePath(QStringLiteral("label.pbm"));
    tool(QStringLiteral("gs"),
         {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
          QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pbmraw"), QStringLiteral("-r203"),
          QStringLiteral("-sOutputFile=") + pbm, added.last()});
    const QImage page = QImage(pbm).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY2(!page.isNull(), qPrintable(pbm));
    int grey = 0;
    QList<int> runs;
    for (int y = 0; y < page.height() && runs.size() != 59; ++y)
        runs = runsAlong(page, y, 0, page.width(), grey);
    QCOMPARE(runs.size(), 59);
    int modules = 0;
    QStringList lengths;
    for (int length : runs) {
        modules += length % 2 == 0 ? length / 2 : 1000;
        lengths << QString::number(length);
    }
    QVERIFY2(modules == 95, qPrintable(lengths.join(u' ')));
}

// pellix-print printers names how each queue takes its labels: raster for the label printers,
// PDF for the queues whose driver takes PDF, and "Pellix PDF".
void tst_label_printers::printersTellHowTheyTakeLabels() {
    const Run r = run({QStringLiteral("printers")});
    QCOMPARE(r.exitCode, 0);
    QHash<QString, QString> ways;
    for (const QString& line : r.out) {
        const QStringList fields = line.split(u'\t');
        ways.insert(fields.first().mid(2), fields.last());
    }
    QCOMPARE(ways.value(zplQueue), QStringLiteral("ラスター (CUPS)"));
    if (!ippQueue.isEmpty()) QCOMPARE(ways.value(ippQueue), QStringLiteral("ラスター (PWG)"));
    QCOMPARE(ways.value(qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203")), QStringLiteral("PDF"));
    QCOMPARE(ways.value(platform::kPdfPrinterName), QStringLiteral("PDF"));
}

void tst_label_printers::rasterAgreesWithThePdf_data() {
    QTest::addColumn<int>("dpi");
    QTest::newRow("203 dpi: ZPL printer") << 203;
    QTest::newRow("300 dpi: IPP Everywhere printer") << 300;
}

// The raster a label printer receives is the label's PDF rasterised at the printer's resolution:
// the same label printed to "Pellix PDF" at that resolution on the same stock, rasterised by
// poppler, agrees dot for dot inside the label in its bars and its rule; its text, whose glyphs
// another rasteriser fills from the same outlines, differs only in a few dots along their edges.
void tst_label_printers::rasterAgreesWithThePdf() {
    QFETCH(int, dpi);
    const bool ipp = dpi == 300;
    if (ipp && ippQueue.isEmpty()) QSKIP("no IPP printer (cups-ipp-utils)");
    const QString queue = ipp ? ippQueue : zplQueue;
    const QString outDir = ipp ? ippOut : zplOut;
    const QString pattern = ipp ? QStringLiteral("*.pwg") : QStringLiteral("job-*.zpl");

    // "Pellix PDF" at the printer's resolution, kept as its choice for pellix-print.
    QVERIFY(QDir().mkpath(home->settingsDir()));
    {
        platform::QtPrinterSystem printers(home->settingsDir());
        QVERIFY(
            printers.bind(int(printers.installedPrinters().indexOf(platform::kPdfPrinterName))));
        QVERIFY(printers.set(platform::PrinterProperty::PrintQuality, dpi));
        QVERIFY(printers.keepChoice());
    }
    writeOutput(QStringLiteral("256"));
    const QStringList args{QStringLiteral("range"), QStringLiteral("1"),
                           QStringLiteral("1"),     QStringLiteral("--paper"),
                           QStringLiteral("50x30"), QStringLiteral("--printer")};
    QTemporaryDir pdfDir;
    qputenv(platform::kPdfDirVariable, pdfDir.path().toUtf8());
    const Run onPdf = run(args + QStringList{platform::kPdfPrinterName});
    qunsetenv(platform::kPdfDirVariable);
    QVERIFY2(onPdf.exitCode == 0, qPrintable(onPdf.err));
    const QStringList pdf =
        QDir(pdfDir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QCOMPARE(pdf.size(), 1);

    const QStringList before = jobFiles(outDir, pattern);
    const Run onPrinter = run(args + QStringList{queue});
    QVERIFY2(onPrinter.exitCode == 0, qPrintable(onPrinter.err));
    QTRY_VERIFY_WITH_TIMEOUT(!busy(queue), 60000);
    QStringList raster = jobFiles(outDir, pattern);
    raster.removeIf([&](const QString& f) { return before.contains(f); });
    QCOMPARE(raster.size(), 1);

    const Page page = ipp ? readPwg(raster.first()) : readZpl(raster.first(), dpi);
    QVERIFY2(page.error.isEmpty() && !page.dots.isNull(), qPrintable(page.error));
    QTemporaryDir scratch;
    const QString refPng = scratch.filePath(QStringLiteral("reference"));
    tool(QStringLiteral("pdftoppm"),
         {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
          QStringLiteral("-png"), QStringLiteral("-singlefile"), pdfDir.filePath(pdf.first()),
          refPng});
    const QImage ref = blackDots(
        QImage(refPng + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8));
    QVERIFY(!ref.isNull());
    const QImage dots = blackDots(page.dots);
    {
        QImage d(dots.size(), QImage::Format_RGB32);
        for (int y = 0; y < std::min(dots.height(), ref.height()); ++y)
            for (int x = 0; x < std::min(dots.width(), ref.width()); ++x) {
                const bool a = dark(dots, x, y), b = dark(ref, x, y);
                d.setPixel(x, y,
                           a && b ? 0xff000000
                           : a    ? 0xffff0000
                           : b    ? 0xff0000ff
                                  : 0xffffffff);
            }
    }

    // Inside the label: short of its right and bottom edges by a dot, the stock's last part-dot.
    const auto at = [dpi](double mm) { return int(mm / 25.4 * dpi); };
    const QRect label(0, 0, std::min({dots.width(), ref.width(), at(kLabelWidthMm)}) - 1,
                      std::min({dots.height(), ref.height(), at(kLabelHeightMm)}) - 1);
    // The bars: the rows across every bar, from the first bar to the last; the rule: its rows.
    QRect bars;
    int grey = 0;
    for (int y = 0; y < label.height(); ++y)
        if (runsAlong(ref, y, 0, label.width(), grey).size() == 59)
            bars |= inkWithin(ref, QRect(0, y, label.width(), 1));
    QVERIFY(!bars.isEmpty());
    QRect rule;
    for (int y = 0; y < at(kY + 8); ++y)
        if (dark(ref, label.right() - at(3), y)) rule |= QRect(0, y, label.width(), 1);
    QCOMPARE(rule.height(), 3);

    int barsDiffer = 0;
    int ruleDiffer = 0;
    int textDiffer = 0;
    int textFar = 0;  // of them, dots with no dot of the same ink next to them in the other
    int textInk = 0;
    const auto near = [&](const QImage& image, int x, int y, bool ink) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.rect().contains(x + dx, y + dy) && dark(image, x + dx, y + dy) == ink)
                    return true;
        return false;
    };
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) {
            const bool differ = dark(dots, x, y) != dark(ref, x, y);
            if (bars.contains(x, y)) {
                barsDiffer += differ;
            } else if (rule.contains(x, y)) {
                ruleDiffer += differ;
            } else {
                textDiffer += differ;
                textFar += differ && !near(ref, x, y, dark(dots, x, y));
                textInk += dark(ref, x, y);
            }
        }
    qInfo(
        "%d dpi: bars %dx%d dots, %d differ; rule %d rows, %d differ; text %d dots of ink in "
        "the PDF, %d differ (%.1f %%), %d of them more than a dot from the same ink",
        dpi, bars.width(), bars.height(), barsDiffer, rule.height(), ruleDiffer, textInk,
        textDiffer, 100.0 * textDiffer / std::max(1, textInk), textFar);
    QCOMPARE(barsDiffer, 0);
    QCOMPARE(ruleDiffer, 0);
    // The texts: the same glyphs in the same places. The faces have no bold or italic of their
    // own: the PDF strikes a bold glyph twice, half a line apart, and slants an italic one by
    // 0.3, where the raster's font engine thickens the outline and slants it by about 0.21. So
    // the bold and italic glyphs differ along their edges, the tops of italic ones by up to
    // three dots; at most one text dot in forty lies more than a dot from the same ink.
    QVERIFY(textInk > 0);
    QVERIFY2(textFar <= textInk / 40,
             qPrintable(QStringLiteral("%1 of %2 text dots far").arg(textFar).arg(textInk)));
}

QTEST_MAIN(tst_label_printers)
#include "tst_label_printers.moc"
