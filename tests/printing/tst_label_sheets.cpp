// Labels laid on A4 label sheets through the real printer services, checked on the printed pages
// with poppler and zbar as a reader of the sheet would see them.
#include "datasource/RecordSource.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/LabelPreview.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "printing/SheetLayout.h"
#include "printing/SheetPlacement.h"
#include "settings/SettingsFile.h"
#include "support/QuietHost.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace pellix;

namespace {

constexpr double kDpi = 300;

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

double px(double mm) {
    return mm / 25.4 * kDpi;
}

bool ink(QRgb pixel) {
    return qGray(pixel) < 128;
}

// The first page of a PDF at 300 dpi.
QImage raster(const QString& pdf, const QString& png) {
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, png});
    return QImage(png + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// What zbar reads in a part of the page.
QString decoded(const QImage& page, const QRect& part, const QString& png) {
    QImage crop(part.size() + QSize(40, 40), QImage::Format_RGB32);
    crop.fill(Qt::white);
    QPainter(&crop).drawImage(QPoint(20, 20), page.copy(part));
    crop.save(png);
    return run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png}).trimmed();
}

// The left edge of the ink in a part of the page, in pixels; -1 without ink.
int leftInk(const QImage& page, const QRect& part) {
    for (int x = part.left(); x <= part.right(); ++x)
        for (int y = part.top(); y <= part.bottom(); ++y)
            if (ink(page.pixel(x, y))) return x;
    return -1;
}

// The cell of a sheet in the pixels of its page at 300 dpi.
QRect cellPixels(const printing::SheetLayout& sheet, int position) {
    const QRectF c = sheet.cell(position);
    return QRectF(px(c.left()), px(c.top()), px(c.width()), px(c.height())).toAlignedRect();
}

// The same without the pixels its edge passes through, which the neighbouring cell may ink.
QRect insideCell(const printing::SheetLayout& sheet, int position) {
    return cellPixels(sheet, position).adjusted(2, 2, -2, -2);
}

// A 12-digit number of its own for every label; the barcode adds the check digit.
QList<printing::StoredLabel> labels(int count) {
    QList<printing::StoredLabel> out;
    for (int i = 1; i <= count; ++i)
        out << printing::StoredLabel{
            i, printing::recordLabel(datasource::Record::ofRow(
                   {QStringLiteral("4900000001%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("りんご%1").arg(i), QStringLiteral("青森県産"),
                    QStringLiteral("150")}))};
    return out;
}

}  // namespace

class tst_label_sheets : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shippedSheetsLieOnA4();
    void labelsFillTheSheetFromTheStart();
    void everyLabelStaysInItsCell_data();
    void everyLabelStaysInItsCell();
    void previewIsWhatPrints();
    void cancelLeavesTheCellBlank();
    void rowCheckMeasuresTheCell_data();
    void rowCheckMeasuresTheCell();
    void noSheetPrintsOneLabelADocument();
    void sheetsReachACupsQueue();
    void sheetRefusedWhereNoA4();

  private:
    // Prints the labels as a run does, on the sheet from start when one is given; answers the
    // files written.
    QStringList print(const QList<printing::StoredLabel>& labels, printing::SheetChoice* sheet,
                      const std::array<QString, 3>& positions,
                      const std::function<void(printing::RunControl&)>& service = {});
    QString labelsDir() const { return out->path() + QStringLiteral("/labels"); }

    test::PrinterOptionsAside printerOptions;  // the user's own kept printer choices
    std::unique_ptr<QTemporaryDir> out;
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<platform::QtPrinterSystem> printers;
    test::QuietHost host;
};

