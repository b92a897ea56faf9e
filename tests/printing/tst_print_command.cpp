// pellix-print all and range run as programs over real workbooks, printing to "Pellix PDF" in a
// folder of the test's own: what they report, how they end, and what the labels hold, read back
// with poppler and zbar.
#include "platform/PrinterSystem.h"
#include "platform/Regional.h"
#include "printing/Module1.h"
#include "printing/SheetLayout.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <fcntl.h>
#include <stdio.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pellix;
using pellix::test::testData;

namespace {

using Run = test::ProgramRun;

// One word read back from a PDF, with its top left corner in millimetres.
struct Word {
    QString text;
    double xMm = 0;
    double yMm = 0;
};

// Runs a tool and returns its standard output as UTF-8; waits up to 60 s and returns an empty
// string on a timeout or an abnormal exit.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Words of the first page with their top left corners in millimetres.
QList<Word> words(const QString& pdf) {
    // pdftotext -bbox writes HTML to standard output ("-"), one word element per word with its
    // bounding box in points.
    const QString html = tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"});
    // Captures xMin, yMin and the word text; the max coordinates are matched but not kept.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<Word> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // NFKC folds full-width and half-width forms so words compare with plain strings; points
        // become millimetres by 25.4/72, e.g. 56.69 pt gives 20 mm.
        out << Word{m.captured(3).normalized(QString::NormalizationForm_KC),
                    m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72};
    }
    return out;
}

}  // namespace

// Runs the pellix-print program as a separate process: each test gets a temporary config home with
// default settings and a temporary folder that run() names as the PDF output folder.
class tst_print_command : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyLabelOfTheRun();
    void adjustmentsBeyondRangePrintAtTheBound();
    void endings_data();
    void endings();
    void unknownPrinter();
    void writeFailureNamesTheFirstLostLabel();
    void labelNumbersEnd_data();
    void labelNumbersEnd();
    void check_data();
    void check();
    void keptPrinterGoneStopsTheRun();
    void freshInstall();
    void checkOnTheStoredPaper_data();
    void checkOnTheStoredPaper();
    void relativePdfFolderRefused_data();
    void relativePdfFolderRefused();
    void rowsEscapeControlCharacters_data();
    void rowsEscapeControlCharacters();
    void sheetOptions_data();
    void sheetOptions();

  private:
    Run run(const QStringList& args) const;
    void useWorkbook(const QString& file, const QString& sheet = QStringLiteral("Sheet1"));
    QStringList labels() const {
        return QDir(out->path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<QTemporaryDir> out;
};

// Stops the whole test at once, naming the tool, if poppler's or zbar's programs are not on the
// PATH.
void tst_print_command::initTestCase() {
    for (const char* t : {"pdftotext", "pdftoppm", "zbarimg"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty(), t);
}

void tst_print_command::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    out = std::make_unique<QTemporaryDir>();
    // The label origin at 10 mm, 20 mm, no size adjustment.
    QStringList positions;
    // Fields 2, 3 and 4 of the position record are rewritten and the file written back with its
    // header, so every test starts from the same origin.
    QVERIFY(settings::readRecord(home->settingsDir(), settings::positionFile(), positions));
    positions[2] = QStringLiteral("10");
    positions[3] = QStringLiteral("20");
    positions[4] = QStringLiteral("0");
    home->writeFile(settings::kPositionFile,
                    test::settingsFile(settings::positionHeader(), positions));
}

void tst_print_command::cleanup() {
    out.reset();
    home.reset();
}

// Copies the system environment, points the PDF folder variable at out and runs the program with a
// 120 s limit.
Run tst_print_command::run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), out->path());
    return test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), args, 120000, env);
}

void tst_print_command::useWorkbook(const QString& file, const QString& sheet) {
    home->useWorkbook(file, sheet);
}

