// One label printed through the real printer services to "Pellix PDF", checked with poppler
// and zbar as a reader of the printed page would see it.
#include "platform/Barcode.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/windows/Form3.h"
#include "printing/LabelPreview.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/frmprinting.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <sys/resource.h>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace pellix;

namespace {

struct Word {
    QString text;
    double xMm = 0;
    double yMm = 0;
};

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Words of the first page with their top left corners in millimetres.
QList<Word> words(const QString& pdf) {
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<Word> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out << Word{m.captured(3), m.captured(1).toDouble() * 25.4 / 72,
                    m.captured(2).toDouble() * 25.4 / 72};
    }
    return out;
}

// Whether a pixel is ink: darker than middle grey.
bool ink(QRgb pixel) {
    return qGray(pixel) < 128;
}

// Whether the image has ink at (x, y) or within two pixels of it.
bool inkNear(const QImage& image, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                ink(image.pixel(px, py)))
                return true;
        }
    return false;
}

// The share of the pixels that are ink in one image with no ink within two pixels of them in the
// other (the two rasterisers' edges and synthesised bold differ by up to that, 0.17 mm at 300 dpi),
// over the box that holds the ink of both; 1 when neither holds any ink.
double differingShare(const QImage& a, const QImage& b, QString& detail, QRect& inkBox) {
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    QRect box;
    for (int y = 0; y < h; ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (ink(ra[x]) || ink(rb[x])) box |= QRect(x, y, 1, 1);
    }
    inkBox = box;
    if (box.isEmpty()) return 1;
    qint64 differing = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = box.left(); x <= box.right(); ++x)
            if (ink(ra[x]) != ink(rb[x]))
                differing += ink(ra[x]) ? !inkNear(b, x, y) : !inkNear(a, x, y);
    }
    const double share = double(differing) / (qint64(box.width()) * box.height());
    detail = QStringLiteral("%1 of %2 x %3 pixels differ (%4 %), page %5 x %6 and %7 x %8")
                 .arg(differing)
                 .arg(box.width())
                 .arg(box.height())
                 .arg(share * 100, 0, 'f', 2)
                 .arg(a.width())
                 .arg(a.height())
                 .arg(b.width())
                 .arg(b.height());
    return share;
}

}  // namespace