void tst_label_sheets::initTestCase() {
    for (const char* tool : {"pdftoppm", "zbarimg"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void tst_label_sheets::init() {
    out = std::make_unique<QTemporaryDir>();
    qputenv(platform::kPdfDirVariable, labelsDir().toUtf8());
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    printers = std::make_unique<platform::QtPrinterSystem>();
    QVERIFY(printers->bind(int(printers->installedPrinters().indexOf(platform::kPdfPrinterName))));
    host.shown.clear();
}

void tst_label_sheets::cleanup() {
    printers.reset();
    home.reset();
    out.reset();
    qunsetenv(platform::kPdfDirVariable);
}

QStringList tst_label_sheets::print(const QList<printing::StoredLabel>& labels,
                                    printing::SheetChoice* sheet,
                                    const std::array<QString, 3>& positions,
                                    const std::function<void(printing::RunControl&)>& service) {
    printing::RunControl control;
    control.service = nullptr;
    if (service) control.service = [&control, &service] { service(control); };
    printing::QPainterSurface surface(*printers);
    printing::FixedTitles titles({QStringLiteral("ペリックス商店"), QStringLiteral("税込価格")});
    printing::RunContext context{
        *printers, surface, control, home->settingsDir(), {titles, positions}};
    context.sheet = sheet;
    const printing::RunOutcome outcome = printing::runLabels(host, context, labels);
    if (outcome.end != printing::RunEnd::Exhausted) qWarning() << host.shown;
    QStringList files;
    for (const QString& f :
         QDir(labelsDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << labelsDir() + u'/' + f;
    return files;
}

void tst_label_sheets::shippedSheetsLieOnA4() {
    QStringList names;
    for (const printing::SheetLayout& sheet : printing::shippedSheets()) {
        QVERIFY2(sheet.fits(), qPrintable(sheet.name));
        names << sheet.name;
        QCOMPARE(printing::findSheet(sheet.name, {})->name, sheet.name);
    }
    QVERIFY(names.contains(QStringLiteral("A4 24面 3×8 (70.0×33.9 mm)")));
    QCOMPARE(printing::findSheet(QStringLiteral("44"), {})->labels(), 44);
    QCOMPARE(printing::findSheet(QStringLiteral("5x13"), {})->labels(), 65);
    QVERIFY(!printing::findSheet(QStringLiteral("25"), {}));
}

// A 3 x 8 sheet from position 5: rows 1 to 20 fill positions 5 to 24 of the first sheet, rows 21
// and 22 positions 1 and 2 of the second; each label's barcode reads in its own cell and the
// label's left edge (its rule) lies where the cell and the adjustments put it.
void tst_label_sheets::labelsFillTheSheetFromTheStart() {
    printing::SheetChoice choice{*printing::findSheet(QStringLiteral("3x8"), {}), 5, 1};
    const double across = 2;
    const double down = 1;
    const QList<printing::StoredLabel> rows = labels(22);
    const QStringList files =
        print(rows, &choice, {QString::number(across), QString::number(down), QStringLiteral("0")});
    QCOMPARE(files.size(), 2);
    QCOMPARE(choice.next, 3);

    QList<QImage> pages;
    for (int i = 0; i < files.size(); ++i)
        pages << raster(files[i], out->path() + QStringLiteral("/sheet%1").arg(i + 1));
    for (const QImage& page : pages) {
        QVERIFY(qAbs(page.width() - px(210)) <= 2);
        QVERIFY(qAbs(page.height() - px(297)) <= 2);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const int slot = 4 + i;  // position 5 is the first
        const int sheet = slot / 24;
        const int position = slot % 24 + 1;
        const QRect cell = cellPixels(choice.sheet, position);
        const QString read = decoded(pages[sheet], cell, out->path() + QStringLiteral("/cell.png"));
        QCOMPARE(read,
                 QStringLiteral("EAN-13:") + QString::fromLatin1(rows[i].data.picture->digits));
        const int left = leftInk(pages[sheet], insideCell(choice.sheet, position));
        const double expected = px(choice.sheet.cell(position).left() + across);
        QVERIFY2(qAbs(left - expected) <= px(0.3),
                 qPrintable(QStringLiteral("row %1: left edge at %2 px, expected %3 px")
                                .arg(i + 1)
                                .arg(left)
                                .arg(expected)));
    }
    // The cells before the start and after the last label are blank.
    for (int position : {1, 2, 3, 4})
        QCOMPARE(leftInk(pages[0], insideCell(choice.sheet, position)), -1);
    for (int position = 3; position <= 24; ++position)
        QCOMPARE(leftInk(pages[1], insideCell(choice.sheet, position)), -1);
}

void tst_label_sheets::everyLabelStaysInItsCell_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < printing::shippedSheets().size(); ++i)
        QTest::newRow(qPrintable(printing::shippedSheets()[i].name)) << i;
}

// A full sheet: every cell holds its label and no ink lies outside the cells, at the largest
// text size and the position adjustments that push the label furthest.
void tst_label_sheets::everyLabelStaysInItsCell() {
    QFETCH(int, index);
    printing::SheetChoice choice{printing::shippedSheets()[index], 1, 1};
    const int count = choice.sheet.labels();
    const QStringList files = print(
        labels(count), &choice, {QStringLiteral("20"), QStringLiteral("-3"), QStringLiteral("20")});
    QCOMPARE(files.size(), 1);
    QCOMPARE(choice.next, 1);
    const QImage page = raster(files[0], out->path() + QStringLiteral("/full"));
    QImage cells(page.size(), QImage::Format_RGB32);
    cells.fill(Qt::white);
    {
        QPainter p(&cells);
        for (int position = 1; position <= count; ++position) {
            // A pixel the cell's edge passes through may take ink.
            p.fillRect(cellPixels(choice.sheet, position).adjusted(-1, -1, 1, 1), Qt::black);
            QVERIFY2(leftInk(page, cellPixels(choice.sheet, position)) >= 0,
                     qPrintable(QStringLiteral("position %1 blank").arg(position)));
        }
    }
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (ink(page.pixel(x, y)) && !ink(cells.pixel(x, y)))
                QFAIL(qPrintable(QStringLiteral("ink outside the cells at %1, %2 mm")
                                     .arg(x / kDpi * 25.4)
                                     .arg(y / kDpi * 25.4)));
}

// The sheet's preview at 300 dpi and the printed sheet rasterised at 300 dpi agree: at most 1 %
// of the pixels around the ink are ink in one and have none within two pixels in the other.
void tst_label_sheets::previewIsWhatPrints() {
    printing::SheetChoice choice{*printing::findSheet(QStringLiteral("21"), {}), 3, 1};
    const std::array<QString, 3> positions{QStringLiteral("2"), QStringLiteral("1"),
                                           QStringLiteral("0")};
    const QList<printing::StoredLabel> rows = labels(10);
    const QStringList files = print(rows, &choice, positions);
    QCOMPARE(files.size(), 1);
    const QImage printed = raster(files[0], out->path() + QStringLiteral("/printed"));

    QList<printing::SheetLabel> laid;
    for (int i = 0; i < rows.size(); ++i)
        laid << printing::SheetLabel{
            3 + i, printing::laidOut(rows[i].data,
                                     {QStringLiteral("ペリックス商店"), QStringLiteral("税込価格")},
                                     positions, printing::labelBaseFont())};
    const QImage preview = printing::previewSheet(choice.sheet, laid, *printers, kDpi);
    QVERIFY(qAbs(preview.width() - printed.width()) <= 2);
    QVERIFY(qAbs(preview.height() - printed.height()) <= 2);

    const auto inkNear = [](const QImage& image, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (image.valid(x + dx, y + dy) && ink(image.pixel(x + dx, y + dy))) return true;
        return false;
    };
    QRect box;
    const int w = std::min(preview.width(), printed.width());
    const int h = std::min(preview.height(), printed.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(preview.pixel(x, y)) || ink(printed.pixel(x, y))) box |= QRect(x, y, 1, 1);
    QVERIFY(!box.isEmpty());
    qint64 differing = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool a = ink(preview.pixel(x, y));
            if (a != ink(printed.pixel(x, y)))
                differing += a ? !inkNear(printed, x, y) : !inkNear(preview, x, y);
        }
    const double share = double(differing) / (qint64(box.width()) * box.height());
    if (share > 0.01) {
        preview.save(out->path() + QStringLiteral("/preview.png"));
        out->setAutoRemove(false);
    }
    QVERIFY2(share <= 0.01, qPrintable(QStringLiteral("%1 pixels differ (%2 %) in %3")
                                           .arg(differing)
                                           .arg(share * 100)
                                           .arg(out->path())));
}

// A cancel during the third label discards it: the sheet comes out with the two labels before it,
// the third cell blank, and the next run starts there.
void tst_label_sheets::cancelLeavesTheCellBlank() {
    printing::SheetChoice choice{*printing::findSheet(QStringLiteral("12"), {}), 1, 1};
    int labelsStarted = 0;
    const QStringList files =
        print(labels(5), &choice, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
              [&labelsStarted](printing::RunControl& control) {
                  if (++labelsStarted == 3) control.cancel();
              });
    QCOMPARE(files.size(), 1);
    QCOMPARE(choice.next, 3);
    QVERIFY(!host.shown.isEmpty() && host.shown.last().contains(QStringLiteral("中止")));
    const QImage page = raster(files[0], out->path() + QStringLiteral("/cancelled"));
    QVERIFY(leftInk(page, insideCell(choice.sheet, 1)) >= 0);
    QVERIFY(leftInk(page, insideCell(choice.sheet, 2)) >= 0);
    for (int position = 3; position <= 12; ++position)
        QCOMPARE(leftInk(page, insideCell(choice.sheet, position)), -1);
}

void tst_label_sheets::rowCheckMeasuresTheCell_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("fits");
    QTest::newRow("12-up, 86.4 x 42.3 mm") << "12" << true;
    QTest::newRow("65-up, 38.1 x 21.2 mm") << "65" << false;
}

// The row check measures a label on its cell: a label too large for the cell is a fault.
void tst_label_sheets::rowCheckMeasuresTheCell() {
    QFETCH(QString, sheet);
    QFETCH(bool, fits);
    printing::SheetPlacement cells(*printers, *printing::findSheet(sheet, {}), 1);
    printing::QPainterSurface measure(cells, cells);
    measure.setOnLabelSheet(true);
    const QList<printing::RowProblem> problems = printing::checkRow(
        1, labels(1).first().data, {QStringLiteral("ペリックス商店"), QStringLiteral("税込価格")},
        {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}, printing::labelBaseFont(),
        measure);
    QStringList lines;
    for (const printing::RowProblem& p : problems) lines << printing::problemLine(p);
    QVERIFY2(printing::hasFaults(problems) == !fits, qPrintable(lines.join(u'\n')));
    if (!fits)
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("ラベル用紙の枠からはみ出します")));
}