void tst_print_command::everyLabelOfTheRun() {
    useWorkbook(QStringLiteral("sample.xls"));
    // rows lists the records of the run, one tab-separated line per row with the barcode first;
    // the label checks compare against these.
    const Run rows = run({"rows"});
    QCOMPARE(rows.out.size(), 20);

    const Run r = run({"all", "--printer", "Pellix PDF"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(u"処理終了: 印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"),
             qPrintable(r.err));
    // One "number<TAB>barcode" line on standard output for each label printed.
    QCOMPARE(r.out.size(), 20);
    const QStringList files = labels();
    // Files sort by name in label order, since their numbers are zero-padded (label-000001.pdf).
    QCOMPARE(files.size(), 20);

    for (int i = 0; i < 20; ++i) {
        const QStringList record = rows.out[i].split(u'\t');
        QCOMPARE(r.out[i], QStringLiteral("%1\t%2").arg(i + 1).arg(record[0]));
        const QString pdf = out->path() + u'/' + files[i];

        // The barcode decodes from a raster at a printer's resolution.
        const QString png = out->path() + QStringLiteral("/page");
        // Renders the label at 300 dpi to page.png; -singlefile leaves out the page suffix, and
        // each label overwrites the previous image.
        tool(QStringLiteral("pdftoppm"), {"-r", "300", "-png", "-singlefile", pdf, png});
        // zbarimg -q prints the symbol type and data, e.g. "EAN-13:" followed by the 13 digits.
        QCOMPARE(tool(QStringLiteral("zbarimg"), {"-q", png + QStringLiteral(".png")}).trimmed(),
                 QStringLiteral("EAN-13:") + record[0]);

        // The texts stand where the renderer puts them, from the origin (10, 20).
        const QString price =
            *printing::Module1::formatPrice(record[3], platform::regionalLocale());
        struct Expected {
            QString text;
            double x;
            double y;
        };
        // From the origin at (10, 20): the item name at (+3, +4), the price at (+13, +9.7), the
        // tax label at (+1, +11) and the first barcode digit at (+4, +21).
        const QList<Expected> expected = {
            {record[1], 13, 24},  // item name (one word in the sample)
            {price.normalized(QString::NormalizationForm_KC), 23, 29.7},
            {QStringLiteral("税込価格"), 11, 31},
            {record[0].left(1), 14, 41},  // first digit of the JAN text
        };
        const QList<Word> found = words(pdf);
        for (const Expected& e : expected) {
            bool seen = false;
            // A word counts when its text matches and its corner lies within 0.5 mm of the
            // expected point on both axes.
            for (const Word& w : found)
                seen = seen ||
                       (w.text == e.text && qAbs(w.xMm - e.x) <= 0.5 && qAbs(w.yMm - e.y) <= 0.5);
            QVERIFY2(seen, qPrintable(QStringLiteral("label %1: %2 at (%3, %4)")
                                          .arg(i + 1)
                                          .arg(e.text)
                                          .arg(e.x)
                                          .arg(e.y)));
        }
    }
}

// Stored adjustments far beyond the slider's range print as its ends do.
void tst_print_command::adjustmentsBeyondRangePrintAtTheBound() {
    useWorkbook(QStringLiteral("sample.xls"));
    QStringList positions;
    QVERIFY(settings::readRecord(home->settingsDir(), settings::positionFile(), positions));
    // Values far outside any range for x and the adjustment, with y at 25.
    positions[2] = QStringLiteral("1e300");
    positions[3] = QStringLiteral("25");
    positions[4] = QStringLiteral("-1e300");
    home->writeFile(settings::kPositionFile,
                    test::settingsFile(settings::positionHeader(), positions));
    const Run r = run({"range", "1", "1", "--printer", "Pellix PDF"});
    QCOMPARE(r.exitCode, 0);
    const QStringList files = labels();
    QCOMPARE(files.size(), 1);
    // The item name from the origin (20, 20).
    bool seen = false;
    // The name at (23, 24) is the (+3, +4) offset from the origin (20, 20) given above.
    for (const Word& w : words(out->path() + u'/' + files[0]))
        seen = seen || (w.text == QStringLiteral("文具") && qAbs(w.xMm - 23) <= 0.5 &&
                        qAbs(w.yMm - 24) <= 0.5);
    QVERIFY(seen);
}

// Rows of the table: the workbook and sheet, the arguments before the printer, the exit code, the
// first and last reported lines as prefixes, and a text that must appear on standard error.
void tst_print_command::endings_data() {
    QTest::addColumn<QString>("workbook");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("rowsPrinted");  // the row numbers reported, first and last
    QTest::addColumn<QString>("message");          // on standard error

    const QString end = QStringLiteral("処理終了: 印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。");
    QTest::newRow("range 3 to 5") << "sample.xls"
                                  << "Sheet1" << QStringList{"range", "3", "5"} << 0
                                  << QStringList{"3\t4900012345747", "5\t4900012345884"} << end;
    // A reversed range or a non-whole bound fails with exit code 1 before any label.
    QTest::newRow("range reversed")
        << "sample.xls"
        << "Sheet1" << QStringList{"range", "5", "3"} << 1 << QStringList{}
        << QStringLiteral("ERROR: 開始行 (5) が終了行 (3) より後になっています。");
    QTest::newRow("range bound not a whole number")
        << "sample.xls"
        << "Sheet1" << QStringList{"range", "3", "5.5"} << 1 << QStringList{}
        << QStringLiteral("ERROR: 行数が無効です");
    // A 301-row workbook stops after 300 labels with exit code 3 and states the count.
    QTest::newRow("allowance") << "rows301.xls"
                               << "Sheet1" << QStringList{"all"} << 3 << QStringList{"1\t", "300\t"}
                               << QStringLiteral("今回印刷したラベル: 300枚");
    // The other workbook formats print the same rows, and stop at the same row.
    QTest::newRow("range 3 to 5, .xlsx")
        << "sample.xlsx"
        << "Sheet1" << QStringList{"range", "3", "5"} << 0
        << QStringList{"3\t4900012345747", "5\t4900012345884"} << end;
    QTest::newRow("all, .ods") << "sample.ods"
                               << "Sheet1" << QStringList{"all"} << 0
                               << QStringList{"1\t4900012345600", "20\t"} << end;
    QTest::newRow("range 3 to 5, CSV (no sheet name needed)")
        << "sample.csv"
        << "" << QStringList{"range", "3", "5"} << 0
        << QStringList{"3\t4900012345747", "5\t4900012345884"} << end;
    // A price cell holding text stops the run at row 8, after rows 1 to 7.
    QTest::newRow("text price, CSV")
        << "awkward-cells.csv"
        << "" << QStringList{"all"} << 1 << QStringList{"1\t4900012345600", "7\t4900012346027"}
        << QStringLiteral("8行目のラベルを印刷できませんでした");
    QTest::newRow("text price") << "awkward-cells.xls"
                                << "sheet1" << QStringList{"all"} << 1
                                << QStringList{"1\t4900012345600", "7\t4900012346027"}
                                << QStringLiteral("8行目のラベルを印刷できませんでした");
}

void tst_print_command::endings() {
    QFETCH(QString, workbook);
    QFETCH(QString, sheet);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, rowsPrinted);
    QFETCH(QString, message);
    useWorkbook(workbook, sheet);
    // The printer is named for the call, so each row's outcome does not depend on a stored printer
    // choice.
    args << QStringLiteral("--printer") << QStringLiteral("Pellix PDF");
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (rowsPrinted.isEmpty()) {
        QCOMPARE(r.out, QStringList());
    } else {
        QVERIFY(r.out.first().startsWith(rowsPrinted.first()));
        QVERIFY(r.out.last().startsWith(rowsPrinted.last()));
        // The row number is the text before the first tab; the reported lines must be consecutive,
        // e.g. 3 and 5 give 3 lines, 1 and 300 give 300.
        const int first = rowsPrinted.first().section(u'\t', 0, 0).toInt();
        const int last = rowsPrinted.last().section(u'\t', 0, 0).toInt();
        QCOMPARE(r.out.size(), last - first + 1);
    }
    // One PDF for each reported line, and none when nothing was reported.
    QCOMPARE(labels().size(), r.out.size());
}