class tst_label_pdf : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void labelTextsAtTheirPositions_data();
    void labelTextsAtTheirPositions();
    void barcodeDecodesFromRaster();
    void printedNumberIsTheBarsNumber_data();
    void printedNumberIsTheBarsNumber();
    void discardedLabelLeavesNoFile();
    void eachLabelIsANumberedFile();
    void discardAfterAHandedOverLabelLeavesOnlyThatOne();
    void eachRunNumbersOnFromTheFolder();
    void failureOfAnEarlierLabelComesBackOnce();
    void failedWriteDiscardsTheLabel_data();
    void failedWriteDiscardsTheLabel();
    void crashWhileWritingLeavesNoLabel();
    void everyTextSizePrints_data();
    void everyTextSizePrints();
    void previewIsWhatPrints_data();
    void previewIsWhatPrints();

  private:
    QString printOne();
    // One label of the label data, as the job forms print it.
    Result printLabel() { return test::printFormLabel(*registry, data).failure; }
    QString labelsDir() const { return out->path() + QStringLiteral("/labels"); }
    // Every entry of the output folder, hidden ones included.
    QStringList everyFile() const {
        return QDir(labelsDir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> out;
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<platform::QtPrinterSystem> printers;
    std::unique_ptr<shell::WindowRegistry> registry;
    printing::LabelJob data;
};

void tst_label_pdf::initTestCase() {
    for (const char* tool : {"pdftotext", "pdftoppm", "zbarimg"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void tst_label_pdf::init() {
    out = std::make_unique<QTemporaryDir>();
    qputenv(platform::kPdfDirVariable, (out->path() + QStringLiteral("/labels")).toUtf8());
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    printers = std::make_unique<platform::QtPrinterSystem>();
    // Whatever CUPS offers on this machine, print to the built-in PDF printer.
    QVERIFY(printers->bind(int(printers->installedPrinters().indexOf(platform::kPdfPrinterName))));
    ts = std::make_unique<test::TestServices>(*printers);
    registry = test::programWindows(*ts);

    auto* form = registry->load<printing::F_CustInput>();
    // One script in the item name: pdftotext splits words where the script changes.
    data = test::labelData(QStringLiteral("4901234567894"), QStringLiteral("りんごじゅうす"));
    QVERIFY(data.picture);
    form->work.positions[0] = QStringLiteral("10");
    form->work.positions[1] = QStringLiteral("20");
    form->work.positions[2] = QStringLiteral("0");
}

void tst_label_pdf::cleanup() {
    registry.reset();
    printers.reset();
    ts.reset();
    home.reset();
    out.reset();
    qunsetenv(platform::kPdfDirVariable);
}

QString tst_label_pdf::printOne() {
    Result st = printLabel();
    if (st) st = printers->flush();
    if (!st) qWarning("%s", qPrintable(st.message));
    const QStringList files =
        QDir(out->path() + QStringLiteral("/labels")).entryList({QStringLiteral("*.pdf")});
    return files.isEmpty() ? QString() : out->path() + QStringLiteral("/labels/") + files.last();
}

void tst_label_pdf::labelTextsAtTheirPositions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("item name") << QStringLiteral("りんごじゅうす") << 13.0 << 24.0;
    QTest::newRow("name") << QStringLiteral("青森県産") << 13.0 << 26.5;
    QTest::newRow("price") << QStringLiteral("￥1,500") << 23.0 << 29.7;
    QTest::newRow("title 2") << QStringLiteral("税込価格") << 11.0 << 31.0;
    QTest::newRow("JAN text, first group") << QStringLiteral("4") << 14.0 << 41.0;
}

void tst_label_pdf::labelTextsAtTheirPositions() {
    QFETCH(QString, text);
    QFETCH(double, x);
    QFETCH(double, y);
    const QString pdf = printOne();
    QVERIFY(!pdf.isEmpty());
    const QList<Word> found = words(pdf);
    bool seen = false;
    for (const Word& w : found) {
        // The PDF's text layer names the yen sign by its compatibility form.
        if (w.text.normalized(QString::NormalizationForm_KC) !=
            text.normalized(QString::NormalizationForm_KC))
            continue;
        seen = true;
        QVERIFY2(qAbs(w.xMm - x) <= 0.5, qPrintable(QStringLiteral("x %1 mm").arg(w.xMm)));
        QVERIFY2(qAbs(w.yMm - y) <= 0.5, qPrintable(QStringLiteral("y %1 mm").arg(w.yMm)));
    }
    QStringList all;
    for (const Word& w : found)
        all << QStringLiteral("%1 (%2, %3)").arg(w.text).arg(w.xMm).arg(w.yMm);
    QVERIFY2(
        seen,
        qPrintable(QStringLiteral("%1 not among: %2").arg(text, all.join(QStringLiteral(", ")))));
}

void tst_label_pdf::barcodeDecodesFromRaster() {
    const QString pdf = printOne();
    QVERIFY(!pdf.isEmpty());
    const QString png = out->path() + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, png});
    QVERIFY(QFile::exists(png + QStringLiteral(".png")));
    const QString decoded =
        run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png + QStringLiteral(".png")});
    QCOMPARE(decoded.trimmed(), QStringLiteral("EAN-13:4901234567894"));
}

void tst_label_pdf::printedNumberIsTheBarsNumber_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("printed");  // the number under the bars, as pdftotext reads it
    QTest::newRow("13 digits") << QStringLiteral("4901234567894")
                               << QStringLiteral("4 901234 567894");
    QTest::newRow("12 digits, check digit added")
        << QStringLiteral("490123456789") << QStringLiteral("4 901234 567894");
    QTest::newRow("8 digits") << QStringLiteral("49012347") << QStringLiteral("4901 2347");
}

