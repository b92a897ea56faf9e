// The label content: copies per row from a quantity column and tax-inclusive prices, through
// whole runs of pellix-print on "Pellix PDF" (read back with poppler) and, when the private CUPS
// server names it, on the ZPL label printer; the row check's problems; the window that keeps the
// settings, and that with both features off nothing changes.
#include "app/PrintCommand.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/LabelContent.h"
#include "printing/LabelPreview.h"
#include "printing/PrintRun.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/LabelContentWindow.h"
#include "printing/windows/frmprinting.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestDoubles.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;

namespace {

// A barcode value of 13 digits with its check digit right.
const QString kBarcode = QStringLiteral("4901234567894");

// Waits up to a minute and returns standard output without checking the exit status, so the
// callers judge the text they get back.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF as pdftotext reads it, without blanks: a line's words run together.
QString pdfText(const QString& pdf) {
    QString text = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Every whitespace character is dropped, so a price line split into several words still
    // matches as one string such as "1,100円(税込)".
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Renders the first page at 300 dpi into one PNG, scratch plus ".png", and overwrites that file on
// each call with the same scratch. The RGB32 conversion gives both images the same format, so they
// can be compared pixel by pixel.
QImage raster(const QString& pdf, const QString& scratch) {
    tool(QStringLiteral("pdftoppm"),
         {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
          QStringLiteral("-singlefile"), pdf, scratch});
    return QImage(scratch + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Every slot gets a temporary config home with its defaults and label origin (2, 1), plus a
// temporary output folder. useRows, or a slot itself, sets the workbook that print passes to
// pellix-print.
class tst_label_content : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void copiesPerRowInThePdfs();
    void copiesPerRowOnTheZplPrinter();
    void problemsOfTheContentAreListed();
    void longPriceLineIsALayoutProblem();
    void formRunsCountLabels();
    void taxedPriceIsPrinted_data();
    void taxedPriceIsPrinted();
    void featuresOffPrintTheSameLabels();
    void windowKeepsTheContentAndNothingElse();
    void previewIsTheCopiesAndTaxedPriceThatPrint();

  private:
    // A CSV workbook of these records (barcode, item name, name, price, 数量, 税率) as the database
    // settings' workbook.
    void useRows(const QList<QStringList>& rows);
    // pellix-print with the arguments, "Pellix PDF" writing into the folder pdfs.
    test::ProgramRun print(const QStringList& args, const QString& pdfs) const;
    // The files are sorted by name, and the tests take that order as the order the labels printed
    // in.
    QStringList pdfsIn(const QString& dir) const;

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<QTemporaryDir> out;
    // The workbook path passed as --workbook, so it must be set before print is called.
    QString workbook;
};

// Missing poppler tools fail every slot at once, because most of the checks read PDFs back through
// them.
void tst_label_content::init() {
    for (const char* t : {"pdftotext", "pdftoppm"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty(), t);
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    out = std::make_unique<QTemporaryDir>();
    QVERIFY(home->setLabelOrigin(2, 1));
}

void tst_label_content::cleanup() {
    home.reset();
    out.reset();
}

void tst_label_content::useRows(const QList<QStringList>& rows) {
    // The header follows the order of each record: index 4 is the 数量 column and index 5 the 税率
    // column, and the tests edit the rows by those indexes.
    workbook = home->useRows(QStringLiteral("JAN,品名,名称,価格,数量,税率"), rows);
}

test::ProgramRun tst_label_content::print(const QStringList& args, const QString& pdfs) const {
    // The child inherits this process's environment, including any CUPS settings, and gets the PDF
    // output folder as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), pdfs);
    // Every run reads the whole workbook through the query "select * from" and has two minutes to
    // finish.
    return test::runProgram(
        QStringLiteral(PELLIX_PRINT_EXE),
        QStringList{QStringLiteral("--workbook"), workbook, QStringLiteral("--query"),
                    QStringLiteral("select * from")} +
            args,
        120000, env);
}

QStringList tst_label_content::pdfsIn(const QString& dir) const {
    QStringList files;
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << dir + QLatin1Char('/') + f;
    return files;
}

// Quantities 3, 0, blank, 2, "abc", -1, 1000: the labels A, A, A, D, D in that order; the rows
// of blank, "abc", -1 and 1000 print none.
const QList<QStringList> kQuantities = {
    {kBarcode, "AAA", "x", "100", "3", "10"},    {kBarcode, "BBB", "x", "100", "0", "10"},
    {kBarcode, "CCC", "x", "100", "", "10"},     {kBarcode, "DDD", "x", "100", "2", "10"},
    {kBarcode, "EEE", "x", "100", "abc", "10"},  {kBarcode, "FFF", "x", "100", "-1", "10"},
    {kBarcode, "GGG", "x", "100", "1000", "10"},
};

// Each label printed is one line on standard output: the row number, a tab, and the barcode. Row 1
// asks for 3 copies and row 4 for 2, which makes 5 labels from 2 rows. Row 2's 0 is left out
// without being a problem. The blank, "abc", -1 and 1000 rows are the 4 rows counted as problems.
void tst_label_content::copiesPerRowInThePdfs() {
    useRows(kQuantities);
    const QString pdfs = out->path() + QStringLiteral("/pdf");
    const test::ProgramRun r =
        print({QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName,
               QStringLiteral("--copies-column"), QStringLiteral("数量")},
              pdfs);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, (QStringList{"1\t" + kBarcode, "1\t" + kBarcode, "1\t" + kBarcode,
                                 "4\t" + kBarcode, "4\t" + kBarcode}));
    QStringList items;
    // The first 64 characters of the text without blanks are enough to hold the item name.
    for (const QString& pdf : pdfsIn(pdfs)) items << pdfText(pdf).mid(0, 64);
    QCOMPARE(items.size(), 5);
    const QStringList expected{"AAA", "AAA", "AAA", "DDD", "DDD"};
    for (int i = 0; i < 5; ++i) QVERIFY2(items[i].contains(expected[i]), qPrintable(items[i]));
    // The end message says rows and labels, and the rows left out.
    QVERIFY2(r.err.contains(QStringLiteral("2行、5枚のラベルを印刷しました。")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("問題のため印刷しなかった行: 4行")), qPrintable(r.err));

    // A blank count of one label when the operator says so.
    const QString again = out->path() + QStringLiteral("/again");
    // With --copies-blank-one, the blank row 3 prints one label: 3 + 0 + 1 + 2 gives 6 lines. The
    // fourth line is row 3's, after row 1's three.
    const test::ProgramRun blankOne =
        print({QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName,
               QStringLiteral("--copies-column"), QStringLiteral("数量"),
               QStringLiteral("--copies-blank-one")},
              again);
    QCOMPARE(blankOne.out.size(), 6);
    QCOMPARE(blankOne.out[3], "3\t" + kBarcode);
}

// The ZPL queue and its output folder come from the private CUPS server. A missing queue skips the
// slot, except under CI=true, where it fails.
void tst_label_content::copiesPerRowOnTheZplPrinter() {
    const QString queue = qEnvironmentVariable("PELLIX_TEST_ZPL_QUEUE");
    const QString outDir = qEnvironmentVariable("PELLIX_TEST_ZPL_OUT");
    if (queue.isEmpty() || outDir.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but PELLIX_TEST_ZPL_QUEUE names no queue");
        QSKIP("PELLIX_TEST_ZPL_QUEUE names no queue");
    }
    test::PrinterOptionsAside aside;
    useRows(kQuantities);
    // Job files that were already in the folder are set aside, so only this run's five are
    // counted.
    const QStringList before = QDir(outDir).entryList({QStringLiteral("job-*.zpl")}, QDir::Files);
    const test::ProgramRun r = print({QStringLiteral("all"), QStringLiteral("--printer"), queue,
                                      QStringLiteral("--copies-column"), QStringLiteral("数量")},
                                     out->path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, (QStringList{"1\t" + kBarcode, "1\t" + kBarcode, "1\t" + kBarcode,
                                 "4\t" + kBarcode, "4\t" + kBarcode}));
    // Each label is a job of the printer, in the run's order: A's three copies alike, then D's
    // two, under the job titles of their rows.
    QStringList added;
    // The queue writes its jobs after pellix-print exits. The comma expression lists the folder
    // again on each try, drops the older files, and waits up to a minute for a count of 5.
    QTRY_COMPARE_WITH_TIMEOUT(
        (added = QDir(outDir).entryList({QStringLiteral("job-*.zpl")}, QDir::Files, QDir::Name),
         added.removeIf([&](const QString& f) { return before.contains(f); }), added.size()),
        5, 60000);
    QList<QByteArray> zpl;
    QStringList titles;
    for (const QString& f : added) {
        QFile job(outDir + QLatin1Char('/') + f);
        QVERIFY(job.open(QIODevice::ReadOnly));
        zpl << job.readAll();
        QFile title(outDir + QLatin1Char('/') +
                    QString(f).replace(QStringLiteral(".zpl"), QStringLiteral(".title")));
        // Title files are read only when the queue wrote them, and the titles are compared only if
        // any were found.
        if (title.open(QIODevice::ReadOnly)) titles << QString::fromUtf8(title.readAll()).trimmed();
    }
    // The first job carries its label as a downloaded ZPL graphic (~DG).
    QVERIFY(zpl[0].contains("~DG"));
    // Copies of one row are byte-identical jobs, and the two rows' jobs differ.
    QVERIFY(zpl[0] == zpl[1] && zpl[1] == zpl[2] && zpl[3] == zpl[4]);
    QVERIFY(zpl[0] != zpl[3]);
    if (!titles.isEmpty())
        QCOMPARE(titles, (QStringList{"Pellix 1 " + kBarcode, "Pellix 1 " + kBarcode,
                                      "Pellix 1 " + kBarcode, "Pellix 4 " + kBarcode,
                                      "Pellix 4 " + kBarcode}));
}

// Row 2 gets the same bad rate as row 4, to show that a rate problem is reported even for a row
// whose quantity 0 prints nothing.
void tst_label_content::problemsOfTheContentAreListed() {
    QList<QStringList> rows = kQuantities;
    rows[1][5] = QStringLiteral("12%");  // a rate no row may have; its row prints no label anyway
    rows[3][5] = QStringLiteral("12%");
    useRows(rows);
    const test::ProgramRun r =
        print({QStringLiteral("check"), QStringLiteral("--copies-column"), QStringLiteral("数量"),
               QStringLiteral("--tax"), QStringLiteral("pre"), QStringLiteral("--tax-rate"),
               QStringLiteral("税率")},
              out->path());
    // Exit status 4 is what a check reports when it finds problems. Each problem line is the row,
    // the column, the value, and then the message, separated by tabs.
    QCOMPARE(r.exitCode, 4);
    QStringList content;
    for (const QString& line : r.out)
        if (line.section(u'\t', 1, 1) == QStringLiteral("数量") ||
            line.section(u'\t', 1, 1) == QStringLiteral("税率"))
            content << line.section(u'\t', 0, 2);
    // Row 1 is valid, so it is absent. Row 3's blank quantity is reported with an empty value,
    // while row 2's 0 is no problem of 数量.
    QCOMPARE(content, (QStringList{"2\t税率\t12%", "3\t数量\t", "4\t税率\t12%", "5\t数量\tabc",
                                   "6\t数量\t-1", "7\t数量\t1000"}));
    // A column the result does not have stops the run before its first label.
    const test::ProgramRun missing =
        print({QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName,
               QStringLiteral("--copies-column"), QStringLiteral("個数")},
              out->path() + QStringLiteral("/none"));
    // A copies column missing from the result exits with status 1, names the column in the error,
    // and writes no PDF.
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("個数")), qPrintable(missing.err));
    QVERIFY(pdfsIn(out->path() + QStringLiteral("/none")).isEmpty());
}

// The price line keeps the price's place and size: one that runs off a narrow label is a layout
// problem of its row, which the check names with the line.
void tst_label_content::longPriceLineIsALayoutProblem() {
    // The settings file's paper code 256 and --paper 40x30 give a narrow label, on which the plain
    // price fits but the tax-beside form does not.
    useRows({{kBarcode, "AAA", "x", "1000", "1", "10"}});
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", "256", "0"}));
    const QStringList check{QStringLiteral("check"), QStringLiteral("--printer"),
                            platform::kPdfPrinterName, QStringLiteral("--paper"),
                            QStringLiteral("40x30")};
    const test::ProgramRun asItIs = print(check, out->path());
    QVERIFY2(asItIs.exitCode == 0, qPrintable(asItIs.out.join(u'\n') + asItIs.err));
    const test::ProgramRun taxed =
        print(check + QStringList{"--tax", "pre", "--tax-form", "tax"}, out->path());
    // The taxed check exits with 4, a problem, because 1000 at the default rate of 10% becomes
    // "1,100円(うち消費税額等100円)", which runs off the printable area.
    QCOMPARE(taxed.exitCode, 4);
    QCOMPARE(taxed.out,
             QStringList{QStringLiteral(
                 "1\t価格\t1,100円(うち消費税額等100円)\t用紙の印刷範囲からはみ出します。")});
}

// The job forms' runs: the allowance counts labels, the progress window the labels of the whole
// run, a partial run's range rows (each with its copies), and the end message rows and labels.
void tst_label_content::formRunsCountLabels() {
    // The quantities 2, 0 and 299 ask for 301 labels, but the allowance is 300 labels per run. The
    // run prints row 1 twice and row 3 298 times, then stops with the limit message.
    test::TestServices ts;
    QVERIFY(ts.printers.bind(0));
    ts.printers.keepPages = false;
    const std::unique_ptr<shell::WindowRegistry> registry = test::programWindows(ts);
    useRows({{kBarcode, "AAA", "x", "100", "2", "10"},
             {kBarcode, "BBB", "x", "100", "0", "10"},
             {kBarcode, "CCC", "x", "100", "299", "10"}});
    printing::LabelContent content;
    content.copiesColumn = QStringLiteral("数量");
    QVERIFY(printing::writeLabelContent(home->settingsDir(), content));
    QStringList progress;
    // The progress window's text is recorded after each finished job, while the window still
    // exists.
    ts.printers.whenFinished = [&] {
        if (auto* w = registry->find<printing::frmprinting>()) progress << w->Label2->text();
    };

    auto* form = registry->show<printing::F_CustInput>();
    QVERIFY(form);
    form->Command3->click();
    // The first title is row 1's, the second row 1's copy, and the third row 3's first copy. Row 2
    // prints nothing between them.
    QCOMPARE(ts.printers.titles.size(), 300);
    QCOMPARE(ts.printers.titles[1], "Pellix 1 " + kBarcode);
    QCOMPARE(ts.printers.titles[2], "Pellix 3 " + kBarcode);
    QCOMPARE(ts.printers.titles.last(), "Pellix 3 " + kBarcode);
    QCOMPARE(ts.messages.shown.size(), 1);
    QCOMPARE(ts.messages.shown[0].title, printing::kLimitTitle);
    QVERIFY2(ts.messages.shown[0].prompt.contains(u"今回印刷したラベル: 300枚"),
             qPrintable(ts.messages.shown[0].prompt));
    // The third label's progress reads out of 300, not out of the 301 the rows ask for.
    QVERIFY2(progress.contains(QStringLiteral("3 / 300 枚")), qPrintable(progress.join(u',')));
    form->閉じる->click();
    QTRY_VERIFY(!registry->find<printing::F_CustInput>());

    // A cancel between two copies of a row starts again at that row: its copies print whole.
    ts.messages.shown.clear();
    ts.printers.titles.clear();
    // The cancel is pressed once, after the fourth job: row 1's two copies and two of row 3's. No
    // fifth job follows, and the run offers to start again at row 3, not in the middle of its
    // copies.
    bool pressed = false;
    ts.printers.whenFinished = [&] {
        if (ts.printers.titles.size() == 4 && !pressed) {
            pressed = true;
            registry->find<printing::frmprinting>()->comcancel1->click();
        }
    };
    form = registry->show<printing::F_CustInput>();
    form->Command3->click();
    QVERIFY(pressed);
    QCOMPARE(ts.printers.titles.size(), 4);
    QCOMPARE(ts.messages.shown.size(), 1);
    QVERIFY2(ts.messages.shown[0].prompt.endsWith(u"3行目から再開できます。"),
             qPrintable(ts.messages.shown[0].prompt));
    form->閉じる->click();
    QTRY_VERIFY(!registry->find<printing::F_CustInput>());

    // The cancelling callback is removed before the progress recorder replaces it, so it cannot
    // fire during the partial run.
    ts.printers.whenFinished = nullptr;
    ts.messages.shown.clear();
    ts.printers.titles.clear();
    progress.clear();
    ts.printers.whenFinished = [&] {
        if (auto* w = registry->find<printing::frmprinting>()) progress << w->Label2->text();
    };
    // The range is rows 1 to 2: row 1 gives two copies and row 2 none, so the run is 1 row and 2
    // labels.
    auto* partial = registry->show<printing::F_CustInput2>();
    QVERIFY(partial);
    partial->TextPP1->setText(QStringLiteral("1"));
    partial->TextPP2->setText(QStringLiteral("2"));
    partial->Command3->click();
    QCOMPARE(ts.printers.titles, QStringList(2, "Pellix 1 " + kBarcode));
    // The range's labels are known before the first: row 1's two copies, row 2's none.
    QVERIFY2(progress.contains(QStringLiteral("1 / 2 枚")), qPrintable(progress.join(u',')));
    QCOMPARE(ts.messages.shown.size(), 1);
    QVERIFY2(ts.messages.shown[0].prompt.endsWith(u"1行、2枚のラベルを印刷しました。"),
             qPrintable(ts.messages.shown[0].prompt));
}

// Worked numbers: 1000 at 10% is 1100, with 100 of tax beside it. 198 at 8% is 213.84, which
// rounds down to 213 and up or to nearest to 214. 1 at 8% is 1.08, so 1. A price of 1080 that
// already includes tax at 8% holds 80 of tax.
void tst_label_content::taxedPriceIsPrinted_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("rate");  // the row's 税率 cell
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("printed");  // empty: the row prints no label
    // The rate given on the command line, 10 or 8. byColumn reads each row's rate from the 税率 cell
    // instead.
    const QStringList pre{"--tax", "pre", "--tax-rate", "10"};
    const QStringList pre8{"--tax", "pre", "--tax-rate", "8"};
    const QStringList byColumn{"--tax", "pre", "--tax-rate", "税率"};
    QTest::newRow("1000 at 10 %") << "1000"
                                  << "" << pre << "1,100円(税込)";
    QTest::newRow("1000 at 10 %, pre-tax beside")
        << "1000"
        << "" << (pre + QStringList{"--tax-form", "pre"}) << "1,100円(税抜価格1,000円)";
    QTest::newRow("1000 at 10 %, tax beside")
        << "1000"
        << "" << (pre + QStringList{"--tax-form", "tax"}) << "1,100円(うち消費税額等100円)";
    QTest::newRow("198 at 8 %, down") << "198"
                                      << "" << pre8 << "213円(税込)";
    QTest::newRow("198 at 8 %, nearest")
        << "198"
        << "" << (pre8 + QStringList{"--tax-rounding", "nearest"}) << "214円(税込)";
    QTest::newRow("198 at 8 %, up")
        << "198"
        << "" << (pre8 + QStringList{"--tax-rounding", "up"}) << "214円(税込)";
    QTest::newRow("1 at 8 %") << "1"
                              << "" << pre8 << "1円(税込)";
    QTest::newRow("0") << "0"
                       << "" << pre << "0円(税込)";
    QTest::newRow("tax-inclusive column unchanged")
        << "1100"
        << "" << QStringList{"--tax", "incl", "--tax-form", "pre"} << "1,100円(税抜価格1,000円)";
    QTest::newRow("tax-inclusive at 8 %, tax beside")
        << "1080"
        << "" << QStringList{"--tax", "incl", "--tax-rate", "8", "--tax-form", "tax"}
        << "1,080円(うち消費税額等80円)";
    // The standard rate is accepted as a plain number, a percentage, a fraction, 標準 or full-width
    // digits, and each spelling gives 1,100円.
    for (const char* spelling : {"10", "10%", "0.1", "標準", "１０％"})
        QTest::newRow(qPrintable(QStringLiteral("rate column %1").arg(QString::fromUtf8(spelling))))
            << "1000" << QString::fromUtf8(spelling) << byColumn << "1,100円(税込)";
    for (const char* spelling : {"8", "8%", "８％", "軽減", "0.08"})
        QTest::newRow(qPrintable(QStringLiteral("rate column %1").arg(QString::fromUtf8(spelling))))
            << "1000" << QString::fromUtf8(spelling) << byColumn << "1,080円(税込)";
    // A 5% rate and a pre-tax price below a whole yen are refused: the row prints no label, yet
    // the run still exits with 0.
    QTest::newRow("rate column 5%, refused") << "1000"
                                             << "5%" << byColumn << "";
    QTest::newRow("pre-tax price not whole yen, refused") << "99.5"
                                                          << "" << pre << "";
}