void tst_print_command::unknownPrinter() {
    useWorkbook(QStringLiteral("sample.xls"));
    const Run r = run({"all", "--printer", "No Such Queue"});
    QCOMPARE(r.exitCode, 1);
    // The message names the unknown queue and also mentions Pellix PDF.
    QVERIFY2(r.err.contains(u"「No Such Queue」") && r.err.contains(u"Pellix PDF"),
             qPrintable(r.err));
    QCOMPARE(labels(), QStringList());
}

// The message's cause in Japanese: nothing of the system's English texts, once the paths in the
// folder are taken out.
bool causeInJapanese(QString message, const QString& dir) {
    message.remove(QRegularExpression(QRegularExpression::escape(dir) + QStringLiteral("\\S*")));
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
    message.remove(QStringLiteral("PDF"));
    return !english.match(message).hasMatch();
}

// Uses a 120-row workbook so the run is still printing when the folder is swapped; "moved" starts
// as an empty file.
void tst_print_command::writeFailureNamesTheFirstLostLabel() {
    // While the run prints, its output folder becomes a file: from then on no label can be
    // written. The labels written before stay in the folder, now under another name.
    useWorkbook(QStringLiteral("rows120.xls"));
    const QString dir = out->filePath(QStringLiteral("labels"));
    const QString moved = out->filePath(QStringLiteral("moved"));
    QVERIFY(QDir().mkpath(dir));
    QFile blocker(moved);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELLIX_PRINT_EXE), {"all", "--printer", "Pellix PDF"});
    // Waits for the first reported label, so the folder is swapped only after at least one label
    // is written.
    QVERIFY(p.waitForReadyRead(60000));
    // One step, so that no label is written between the folder going and the file coming.
    QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(dir).constData(), AT_FDCWD,
                         QFile::encodeName(moved).constData(), RENAME_EXCHANGE),
             0);
    QVERIFY(p.waitForFinished(120000));
    const QStringList reported =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);

    // Every label reported is in its file, in order; the message names the row after the last
    // one, and counts what was written.
    const QStringList files =
        QDir(moved).entryList({QStringLiteral("label-*.pdf")}, QDir::Files, QDir::Name);
    QVERIFY(!reported.isEmpty());
    QVERIFY2(reported.size() < 120, qPrintable(err));
    QCOMPARE(files.size(), reported.size());
    for (qsizetype i = 0; i < reported.size(); ++i) {
        // Reported row numbers run 1, 2, 3… with no gaps.
        QCOMPARE(reported[i].section(u'\t', 0, 0).toLongLong(), i + 1);
        // Six-digit zero padding in base 10: label 1 is label-000001.pdf.
        QCOMPARE(files[i], QStringLiteral("label-%1.pdf").arg(i + 1, 6, 10, QLatin1Char('0')));
    }
    // The message names the row after the last reported one; with 7 reported it names row 8 and a
    // count of 7.
    QVERIFY2(err.contains(
                 QStringLiteral("%1行目のラベルを印刷できませんでした").arg(reported.size() + 1)),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("印刷したラベル: %1枚").arg(reported.size())),
             qPrintable(err));
    QVERIFY2(causeInJapanese(err, dir), qPrintable(err));
}

