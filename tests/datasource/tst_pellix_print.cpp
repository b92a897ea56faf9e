// pellix-print run as a program, with a settings folder of the test's own.
#include "PellixVersion.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QtTest>

using namespace pellix;
using pellix::test::testData;

namespace {

// What one run of the program left behind: its exit code, and its standard output and standard
// error decoded as UTF-8. exitCode stays -1 unless the process ended normally, so a crash never
// passes for success or for the usage statuses 1 and 2.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built program with exactly these arguments and waits up to 60 seconds; both outputs
// are read from the process's buffers only after the wait, so each test compares the whole output
// of the run at once. A crashed process gives -1 as its exit code.
Run run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PELLIX_PRINT_EXE), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Keyed by file name, so comparing two snapshots with == checks the same names holding the
    // same bytes. QDir::Hidden brings in dot files; only files directly in the folder are listed,
    // and a file that cannot be opened is left out of the map.
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) files.insert(name, f.readAll());
    }
    return files;
}

}  // namespace

class tst_pellix_print : public QObject {
    Q_OBJECT
  private slots:
    void countAndRows();
    void everyFormat_data();
    void everyFormat();
    void failures_data();
    void failures();
    void workbookOption_data();
    void workbookOption();
    void sourceOption_data();
    void sourceOption();
    void help();
    void usage_data();
    void usage();
    void helpAndManualAgree();
    void printers();
};

// The stored database settings name awkward-cells.xls, its sheet1 and the query "select * from ";
// count prints the number of records, rows prints each record as one tab-separated line.
void tst_pellix_print::countAndRows() {
    test::TempConfigHome home;
    home.writeFile(settings::kDatabaseFile,
                   test::settingsFile(settings::databaseHeader(),
                                      {testData("awkward-cells.xls"), "sheet1", "select * from "}));
    const Run count = run({"count"});
    QCOMPARE(count.exitCode, 0);
    QCOMPARE(count.out, QStringLiteral("16\n"));
    QCOMPARE(count.err, QString());

    const Run rows = run({"rows"});
    QCOMPARE(rows.exitCode, 0);
    // Splitting on '\n' leaves one empty string after the final newline, hence 17 parts for 16
    // records.
    const QStringList lines = rows.out.split('\n');
    QCOMPARE(lines.size(), 17);  // 16 records and the end of the last line
    // A barcode stored as a number is printed with all thirteen of its digits.
    QCOMPARE(lines[0], QStringLiteral("4900012345600\t文具\t数値のバーコード\t1500"));
    // An empty cell is an empty field: the line starts with the tab that follows it.
    QCOMPARE(lines[4], QStringLiteral("\t日用品\tバーコード空欄\t300"));
    QCOMPARE(lines[6], QStringLiteral("4900012346027\t家具\t価格空欄\t"));
    // The CR LF inside a cell is written as the four characters \r\n, so each record stays on one
    // line of output.
    QCOMPARE(lines[12], QStringLiteral("4900012346447\t雑貨\t改行を\\r\\n含む名称\t400"));
}

void tst_pellix_print::everyFormat_data() {
    QTest::addColumn<QString>("book");
    for (const char* book : {"awkward-cells.xlsx", "awkward-cells.ods", "awkward-cells.csv"})
        QTest::newRow(book) << QString::fromLatin1(book);
}

// count and rows read a workbook of every format as they read the .xls it was converted from
// (its converter stores line breaks as LF).
void tst_pellix_print::everyFormat() {
    QFETCH(QString, book);
    // Runs count and rows with settings that point at db, each call in a fresh TempConfigHome that
    // ends when the lambda returns, so the .xls run and the run over the converted book each have
    // settings of their own.
    const auto both = [](const QString& db) {
        test::TempConfigHome home;
        home.writeFile(
            settings::kDatabaseFile,
            test::settingsFile(settings::databaseHeader(), {db, "sheet1", "select * from "}));
        return std::pair{run({"count"}), run({"rows"})};
    };
    // The .xls runs give the expected output for the book in the other format.
    const auto [xlsCount, xlsRows] = both(testData("awkward-cells.xls"));
    const auto [count, rows] = both(testData(book));
    QCOMPARE(count.exitCode, 0);
    QCOMPARE(count.out, xlsCount.out);
    QCOMPARE(rows.exitCode, 0);
    QCOMPARE(rows.err, QString());
    // The .xls output writes a stored CR LF as \r\n; the converted book holds only LF, so every
    // \r\n of the reference becomes \n before comparing.
    QCOMPARE(rows.out, QString(xlsRows.out).replace(QLatin1String("\\r\\n"), QLatin1String("\\n")));
}