// One row with a quantity cell of 1. No copies column is given, so the row is one label unless its
// price is refused.
void tst_label_content::taxedPriceIsPrinted() {
    QFETCH(QString, price);
    QFETCH(QString, rate);
    QFETCH(QStringList, options);
    QFETCH(QString, printed);
    useRows({{kBarcode, "AAA", "x", price, "1", rate}});
    const QString pdfs = out->path() + QStringLiteral("/pdf");
    const test::ProgramRun r = print(
        QStringList{QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName} +
            options,
        pdfs);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList files = pdfsIn(pdfs);
    if (printed.isEmpty()) {
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(files.size(), 1);
    const QString text = pdfText(files.first());
    QVERIFY2(text.contains(printed), qPrintable(text));
}

// With both features off, a saved settings file prints the sample's labels pixel for pixel as no
// file does (the labels of the build before the feature: see the report of its change).
void tst_label_content::featuresOffPrintTheSameLabels() {
    QStringList values;
    // The first value of the database settings record is the workbook path, the program's sample
    // sheet.
    QVERIFY(settings::readRecord(home->settingsDir(), settings::databaseFile(), values));
    workbook = values.value(0);
    QVERIFY2(QFileInfo::exists(workbook), qPrintable(workbook));
    const QStringList args{QStringLiteral("all"), QStringLiteral("--printer"),
                           platform::kPdfPrinterName};
    const QString without = out->path() + QStringLiteral("/without");
    // The first run has no label content file at all. The second run has one holding the default
    // LabelContent, with both features off.
    QCOMPARE(print(args, without).exitCode, 0);
    QVERIFY(printing::writeLabelContent(home->settingsDir(), printing::LabelContent{}));
    const QString with = out->path() + QStringLiteral("/with");
    QCOMPARE(print(args, with).exitCode, 0);
    const QStringList a = pdfsIn(without);
    const QStringList b = pdfsIn(with);
    QVERIFY(!a.isEmpty());
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i) {
        // The scratch names a and b are reused for each label, and each render overwrites the one
        // before it.
        const QImage x = raster(a[i], out->path() + QStringLiteral("/a"));
        const QImage y = raster(b[i], out->path() + QStringLiteral("/b"));
        QVERIFY(!x.isNull());
        QVERIFY2(x == y, qPrintable(QStringLiteral("label %1 differs").arg(i + 1)));
    }
}