// 9223372036854775807 is the largest value a signed 64-bit integer holds; the file already present
// decides how many label numbers are left.
void tst_print_command::labelNumbersEnd_data() {
    QTest::addColumn<QString>("present");   // the label already in the folder
    QTest::addColumn<QStringList>("made");  // the labels the run makes before the numbers end
    QTest::newRow("one number left")
        << QStringLiteral("label-9223372036854775806.pdf")
        << QStringList{QStringLiteral("label-9223372036854775807.pdf")};
    QTest::newRow("none left") << QStringLiteral("label-9223372036854775807.pdf") << QStringList();
    QTest::newRow("a number beyond counting")
        << QStringLiteral("label-99999999999999999999.pdf") << QStringList();
}

// A five-row workbook, so the run would go on if numbers remained. With ...806 present, the run
// writes ...807, then fails on row 2 after 1 label.
void tst_print_command::labelNumbersEnd() {
    QFETCH(QString, present);
    QFETCH(QStringList, made);
    useWorkbook(QStringLiteral("rows5.xls"));
    QFile file(out->filePath(present));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Run r = run({"all", "--printer", "Pellix PDF"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out.size(), made.size());
    QVERIFY2(
        r.err.contains(QStringLiteral("%1行目のラベルを印刷できませんでした").arg(made.size() + 1)),
        qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("印刷したラベル: %1枚").arg(made.size())),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("ラベル番号が上限")), qPrintable(r.err));
    // The folder holds the file that was there first followed by the labels made, in name order.
    QCOMPARE(labels(), (QStringList{present} + made));
}