// With no sheet chosen a run prints one label a document, and no sheet file appears.
void tst_label_sheets::noSheetPrintsOneLabelADocument() {
    const QStringList before = QDir(home->settingsDir()).entryList(QDir::Files);
    QCOMPARE(
        print(labels(3), nullptr, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")})
            .size(),
        3);
    QCOMPARE(QDir(home->settingsDir()).entryList(QDir::Files), before);
}

// One document a sheet on a CUPS queue, on A4, its labels readable in their cells.
void tst_label_sheets::sheetsReachACupsQueue() {
    const QString queue = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE");
    const QString outDir = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT");
    if (queue.isEmpty() || outDir.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but PELLIX_TEST_CUPS_QUEUE and PELLIX_TEST_CUPS_OUT name no queue");
        QSKIP("PELLIX_TEST_CUPS_QUEUE and PELLIX_TEST_CUPS_OUT name no queue");
    }
    const auto outputs = [&outDir] {
        return QDir(outDir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    };
    const QStringList before = outputs();
    const qsizetype index = printers->installedPrinters().indexOf(queue);
    QVERIFY(index >= 0);
    QVERIFY(printers->bind(int(index)));
    printing::SheetChoice choice{*printing::findSheet(QStringLiteral("24"), {}), 1, 1};
    const QList<printing::StoredLabel> rows = labels(30);
    print(rows, &choice, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY2(host.shown.size() == 1, qPrintable(host.shown.join(u'\n')));
    QCOMPARE(choice.next, 7);
    QTRY_COMPARE_WITH_TIMEOUT(outputs().size(), before.size() + 2, 60000);
    QStringList added = outputs();
    added.removeIf([&](const QString& f) { return before.contains(f); });
    // The second sheet holds labels 25 to 30.
    const QImage second =
        raster(outDir + u'/' + added.last(), out->path() + QStringLiteral("/cups"));
    QVERIFY(qAbs(second.width() - px(210)) <= 2);
    QVERIFY(qAbs(second.height() - px(297)) <= 2);
    QCOMPARE(decoded(second, cellPixels(choice.sheet, 6), out->path() + QStringLiteral("/c.png")),
             QStringLiteral("EAN-13:") + QString::fromLatin1(rows[29].data.picture->digits));
}

// A queue that takes no A4 paper (a label printer's) refuses a sheet with a message that says so.
// The queue is this test's own, on the private server: other tests add and remove queues there
// while this one runs, so none is searched for.
void tst_label_sheets::sheetRefusedWhereNoA4() {
    const QString dir = qEnvironmentVariable("PELLIX_CUPS_DIR");
    if (dir.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but PELLIX_CUPS_DIR names no private CUPS server");
        QSKIP("no private CUPS server (scripts/cups-private)");
    }
    // The test queue's driver without its A4 sizes, A5 its default.
    QFile source(dir + QStringLiteral("/ppd/PellixPDF300.ppd"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(source.readAll()).split(u'\n');
    lines.removeIf([](const QString& line) {
        return line.startsWith(QLatin1String("*PageSize A4/")) ||
               line.startsWith(QLatin1String("*PageRegion A4/")) ||
               line.startsWith(QLatin1String("*ImageableArea A4/")) ||
               line.startsWith(QLatin1String("*PaperDimension A4/"));
    });
    const QString ppd = out->path() + QStringLiteral("/noa4.ppd");
    QFile target(ppd);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(
        lines.join(u'\n').replace(QLatin1String(": A4"), QLatin1String(": A5")).toLatin1());
    target.close();
    const QString queue = QStringLiteral("PellixSheetsNoA4");
    QVERIFY(QProcess::execute(
                QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                 QStringLiteral("pellixpdf:") + out->path(), QStringLiteral("-P"), ppd}) == 0);
    const auto removeQueue = qScopeGuard([&queue] {
        QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    });
    printers = std::make_unique<platform::QtPrinterSystem>();
    const qsizetype index = printers->installedPrinters().indexOf(queue);
    QVERIFY(index >= 0);
    QVERIFY(!printers->acceptedPaperCodes(int(index)).isEmpty());
    QVERIFY(!printers->acceptedPaperCodes(int(index)).contains(9));
    // No stored paper: the sheet itself asks for A4.
    QVERIFY(settings::writeRecord(home->settingsDir(), settings::outputFile(),
                                  {QStringLiteral("ペリックス商店"), QStringLiteral("税込価格"),
                                   QStringLiteral("_"), QStringLiteral("0")}));
    QVERIFY(printers->bind(int(index)));
    printing::SheetChoice choice{*printing::findSheet(QStringLiteral("24"), {}), 1, 1};
    QVERIFY(
        print(labels(2), &choice, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")})
            .isEmpty());
    QCOMPARE(host.shown.size(), 1);
    QVERIFY2(host.shown.first().contains(QStringLiteral("A4の用紙を使えません")),
             qPrintable(host.shown.first()));
}

QTEST_MAIN(tst_label_sheets)
#include "tst_label_sheets.moc"