void tst_label_pdf::printedNumberIsTheBarsNumber() {
    QFETCH(QString, value);
    QFETCH(QString, printed);
    data = test::labelData(value, QStringLiteral("りんごじゅうす"));
    QVERIFY(data.picture);
    const QString pdf = printOne();
    QVERIFY(!pdf.isEmpty());
    // The words of the number's line: the last line of the label.
    QStringList groups;
    double lineY = -1;
    for (const Word& w : words(pdf)) {
        if (!w.text.front().isDigit() || w.yMm < 40) continue;
        if (lineY < 0) lineY = w.yMm;
        if (qAbs(w.yMm - lineY) < 0.5) groups << w.text;
    }
    QCOMPARE(groups.join(QLatin1Char(' ')), printed);

    const QString png = out->path() + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, png});
    const QString decoded =
        run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png + QStringLiteral(".png")})
            .trimmed();
    QCOMPARE(decoded.section(QLatin1Char(':'), 1), groups.join(QString()));
}

void tst_label_pdf::discardedLabelLeavesNoFile() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto* progress = registry->find<printing::frmprinting>();
            QVERIFY(progress);
            progress->comcancel1->click();
        },
        Qt::QueuedConnection);
    QVERIFY(printLabel());
    QVERIFY(printers->flush());
    QVERIFY(!QDir(out->path() + QStringLiteral("/labels")).exists() ||
            QDir(out->path() + QStringLiteral("/labels")).isEmpty());
}

void tst_label_pdf::eachLabelIsANumberedFile() {
    const QStringList names{QStringLiteral("いちごじゃむ"), QStringLiteral("みかんじゅうす"),
                            QStringLiteral("ぶどうぜりい"), QStringLiteral("ももかんづめ")};
    for (const QString& name : names) {
        data.itemName = name;
        // The first label is much the longest to turn into PDF: a value of many lines over
        // several pages, in many characters of its own, while the others have a short one.
        QString value = QStringLiteral("4901234567894");
        if (name == names.first())
            for (char16_t c = u'亜'; c < u'亜' + 1200; ++c) value += QChar(c);
        data.value = value;
        QVERIFY(printLabel());
    }
    QVERIFY(printers->flush());
    // Nothing else is left in the folder: no temporary file of the writing.
    QCOMPARE(everyFile(),
             (QStringList{QStringLiteral("label-000001.pdf"), QStringLiteral("label-000002.pdf"),
                          QStringLiteral("label-000003.pdf"), QStringLiteral("label-000004.pdf")}));
    // The numbers follow the labels.
    for (int i = 0; i < names.size(); ++i) {
        const QString pdf = labelsDir() + QStringLiteral("/") + everyFile().at(i);
        bool named = false;
        for (const Word& w : words(pdf)) named = named || w.text == names[i];
        QVERIFY2(named, qPrintable(pdf));
    }
}

void tst_label_pdf::discardAfterAHandedOverLabelLeavesOnlyThatOne() {
    // The first label is still being written while the second is drawn and cancelled.
    QVERIFY(printLabel());
    QMetaObject::invokeMethod(
        this, [this] { registry->find<printing::frmprinting>()->comcancel1->click(); },
        Qt::QueuedConnection);
    QVERIFY(printLabel());
    QVERIFY(printers->flush());
    QCOMPARE(everyFile(), QStringList{QStringLiteral("label-000001.pdf")});
}

void tst_label_pdf::eachRunNumbersOnFromTheFolder() {
    for (int i = 0; i < 3; ++i) QVERIFY(printLabel());
    QVERIFY(printers->flush());  // the end of a run
    // Between runs the operator removes the last two labels.
    QVERIFY(QFile::remove(labelsDir() + QStringLiteral("/label-000003.pdf")));
    QVERIFY(QFile::remove(labelsDir() + QStringLiteral("/label-000002.pdf")));
    QVERIFY(printLabel());
    QVERIFY(printers->flush());
    QCOMPARE(everyFile(),
             (QStringList{QStringLiteral("label-000001.pdf"), QStringLiteral("label-000002.pdf")}));
}