void tst_print_command::check_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("problems");
    // The fixture's known problems plus one for row 10, whose item name of 90 characters overflows
    // the paper's printable area.
    const QStringList all = test::checkRowsProblems() << "10\t品名\t" + QString(90, QChar(u'あ')) +
                                                             "\t用紙の印刷範囲からはみ出します。";
    QTest::newRow("all rows") << QStringList{"check"} << 4 << all;
    QTest::newRow("rows 6 to 7") << QStringList{"check", "6", "7"} << 4 << all.mid(4, 2);
    // A row with only a note is listed but leaves the exit code at 0; exit code 4 appears where
    // the listed lines include an actual problem.
    QTest::newRow("a note alone") << QStringList{"check", "7", "7"} << 0 << all.mid(5, 1);
    QTest::newRow("the clean row") << QStringList{"check", "1", "1"} << 0 << QStringList{};
}

// The problems of a fixture holding each of them and a clean row.
void tst_print_command::check() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, problems);
    useWorkbook(QStringLiteral("check-rows.csv"));
    const Run r = run(args);
    QCOMPARE(r.out, problems);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err, QString());
    QVERIFY(labels().isEmpty());
}

// On a fresh install (no settings folder) the commands make the folder from the defaults, as the
// windows' first start does, and say so; a workbook named for the call needs no settings at all.
void tst_print_command::freshInstall() {
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME points at an empty folder, so no settings folder exists yet; the program
    // makes it as qrv_ini4 under this folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), out->path());
    const QString folder = config.filePath(QStringLiteral("qrv_ini4"));

    const test::ProgramRun count =
        test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), {"count"}, 120000, env);
    QVERIFY2(count.exitCode == 0, qPrintable(count.err));
    QCOMPARE(count.out, QStringList{u"20"_qs});
    QVERIFY2(count.err.contains(
                 QStringLiteral("設定フォルダ %1 がなかったため、既定の設定ファイル").arg(folder)),
             qPrintable(count.err));
    // The message about the new folder does not ask for a restart.
    QVERIFY(!count.err.contains(u"再起動"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/pimraconfig2.txt")));
    // Made once: the next command says nothing of it and prints.
    const test::ProgramRun all = test::runProgram(QStringLiteral(PELLIX_PRINT_EXE),
                                                  {"all", "--printer", "Pellix PDF"}, 120000, env);
    QCOMPARE(all.exitCode, 0);
    QVERIFY2(!all.err.contains(u"設定フォルダ"), qPrintable(all.err));
    QCOMPARE(labels().size(), 20);

    // Settings that cannot be read: the workbook of the call with the default query.
    QVERIFY(QFile::remove(folder + QStringLiteral("/pimraconfig2.txt")));
    const test::ProgramRun named = test::runProgram(
        QStringLiteral(PELLIX_PRINT_EXE),
        {"count", "--workbook", test::testData(QStringLiteral("rows5.xls")), "--sheet", "sheet1"},
        120000, env);
    QVERIFY2(named.exitCode == 0, qPrintable(named.err));
    QCOMPARE(named.out, QStringList{u"5"_qs});
}

// The printer chosen last in the set-up window cannot be reached: the run stops before its first
// label and names it; nothing goes to another printer.
void tst_print_command::keptPrinterGoneStopsTheRun() {
    useWorkbook(QStringLiteral("sample.xls"));
    // Stores a printer name no queue has, with an empty PDF field, as the last choice made in the
    // set-up window.
    home->writeFile(QStringLiteral("pellixprinter.txt"),
                    test::settingsFile({QStringLiteral("PRINTER"), QStringLiteral("PDF")},
                                       {QStringLiteral("PellixGoneQueue"), QString()}));
    const Run r = run({"range", "1", "2"});
    QCOMPARE(r.exitCode, 1);
    // The run stops before any label and does not print the normal end message.
    QVERIFY2(r.err.contains(u"前回選んだプリンター「PellixGoneQueue」が見つかりません") &&
                 !r.err.contains(u"印刷終了"),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY(labels().isEmpty());
    // Named for the call, a printer prints.
    QCOMPARE(run({"range", "1", "2", "--printer", "Pellix PDF"}).exitCode, 0);
    QCOMPARE(labels().size(), 2);
}

void tst_print_command::checkOnTheStoredPaper_data() {
    // yoshi is the paper code written as the third field of the output settings file.
    QTest::addColumn<QString>("yoshi");
    QTest::addColumn<int>("exitCode");
    // The printer's own paper is a 40 x 20 mm label: a run on A4 (code 9) prints the label whole,
    // one on the user-defined size (256) prints it outside the paper.
    QTest::newRow("stored A4") << "9" << 0;
    QTest::newRow("stored user-defined size") << "256" << 4;
}

void tst_print_command::checkOnTheStoredPaper() {
    QFETCH(QString, yoshi);
    QFETCH(int, exitCode);
    useWorkbook(QStringLiteral("sample.xls"));
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(),
                                       {QStringLiteral("ペリックス商店"),
                                        QStringLiteral("税込価格"), yoshi, QStringLiteral("0")}));
    const Run r = run({"check", "1", "1", "--printer", "Pellix PDF", "--paper", "40x20"});
    QCOMPARE(r.exitCode, exitCode);
    // Standard output mentions overflowing the printable area exactly when the stored paper is the
    // user-defined size.
    QCOMPARE(r.out.filter(u"用紙の印刷範囲からはみ出します").isEmpty(), exitCode == 0);
    // A run prints on the same paper.
    const Run print = run({"range", "1", "1", "--printer", "Pellix PDF", "--paper", "40x20"});
    QCOMPARE(print.exitCode, 0);
    const QString info = tool(QStringLiteral("pdfinfo"), {out->filePath(labels().value(0))});
    // 40 x 20 mm is 113.4 x 56.7 points, shown by pdfinfo as 113 x 57 pts; A4 is shown by name.
    QVERIFY2(info.contains(exitCode == 0 ? u"(A4)"_qs : u"113 x 57 pts"_qs), qPrintable(info));
}