void tst_label_content::windowKeepsTheContentAndNothingElse() {
    // A real printer system is used here, and loading the window must leave the settings folder's
    // file list as it was.
    platform::QtPrinterSystem printers;
    test::TestServices ts(printers);
    const std::unique_ptr<shell::WindowRegistry> registry = test::programWindows(ts);
    const QStringList before = QDir(home->settingsDir()).entryList(QDir::Files);
    auto* window = registry->load<printing::LabelContentWindow>();
    QVERIFY(window);
    // The columns of the sample sheet's header are offered.
    QVERIFY(window->CopiesColumn->count() > 1);
    QCOMPARE(window->CopiesColumn->currentIndex(), 0);
    QCOMPARE(window->shown(), printing::LabelContent{});
    QCOMPARE(QDir(home->settingsDir()).entryList(QDir::Files), before);

    window->CopiesColumn->setCurrentIndex(1);
    const QString column = window->CopiesColumn->currentText();
    window->Price->setCurrentIndex(1);
    window->Rate->setCurrentIndex(1);
    window->Rounding->setCurrentIndex(2);
    window->Form->setCurrentIndex(2);
    // The saved record starts with the chosen column, followed by the stored values of the other
    // choices. test::settingsFile builds the expected bytes under the file's own header.
    window->Save_Click();
    const QByteArray saved = home->readFile(settings::labelContentFile().name);
    QCOMPARE(saved, test::settingsFile(settings::labelContentFile().header(),
                                       {column, "0", "1", "8", "", "2", "2"}));
    printing::LabelContent kept;
    QVERIFY(printing::readLabelContent(home->settingsDir(), kept));
    // Reading the file back gives exactly what the window shows, so the save and the read agree.
    QCOMPARE(kept, window->shown());
    // Esc closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->isUnloaded());
}