// Each row gives the whole content of the database settings file and the line expected on standard
// error after the fixed first line.
void tst_pellix_print::failures_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("cause");
    // A settings file of the header and three values: workbook path, sheet, and the query text
    // written before the table name.
    const auto record = [](const QString& db, const QString& kensaku) {
        return test::settingsFile(settings::databaseHeader(), {db, "sheet1", kensaku});
    };
    // The message carries the full path as stored, not the file name alone.
    QTest::newRow("missing workbook")
        << record(testData("gone.xls"), "select * from ")
        << QStringLiteral("ブック「%1」を開けません。ファイルが見つかりません。")
               .arg(testData("gone.xls"));
    // header-only.xls has its header row and no records, so count fails instead of printing 0.
    QTest::newRow("no rows") << record(testData("header-only.xls"), "select * from ")
                             << "該当するデータがありません。";
    // A second statement after the semicolon is refused, even one as plain as select 1.
    QTest::newRow("second statement")
        << record(testData("sample.xls"), "select 1; select * from ")
        << "SQL文が二つ以上あります。実行できるのは、シートを読む SELECT 文一つだけです。";
}

// Every failure gives exit status 1, nothing on standard output, and two lines on standard error:
// the fixed line pointing to the database settings dialog, then the cause.
void tst_pellix_print::failures() {
    QFETCH(QByteArray, file);
    QFETCH(QString, cause);
    test::TempConfigHome home;
    home.writeFile(settings::kDatabaseFile, file);
    const Run count = run({"count"});
    QCOMPARE(count.exitCode, 1);
    QCOMPARE(count.out, QString());
    QCOMPARE(
        count.err,
        QStringLiteral(
            "ERROR: DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。\n") +
            cause + "\n");
}

void tst_pellix_print::workbookOption_data() {
    QTest::addColumn<bool>("stored");  // whether the settings folder holds database settings
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString awkward = testData("awkward-cells.xls");
    // The sheet 在庫 of awkward-cells.xls holds 5 records, while the stored sample.xls holds 20, so
    // the output shows which workbook was read.
    QTest::newRow("file with sheet")
        << true << QStringList{"count", "--workbook", awkward, "--sheet", "在庫"} << 0 << "5\n"
        << QString();
    // Options may come before the command word, with the same result.
    QTest::newRow("options before the command")
        << true << QStringList{"--workbook", awkward, "--sheet", "在庫", "count"} << 0 << "5\n"
        << QString();
    // For a CSV book no --sheet is needed; kana-columns.csv holds 10 records.
    QTest::newRow("CSV without sheet")
        << true << QStringList{"count", "--workbook", testData("kana-columns.csv")} << 0 << "10\n"
        << QString();
    // --query replaces the stored query; with two columns selected each record is still four
    // tab-separated fields, the last two empty, and the comma and quotes inside a name are printed
    // as they are.
    QTest::newRow("query") << true
                           << QStringList{"rows", "--workbook", testData("csv-quoted.csv"),
                                          "--query", "select 価格, 名称 from"}
                           << 0 << "400\t改行を\\r\\n含む名称\t\t\n500\tカンマ,と\"引用符\"\t\t\n"
                           << QString();
    // Without stored database settings, the three options together give the run all it needs; the
    // sheet name with spaces travels as one argument.
    QTest::newRow("no stored settings, all three given")
        << false << QStringList{"count",   "--workbook",   awkward, "--sheet", "Sheet With Space",
                                "--query", "select * from"}
        << 0 << "3\n"
        << QString();
    // The same message as a stored path to a missing workbook gives.
    QTest::newRow("missing file")
        << true << QStringList{"count", "--workbook", testData("gone.xls")} << 1 << QString()
        << QStringLiteral(
               "ERROR: DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。\n"
               "ブック「%1」を開けません。ファイルが見つかりません。\n")
               .arg(testData("gone.xls"));
    // --workbook as the last argument has no value: a usage error with status 2, not the status 1
    // of a workbook that cannot be read.
    QTest::newRow("no file name")
        << true << QStringList{"count", "--workbook"} << 2 << QString()
        << "pellix-print: --workbook にファイル名がありません。 pellix-print --help "
           "を参照してください。\n";
}