void tst_print_command::relativePdfFolderRefused_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("relative") << u"labels"_qs << u"相対パスは使えません"_qs;
    QTest::newRow("tilde") << u"~/labels"_qs << u"シェルが展開する書き方"_qs;
}

void tst_print_command::relativePdfFolderRefused() {
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    useWorkbook(QStringLiteral("sample.xls"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), folder);
    QProcess p;
    p.setProcessEnvironment(env);
    // The program starts in out, so a relative folder would resolve there; the check below shows
    // nothing was created.
    p.setWorkingDirectory(out->path());
    // QProcess runs without a shell, so "~/labels" reaches the program unexpanded.
    p.start(QStringLiteral(PELLIX_PRINT_EXE), {"range", "1", "2", "--printer", "Pellix PDF"});
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("PDFの出力フォルダ %1 を使えません").arg(folder)) &&
                 err.contains(reason),
             qPrintable(err));
    // Nothing was made where the program was started.
    QCOMPARE(QDir(out->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_print_command::rowsEscapeControlCharacters_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::newRow("a terminal's escape sequence")
        << u"\x1b]0;title\x07\x1b[2J品名"_qs << u"\\x1b]0;title\\x07\\x1b[2J品名"_qs;
    QTest::newRow("DEL and a C1 control") << u"a\x7f\u0085b"_qs << u"a\\x7f\\x85b"_qs;
    QTest::newRow("line separator") << u"a\u2028b"_qs << u"a\\u2028b"_qs;
    QTest::newRow("tab and backslash") << u"a\tb\\c"_qs << u"a\\tb\\\\c"_qs;
}

void tst_print_command::rowsEscapeControlCharacters() {
    QFETCH(QString, cell);
    QFETCH(QString, written);
    const QString csv = out->filePath(QStringLiteral("items.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The cell is quoted so the CSV reader keeps tabs and control characters inside it as one
    // field.
    const QString quoted = QStringLiteral("\"%1\"").arg(cell);
    file.write(QStringLiteral("バーコード,品名,名称,売価\r\n4900012345600,%1,名,100\r\n")
                   .arg(quoted)
                   .toUtf8());
    file.close();
    // The workbook is named for the call, with the query given on the command line.
    const Run r = run({"rows", "--workbook", csv, "--query", "select * from"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringList{QStringLiteral("4900012345600\t%1\t名\t100").arg(written)});
}

// Rows: the arguments, the next position stored for the 24-up sheet (0 stores no sheet), the exit
// code, how many PDFs are expected and a text standard error must contain.
void tst_print_command::sheetOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("storedNext");  // the 24-up sheet chosen in the windows; 0: no sheet
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("documents");
    QTest::addColumn<QString>("told");  // on standard error
    // Six labels from position 5 take positions 5 to 10 on one sheet, so the next free position is
    // 11.
    QTest::newRow("24-up from 5") << QStringList{"range", "1",       "6", "--sheet-layout",
                                                 "24",    "--start", "5"}
                                  << 0 << 0 << 1 << "前回の続き: 11 面目から";
    // Stored next 23: three labels take 23 and 24, then position 1 of a new sheet, giving two
    // documents and next position 2.
    QTest::newRow("the sheet chosen, where the last run ended")
        << QStringList{"range", "1", "3"} << 23 << 0 << 2 << "前回の続き: 2 面目から";
    // --sheet-layout none overrides the stored sheet: each of the two labels is its own document.
    QTest::newRow("none over the sheet chosen")
        << QStringList{"range", "1", "2", "--sheet-layout", "none"} << 23 << 0 << 2 << "処理終了";
    QTest::newRow("unknown sheet") << QStringList{"all", "--sheet-layout", "25"} << 0 << 2 << 0
                                   << "ラベル用紙「25」はありません";
    // 3x8 has 24 positions, so a start of 25 is refused with exit code 2.
    QTest::newRow("start beyond the sheet")
        << QStringList{"all", "--sheet-layout", "3x8", "--start", "25"} << 0 << 2 << 0
        << "1 から 24";
    QTest::newRow("start without a sheet")
        << QStringList{"all", "--start", "2"} << 0 << 2 << 0 << "--start はラベル用紙";
}

// The label sheet and the start position of pellix-print: one document a sheet, the next free
// position told, and the settings folder left as it was.
void tst_print_command::sheetOptions() {
    QFETCH(QStringList, args);
    QFETCH(int, storedNext);
    QFETCH(int, exitCode);
    QFETCH(int, documents);
    QFETCH(QString, told);
    useWorkbook(QStringLiteral("sample.xls"));
    if (storedNext > 0) {
        // The sheet is looked up by the same name "24" used on the command line, and written with
        // the position where a run would continue.
        printing::SheetSettings stored;
        stored.chosen = printing::findSheet(QStringLiteral("24"), {})->name;
        stored.next = storedNext;
        QVERIFY(printing::writeSheetSettings(home->settingsDir(), stored));
    }
    // The sheet file's bytes before the run, compared afterwards: the command must not change the
    // stored position.
    const QByteArray before = home->readFile(settings::sheetFile().name);
    const Run r = run(args + QStringList{"--printer", "Pellix PDF"});
    QVERIFY2(r.exitCode == exitCode && r.err.contains(told), qPrintable(r.err));
    QCOMPARE(labels().size(), documents);
    QCOMPARE(home->readFile(settings::sheetFile().name), before);
}

// No GUI application: the test only runs processes and reads their files.
QTEST_GUILESS_MAIN(tst_print_command)
#include "tst_print_command.moc"