void tst_label_pdf::failureOfAnEarlierLabelComesBackOnce() {
    // The folder cannot be made: the first label's failure comes back from a later label or
    // from the end of the run, once, and nothing is written after it. Like a run, the labels
    // stop at the first failure.
    QFile file(out->path() + QStringLiteral("/plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString dir = file.fileName() + QStringLiteral("/labels");
    qputenv(platform::kPdfDirVariable, dir.toUtf8());
    QList<Result> answers;
    for (int i = 0; i < 3 && (answers.isEmpty() || answers.last()); ++i) answers << printLabel();
    if (answers.last()) answers << printers->flush();
    QVERIFY(answers.first());  // its own end comes before its file is written
    int failures = 0;
    for (const Result& r : answers) {
        if (r) continue;
        ++failures;
        QCOMPARE(r.kind, ErrorKind::DocumentFailed);
        QVERIFY2(r.message.contains(dir), qPrintable(r.message));
    }
    QCOMPARE(failures, 1);
    QVERIFY(printers->flush());
    QVERIFY(!QFileInfo::exists(dir));
}

void tst_label_pdf::failedWriteDiscardsTheLabel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");  // the start of the renderer's message
    QTest::newRow("folder under a regular file")
        << QStringLiteral("under a file") << QStringLiteral("PDFの出力フォルダ");
    QTest::newRow("folder replaced by a file after the label started")
        << QStringLiteral("replaced") << QStringLiteral("PDFの出力フォルダ");
    // Stands for a full disk: the process may write no file larger than 4 KB.
    QTest::newRow("file size limit")
        << QStringLiteral("size limit") << QStringLiteral("PDFの出力フォルダ");
}

void tst_label_pdf::failedWriteDiscardsTheLabel() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    QString dir = labelsDir();
    if (how == QLatin1String("under a file")) {
        QFile file(out->path() + QStringLiteral("/plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        dir = file.fileName() + QStringLiteral("/labels");
        qputenv(platform::kPdfDirVariable, dir.toUtf8());
    } else if (how == QLatin1String("replaced")) {
        QVERIFY(QDir().mkpath(dir));
        // At the renderer's one service point, while the label's document is open.
        QMetaObject::invokeMethod(
            this,
            [dir] {
                QVERIFY(QDir(dir).removeRecursively());
                QFile file(dir);
                QVERIFY(file.open(QIODevice::WriteOnly));
            },
            Qt::QueuedConnection);
    }
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    if (how == QLatin1String("size limit")) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
        rlimit small = before;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Result st = printLabel();
    // The file is written while the run goes on; its failure comes back at the latest when the
    // run ends.
    if (st) st = printers->flush();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!st);
    QCOMPARE(st.kind, ErrorKind::DocumentFailed);
    QVERIFY2(st.message.startsWith(message), qPrintable(st.message));
    QVERIFY2(st.message.contains(out->path()), qPrintable(st.message));
    QVERIFY(printers->flush());  // answered once
    if (QFileInfo(dir).isDir())
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
    QTRY_VERIFY(!registry->find<printing::frmprinting>());
}

void tst_label_pdf::crashWhileWritingLeavesNoLabel() {
    if (qEnvironmentVariableIsSet("PELLIX_TEST_CRASH_DIR")) {
        // In the child: the process is killed (SIGXFSZ) when the label's file passes 4 KB.
        qputenv(platform::kPdfDirVariable, qgetenv("PELLIX_TEST_CRASH_DIR"));
        rlimit limit{};
        getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &limit);
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        (void)printLabel();
        (void)printers->flush();
        QFAIL("the label was written whole within 4 KB");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLIX_TEST_CRASH_DIR"), labelsDir());
    // The child's own temporary folders, which it cannot clean up, go into ours.
    QVERIFY(QDir().mkpath(out->path() + QStringLiteral("/tmp")));
    env.insert(QStringLiteral("TMPDIR"), out->path() + QStringLiteral("/tmp"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("crashWhileWritingLeavesNoLabel")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The crash came while the file was written (the folder is made just before). Whatever it
    // left behind is a hidden temporary file, never a file with a label's name.
    QVERIFY(QFileInfo(labelsDir()).isDir());
    for (const QString& name : everyFile())
        QVERIFY2(name.startsWith(QLatin1String(".pellix-writing-")) &&
                     name.endsWith(QLatin1String(".tmp")),
                 qPrintable(name));
}

void tst_label_pdf::everyTextSizePrints_data() {
    QTest::addColumn<QString>("z");
    for (const char* z : {"-20", "-7", "-6", "20"})
        QTest::addRow("Z %s", z) << QString::fromLatin1(z);
}

void tst_label_pdf::everyTextSizePrints() {
    QFETCH(QString, z);
    registry->load<printing::F_CustInput>()->work.positions[2] = z;
    const QString pdf = printOne();
    QVERIFY(!pdf.isEmpty());
    bool named = false;
    for (const Word& w : words(pdf)) named = named || w.text == QStringLiteral("青森県産");
    QVERIFY(named);
}

void tst_label_pdf::previewIsWhatPrints_data() {
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("z");
    QTest::addColumn<QSizeF>("customMm");  // a user-defined page; none: the printer's A4
    QTest::newRow("default label") << "0"
                                   << "0"
                                   << "0" << QSizeF();
    QTest::newRow("position -20/+20") << "-20"
                                      << "20"
                                      << "0" << QSizeF();
    QTest::newRow("size +20") << "10"
                              << "10"
                              << "20" << QSizeF();
    QTest::newRow("size -7") << "10"
                             << "10"
                             << "-7" << QSizeF();
    QTest::newRow("custom page 60 x 45 mm") << "2"
                                            << "1"
                                            << "0" << QSizeF(60, 45);
}

// The preview at 300 dpi and the printed PDF rasterised at 300 dpi show the same label: at most
// 1 % of the pixels around the ink differ.
void tst_label_pdf::previewIsWhatPrints() {
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, z);
    QFETCH(QSizeF, customMm);
    if (customMm.isValid()) {
        QVERIFY(printers->set(platform::PrinterProperty::PaperSize, platform::kUserDefinedPaper));
        QVERIFY(printers->setWidth(customMm.width() * 1440 / 25.4));
        QVERIFY(printers->setHeight(customMm.height() * 1440 / 25.4));
    }
    auto* form = registry->load<printing::F_CustInput>();
    form->work.positions[0] = x;
    form->work.positions[1] = y;
    form->work.positions[2] = z;

    const QString pdf = printOne();
    QVERIFY(!pdf.isEmpty());
    const QString png = out->path() + QStringLiteral("/printed");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, png});
    const QImage printed =
        QImage(png + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!printed.isNull());

    const auto* layout = registry->load<printer::Form3>();
    QVERIFY(layout);
    const printing::PreviewPage preview = printing::previewLabel(
        printing::laidOut(data, {layout->Text1->text(), layout->Text2->text()}, {x, y, z},
                          printing::labelBaseFont()),
        *printers, 300);
    QVERIFY(preview.outcome.printed());
    QVERIFY2(qAbs(preview.image.width() - printed.width()) <= 1 &&
                 qAbs(preview.image.height() - printed.height()) <= 1,
             qPrintable(QStringLiteral("preview %1 x %2, printed %3 x %4")
                            .arg(preview.image.width())
                            .arg(preview.image.height())
                            .arg(printed.width())
                            .arg(printed.height())));

    QString detail;
    QRect box;
    const double share = differingShare(preview.image, printed, detail, box);
    if (share > 0.01) {
        // Both labels kept for a look.
        preview.image.copy(box).save(out->path() + QStringLiteral("/preview.png"));
        printed.copy(box).save(out->path() + QStringLiteral("/printed-label.png"));
        out->setAutoRemove(false);
    }
    QVERIFY2(share <= 0.01, qPrintable(detail + QStringLiteral(" in ") + out->path()));
}

QTEST_MAIN(tst_label_pdf)
#include "tst_label_pdf.moc"