// A workbook named on the command line is read for that call alone: the settings folder is read
// for the rest and left byte for byte as it was.
void tst_pellix_print::workbookOption() {
    QFETCH(bool, stored);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    test::TempConfigHome home;
    home.installDefaults({settings::kOutputFile});
    // Only rows that expect stored settings write them, so the sample.xls path is what --workbook
    // has to override.
    if (stored)
        home.writeFile(settings::kDatabaseFile,
                       test::settingsFile(settings::databaseHeader(),
                                          {testData("sample.xls"), "sheet1", "select * from "}));
    // Taken after the settings are written, so the comparison at the end also proves the stored
    // workbook path was not replaced by the one given on the command line.
    const auto before = snapshot(home.settingsDir());
    const Run r = run(args);
    // Standard error is compared first, so a failing row reports the program's own message before
    // the exit status.
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    QCOMPARE(snapshot(home.settingsDir()), before);
}

// Three ways to reach the same view: a connection URI, a service name, and an ODBC data source
// prefixed with "odbc:"; the service row names the view with its schema.
void tst_pellix_print::sourceOption_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("table");
    const QString odbc = QStringLiteral("odbc:") + qEnvironmentVariable("PELLIX_TEST_ODBC_DSN");
    QTest::newRow("uri") << qEnvironmentVariable("PELLIX_TEST_PG_URI") << "items_view";
    QTest::newRow("service") << "service=pellixtest"
                             << "public.items_view";
    QTest::newRow("odbc") << odbc << "items_view";
}

// count and rows over a database server (the private PostgreSQL server, when the suite started
// one) give what the server's own client gives for the same view; the settings folder, holding a
// workbook path, is left as it was.
void tst_pellix_print::sourceOption() {
    // Skips every row when PELLIX_TEST_PG_URI is empty, the service and odbc rows too, since the
    // expected output is read through that URI.
    if (qEnvironmentVariableIsEmpty("PELLIX_TEST_PG_URI"))
        QSKIP("no private PostgreSQL server (scripts/pg-private start sets PELLIX_TEST_PG_URI)");
    QFETCH(QString, source);
    QFETCH(QString, table);
    test::TempConfigHome home;
    home.installDefaults({settings::kOutputFile});
    home.writeFile(settings::kDatabaseFile,
                   test::settingsFile(settings::databaseHeader(),
                                      {testData("sample.xls"), "sheet1", "select * from "}));
    const auto before = snapshot(home.settingsDir());
    // psql -A prints unaligned rows, -t drops the headers and the row count, and -F sets the tab
    // as field separator: one line per row with fields joined by tabs, the form rows prints.
    QProcess psql;
    psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
               {QStringLiteral("-AtF\t"), qEnvironmentVariable("PELLIX_TEST_PG_URI"),
                QStringLiteral("-c"), QStringLiteral("select * from items_view")});
    QVERIFY(psql.waitForFinished(60000));
    const QString expected = QString::fromUtf8(psql.readAllStandardOutput());
    // The view holds 55,500 rows; checking this first keeps an empty or partial psql output from
    // making the comparison below pass.
    QCOMPARE(expected.count(u'\n'), 55500);

    // With --source, --sheet names the view or table to read.
    const Run count = run({"count", "--source", source, "--sheet", table});
    QCOMPARE(count.err, QString());
    QCOMPARE(count.out, QStringLiteral("55500\n"));
    // Here the options come before the command, the other order from count above.
    const Run rows = run({"--source", source, "--sheet", table, "rows"});
    QCOMPARE(rows.err, QString());
    QCOMPARE(rows.exitCode, 0);
    QCOMPARE(rows.out, expected);
    QCOMPARE(snapshot(home.settingsDir()), before);
}