// The preview of a row and each of its printed copies agree, with a tax-inclusive price.
void tst_label_content::previewIsTheCopiesAndTaxedPriceThatPrint() {
    // Quantity 2 and rate 8 on a pre-tax price of 1000 give two labels of "1,080円(税込)".
    useRows({{kBarcode, "AAA", "x", "1000", "2", "8"}});
    const QString pdfs = out->path() + QStringLiteral("/pdf");
    const test::ProgramRun r =
        print({QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName,
               QStringLiteral("--copies-column"), QStringLiteral("数量"), QStringLiteral("--tax"),
               QStringLiteral("pre"), QStringLiteral("--tax-rate"), QStringLiteral("税率")},
              pdfs);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList files = pdfsIn(pdfs);
    QCOMPARE(files.size(), 2);

    printing::LabelContent content;
    content.copiesColumn = QStringLiteral("数量");
    content.price = printing::LabelContent::Price::PreTax;
    content.rateColumn = QStringLiteral("税率");
    printing::ContentColumns columns;
    // Binding maps the content's column names to indexes in this header. It fails if a named
    // column is absent.
    QVERIFY(columns.bind(content, {"JAN", "品名", "名称", "価格", "数量", "税率"}));
    const printing::RowLabel row =
        printing::RowLabel::of(columns, 1,
                               {kBarcode, QStringLiteral("AAA"), QStringLiteral("x"),
                                QStringLiteral("1000"), QStringLiteral("2"), QStringLiteral("8")});
    QCOMPARE(row.copies, 2);
    QCOMPARE(row.label.priceLine, QStringLiteral("1,080円(税込)"));
    // The label as the job forms preview it, on the paper the run printed on.
    cli::PrintSettings kept;
    QVERIFY(cli::readLabelSettings(home->settingsDir(), kept));
    platform::QtPrinterSystem printers;
    QVERIFY(printers.bind(int(printers.installedPrinters().indexOf(platform::kPdfPrinterName))));
    // The preview page uses the paper the run printed on, and 300 matches the resolution at which
    // the PDFs are rasterised.
    printing::applyRunPaper(printers, home->settingsDir());
    const printing::PreviewPage preview = printing::previewLabel(
        printing::laidOut(row.label, kept.titles, kept.positions, printing::labelBaseFont()),
        printers, 300);
    QVERIFY(preview.outcome.printed());
    for (const QString& pdf : files) {
        const QImage printed = raster(pdf, out->path() + QStringLiteral("/printed"));
        // The page within a pixel, compared where both have one.
        QVERIFY(qAbs(printed.width() - preview.image.width()) <= 1 &&
                qAbs(printed.height() - preview.image.height()) <= 1);
        // Ink of one with no ink within two pixels in the other (the rasterisers' edges and
        // synthesised bold differ by that much), as a share of the box holding the ink of both.
        const auto ink = [](const QImage& i, int x, int y) {
            return x >= 0 && y >= 0 && x < i.width() && y < i.height() &&
                   qGray(i.pixel(x, y)) < 128;
        };
        const auto inkNear = [&](const QImage& i, int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (ink(i, x + dx, y + dy)) return true;
            return false;
        };
        QRect box;
        qint64 differing = 0;
        // The loops cover only the area both images share, since their sizes may differ by a
        // pixel.
        for (int y = 0; y < std::min(printed.height(), preview.image.height()); ++y)
            for (int x = 0; x < std::min(printed.width(), preview.image.width()); ++x) {
                const bool a = ink(printed, x, y);
                const bool b = ink(preview.image, x, y);
                if (a || b) box |= QRect(x, y, 1, 1);
                if (a != b)
                    differing += a ? !inkNear(preview.image, x, y) : !inkNear(printed, x, y);
            }
        QVERIFY(!box.isEmpty());
        // The qint64 product keeps a large box's area from overflowing an int. For a 1000 by 600
        // box, the 1% limit is 6000 differing pixels.
        const double share = double(differing) / (qint64(box.width()) * box.height());
        // When the limit is exceeded, both crops are saved and the temporary folder is kept, so
        // the two images can be inspected after the test.
        if (share > 0.01) {
            printed.copy(box).save(out->path() + QStringLiteral("/printed-label.png"));
            preview.image.copy(box).save(out->path() + QStringLiteral("/preview.png"));
            out->setAutoRemove(false);
        }
        QVERIFY2(
            share <= 0.01,
            qPrintable(QStringLiteral("%1 % differ, in %2").arg(share * 100).arg(out->path())));
    }
}

QTEST_MAIN(tst_label_content)
#include "tst_label_content.moc"