// Help prints both the Japanese and the English usage line and exits 0; --version prints the
// program name, the product name and PELLIX_VERSION on one line.
void tst_pellix_print::help() {
    const Run r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("使い方: pellix-print <コマンド>")));
    QVERIFY(r.out.contains(QStringLiteral("Usage: pellix-print <command>")));
    QVERIFY(r.out.contains(QStringLiteral("count")) && r.out.contains(QStringLiteral("rows")) &&
            r.out.contains(QStringLiteral("printers")));
    const Run version = run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("pellix-print (Pellix) " PELLIX_VERSION "\n"));
    // An unknown word is a usage error: status 2, and the message repeats the word.
    const Run unknown = run({"frobnicate"});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.contains(QStringLiteral("frobnicate")));
}

// firstLine is the first line of standard error only; the help pointer some messages carry sits on
// that same line.
void tst_pellix_print::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine");  // of standard error
    const QString book = testData("sample.xls");
    const QString help = QStringLiteral(" pellix-print --help を参照してください。");
    const QString extra = QStringLiteral("pellix-print: 余分な引数があります。") + help;
    // With no command, the first line of standard error is empty.
    QTest::newRow("no command") << QStringList{} << 2 << QString();
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << 2
        << "pellix-print: 不明なコマンド「frobnicate」です (unknown command)。pellix-print "
           "--help を参照してください。";
    QTest::newRow("unknown option alone")
        << QStringList{"--bogus"} << 2
        << "pellix-print: 不明なコマンド「--bogus」です (unknown command)。pellix-print "
           "--help を参照してください。";
    // An unknown option after a command is told as an extra argument, not as an unknown command.
    QTest::newRow("unknown option") << QStringList{"rows", "--bogus"} << 2 << extra;
    QTest::newRow("another command's option")
        << QStringList{"count", "--printer", "X"} << 2 << extra;
    QTest::newRow("sheet without its name")
        << QStringList{"count", "--sheet"} << 2
        << QStringLiteral("pellix-print: --sheet にシート名がありません。") + help;
    // A missing printer or paper value gives status 1 and no help pointer, unlike a missing sheet
    // name, which gives status 2.
    QTest::newRow("printer without its name")
        << QStringList{"all", "--printer"} << 1
        << "pellix-print: --printer にプリンター名がありません。";
    QTest::newRow("paper without its size")
        << QStringList{"range", "1", "1", "--paper"} << 1
        << "pellix-print: --paper に用紙の大きさ (幅x高さ、mm) がありません。";
    // An option between the two row numbers is refused as missing row numbers, with status 2.
    QTest::newRow("an option between the rows")
        << QStringList{"range", "1", "--bogus", "2"} << 2
        << QStringLiteral("pellix-print: 最初と最後の行番号が必要です。") + help;
    // A negative number is a row number, and "--" an argument, not the parser's own mark.
    QTest::newRow("negative row") << QStringList{"check", "-1",      "2",     "--workbook",
                                                 book,    "--sheet", "sheet1"}
                                  << 0 << QString();
    // Here "--" stands where the first row number goes and is refused as not an integer.
    QTest::newRow("lone --") << QStringList{"check", "--", "2", "--workbook", book} << 2
                             << QStringLiteral("pellix-print: 行番号は整数で指定してください。") +
                                    help;
    QTest::newRow("calibration: unknown option")
        << QStringList{"calibration", "--bogus"} << 2
        << "pellix-print: calibration に使えない引数「--bogus」があります。";
    // --across with nothing after it is reported as the empty value, together with the allowed
    // range and step.
    QTest::newRow("calibration: value missing")
        << QStringList{"calibration", "--across"} << 2
        << "pellix-print: --across の値「」は使えません。-10.0 ～ +10.0 mm の範囲で、0.1 "
           "単位の数を指定してください。";
    QTest::newRow("an option's value counts")
        << QStringList{"history", "--printer", "X"} << 2
        << QStringLiteral("pellix-print: 実行番号は 1 つだけ指定します。") + help;
    // reprint needs a run number and a label number; one number alone is refused with status 2.
    QTest::newRow("reprint without labels")
        << QStringList{"reprint", "1"} << 2
        << QStringLiteral("pellix-print: 実行番号とラベル番号が必要です。") + help;
}

// Wrong calls get the same Japanese message and exit status whether the mistake is in an option
// or in the arguments, from both programs.
void tst_pellix_print::usage() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    test::TempConfigHome home;
    home.installDefaults();
    const Run r = run(args);
    // Only the first line is compared, so whatever standard error holds after it does not matter.
    QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), firstLine);
    QCOMPARE(r.exitCode, exitCode);
}

// --help and the manual pages (English and Japanese) name the same commands and options.
void tst_pellix_print::helpAndManualAgree() {
    // Names are gathered from --help and from both manual page sources in the source tree and
    // compared as sets, so order and repeats do not matter.
    const QString help = run({"--help"}).out;
    const auto names = [](const QString& text, const QString& pattern) {
        QSet<QString> found;
        for (const auto& m : QRegularExpression(pattern).globalMatch(text)) found << m.captured(1);
        return found;
    };
    // An optional backslash before each dash lets one pattern match "--workbook" in the help and
    // "\-\-workbook" in the manual source, capturing "workbook" from both.
    const QString option = QStringLiteral("(?:\\\\)?-(?:\\\\)?-([a-z]+)");
    // A command is a lowercase word at the start of a line, after two spaces as the help lists
    // them, or after a ".TP" line followed by ".B " or ".BR " as the manual marks them.
    const QString command = QStringLiteral("^(?:  |\\.TP\\n\\.BR? )([a-z]+)\\b");
    const QSet<QString> helpOptions = names(help, option);
    // Keeps two empty sets, which would compare equal, from passing.
    QVERIFY(helpOptions.contains(QStringLiteral("workbook")));
    for (const char* page : {"/data/man/pellix-print.1.in", "/data/man/ja/pellix-print.1.in"}) {
        QFile f(QStringLiteral(PELLIX_SOURCE_DIR) + QLatin1String(page));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString man = QString::fromUtf8(f.readAll());
        QCOMPARE(names(man, option), helpOptions);
        QRegularExpression lines(command, QRegularExpression::MultilineOption);
        QSet<QString> manCommands, helpCommands;
        for (const auto& m : lines.globalMatch(man)) manCommands << m.captured(1);
        // In the help, commands are taken only from the second block of text between blank lines,
        // so indented words elsewhere do not count; the manual is searched whole.
        for (const auto& m : lines.globalMatch(help.section(QStringLiteral("\n\n"), 1, 1)))
            helpCommands << m.captured(1);
        QCOMPARE(manCommands, helpCommands);
    }
}

// Each line starts with a one-character mark and a space before the printer name; "* " marks the
// application printer.
void tst_pellix_print::printers() {
    const Run r = run({"printers"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The built-in PDF printer comes last, with the user-defined paper code among its codes; one
    // printer, and only one, is marked as the application printer.
    QVERIFY2(lines.last().mid(1).startsWith(QStringLiteral(" Pellix PDF\t")), qPrintable(r.out));
    // The second tab-separated field is the comma-separated list of paper codes. The fields after
    // it follow from 1,200 dpi: 113 modules of 13 dots are 1,469 dots, 1,469 / 1,200 × 25.4 =
    // 31.09 mm; one module is 13 / 1,200 × 25.4 = 0.275 mm, and 0.275 / 0.33 = 0.83.
    QVERIFY(lines.last().section(QLatin1Char('\t'), 1, 1).split(QLatin1Char(',')).contains("256"));
    // Its resolution is the PDF's, 1,200 dpi, where the barcode's 113 modules of 13 dots each
    // print 31.09 mm wide.
    // Its module: 13 dots, 0.275 mm, magnification 0.83 against GS1's 0.33 mm. Its labels are
    // sent as PDF.
    QCOMPARE(lines.last().section(QLatin1Char('\t'), 2),
             QStringLiteral("1200 dpi\t31.09 mm\t13 ドット\t0.275 mm\t倍率 0.83\tPDF"));
    // Exactly one line carries the mark.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\* "))).size(), 1);
}

QTEST_GUILESS_MAIN(tst_pellix_print)
#include "tst_pellix_print.moc"
