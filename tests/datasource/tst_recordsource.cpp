// The record source over real workbooks: counts, records, the grid, cell texts, letter case,
// the database settings, and the query engine's refusals.
#include "datasource/DatabaseSettings.h"
#include "datasource/RecordCount.h"
#include "datasource/RecordSource.h"
#include "datasource/Workbook.h"
#include "datasource/WorkbookCache.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <sqlite3.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellix;
using namespace pellix::datasource;
using pellix::test::testData;

// Lets ErrorKind serve as a column type in the data-driven tests.
Q_DECLARE_METATYPE(pellix::ErrorKind)

namespace {

// Builds the query text the way stored settings make it: queryText appends the table in brackets
// with a "$", so sheetQuery("select * from ", "sheet1") gives "select * from [sheet1$]". The
// workbook path is left empty because only the text is used.
QString sheetQuery(const QString& select, const QString& table) {
    return DatabaseSettings{QString(), table, select}.queryText();
}

// A record written as the four fields joined by "|", an empty cell as "-".
QString joined(const Record& r) {
    QStringList parts;
    // Example: a record whose price cell is empty prints as "4900012346027|家具|価格空欄|-".
    for (const Field& f : r.fields) parts << (f ? *f : QStringLiteral("-"));
    return parts.join(QLatin1Char('|'));
}

// Collects records from the row the source stands on to the end, without rewinding first; a
// failing moveNext ends the list early, so an error shows as a shorter list.
QStringList allRecords(RecordSource& source) {
    QStringList out;
    while (!source.atEnd()) {
        out << joined(source.record());
        if (!source.moveNext()) break;
    }
    return out;
}

// For the rest of the scope, files are reached with the rights of an ordinary user, so that a file
// without read permission is unreadable even when the test runs as root. File access rights
// belong to the calling thread only; nothing else in the process is affected.
class OrdinaryUserFiles {
  public:
    // Does nothing unless the effective user is root, so a test run by an ordinary user is left as
    // it is and active() stays true.
    OrdinaryUserFiles() {
        if (::geteuid() != 0) return;
        // The user and group "nobody" own nothing here.
        constexpr uid_t kNobody = 65534;
        constexpr gid_t kNoGroup = 65534;
        ::setfsgid(kNoGroup);
        ::setfsuid(kNobody);
        // Set before checking, so the destructor puts root's ids back even when only one of the
        // two calls took effect.
        changed_ = true;
        // Passing -1 changes nothing and makes each call return the id in force, so this checks
        // that both changes took effect.
        active_ = ::setfsuid(uid_t(-1)) == int(kNobody) && ::setfsgid(gid_t(-1)) == int(kNoGroup);
    }
    // Puts 0 back for both ids, ending the change made for the object's scope.
    ~OrdinaryUserFiles() {
        if (!changed_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // A copy would put the ids back a second time when it is destroyed, at a moment of its own.
    OrdinaryUserFiles(const OrdinaryUserFiles&) = delete;
    OrdinaryUserFiles& operator=(const OrdinaryUserFiles&) = delete;
    // False when running as root without the right to take another user's file access rights.
    bool active() const { return active_; }

  private:
    // True once the ids were changed, so the destructor knows to put them back.
    bool changed_ = false;
    // Starts true: a process that is not root already reaches files as an ordinary user.
    bool active_ = true;
};

// True while the process holds a descriptor of the file at path.
bool fileHeldOpen(const QString& path) {
    // Resolved to its canonical form, the form in which each /proc/self/fd link names an open
    // file.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System also lists links whose targets are not files, such as pipes and sockets, so no
    // descriptor is skipped.
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target) return true;
    return false;
}

// Returns an empty array when the file cannot be opened; the caller checks for it so that two
// unreadable files cannot compare equal.
QByteArray sha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class tst_recordsource : public QObject {
    Q_OBJECT
  private slots:
    void workbookCache_data();
    void workbookCache();
    void sharedWorkbookKeepsTheRowHeld();
    void counts_data();
    void counts();
    void emptyResultFailsTheCount();
    void halfWidthKanaColumns();
    void awkwardCellsRecordByRecord();
    void gridHasEveryColumnRecordTheFirstFour();
    void otherSheetsByName_data();
    void otherSheetsByName();
    void formulaResults();
    void cellTexts();
    void dates1904();
    void headerNamesAndLetterCase_data();
    void headerNamesAndLetterCase();
    void failures_data();
    void failures();
    void unusablePaths_data();
    void unusablePaths();
    void refusedQueriesWriteNothing_data();
    void refusedQueriesWriteNothing();
    void runawayQueryIsStopped();
    void functionCallsAreBounded_data();
    void functionCallsAreBounded();
    void engineMemoryIsWhatTheSheetLeaves();
    void cellTooLargeIsNamed();
    void walkSharesOneTimeLimit();
    void readingTheWorkbookCountsAgainstTheTimeLimit();
    void settingsAndCount_data();
    void settingsAndCount();
    void workbookIsNotWritten();
};

// Each row gives the workbook, the full query, and the number of records that both the count and a
// full forward pass must report.
void tst_recordsource::counts_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("rows");
    const QString std = QStringLiteral("select バーコード,品名,名称,価格 from ");
    QTest::newRow("sample") << "sample.xls" << sheetQuery(std, "sheet1") << qint64(20);
    QTest::newRow("rows120") << "rows120.xls" << sheetQuery(std, "sheet1") << qint64(120);
    QTest::newRow("rows301") << "rows301.xls" << sheetQuery(std, "sheet1") << qint64(301);
    QTest::newRow("star") << "rows301.xls" << sheetQuery("select * from ", "sheet1") << qint64(301);
    // 49 of the 120 rows have a price below 1000.
    QTest::newRow("where") << "rows120.xls"
                           << sheetQuery("select * from ", "sheet1") + " where 価格 < 1000"
                           << qint64(49);
    // The count is the number of rows the statement gives, whatever follows or shapes it.
    const QString sample = sheetQuery(std, "sheet1");
    QTest::newRow("limit") << "rows120.xls" << sheetQuery("select * from ", "sheet1") + " limit 7"
                           << qint64(7);
    // union all gives the 20 rows of sample.xls twice, 40 in all.
    QTest::newRow("union all") << "sample.xls" << sample + " union all " + sample << qint64(40);
    // A trailing semicolon with only blanks after it is not a second statement.
    QTest::newRow("semicolon") << "sample.xls" << sample + " ; " << qint64(20);
    // The line comment follows the table name, so the statement before it stays whole.
    QTest::newRow("line comment") << "sample.xls" << sample + " -- 全部" << qint64(20);
    // An unterminated block comment at the end is accepted as well.
    QTest::newRow("open block comment") << "sample.xls" << sample + " /* 全部" << qint64(20);
    // count(*) yields one row holding the 120, so the record count is 1.
    QTest::newRow("aggregate") << "rows120.xls" << sheetQuery("select count(*) from ", "sheet1")
                               << qint64(1);
    // Formatted rows without values, between and below the data, are no records.
    QTest::newRow("formatted empty rows")
        << "formulas.xls" << sheetQuery("select * from ", "sheet1") << qint64(5);
}

void tst_recordsource::counts() {
    QFETCH(QString, file);
    QFETCH(QString, query);
    QFETCH(qint64, rows);
    RecordSource source;
    const Result open = source.open(testData(file), query);
    QVERIFY2(open.ok(), qPrintable(open.message));
    // Starts at -1 so that a count that succeeds without writing n fails the comparison.
    qint64 n = -1;
    QVERIFY(source.count(n).ok());
    QCOMPARE(n, rows);
    // The count leaves the source on its first row, and the forward pass sees every row.
    QCOMPARE(allRecords(source).size(), rows);
}

// A sheet with a header and no records opens, stands at its end at once, and still knows its
// column names from the header.
void tst_recordsource::emptyResultFailsTheCount() {
    RecordSource source;
    QVERIFY(source.open(testData("header-only.xls"), sheetQuery("select * from ", "sheet1")).ok());
    QVERIFY(source.atEnd());
    QCOMPARE(source.columnNames(), (QStringList{"バーコード", "品名", "名称", "価格"}));
    qint64 n = -1;
    const Result s = source.count(n);
    QVERIFY(!s.ok());
    QCOMPARE(s.kind, ErrorKind::NoRows);
    // An empty result is an error of its own kind, NoRows, not a count of 0.
    QCOMPARE(s.message, QStringLiteral("該当するデータがありません。"));

    // A filter that matches nothing gives the same NoRows as an empty sheet.
    RecordSource filtered;
    QVERIFY(filtered
                .open(testData("sample.xls"),
                      sheetQuery("select * from ", "sheet1") + " where 価格 < 0")
                .ok());
    QCOMPARE(filtered.count(n).kind, ErrorKind::NoRows);
}

// Half-width kana column names are matched as written in the header.
void tst_recordsource::halfWidthKanaColumns() {
    RecordSource source;
    const Result s = source.open(testData("kana-columns.xls"),
                                 sheetQuery("select ﾊﾞｰｺｰﾄﾞ,品名,名称,売価 from ", "sheet1"));
    QVERIFY2(s.ok(), qPrintable(s.message));
    QCOMPARE(source.columnNames(), (QStringList{"ﾊﾞｰｺｰﾄﾞ", "品名", "名称", "売価"}));
    const QStringList records = allRecords(source);
    QCOMPARE(records.size(), 10);
    QCOMPARE(records.first(), QStringLiteral("4900012345600|文具|ボールペン 黒|150"));
    QCOMPARE(records.last(), QStringLiteral("4900012346232|衣料|靴下 25cm|1500"));
    // Width is not letter case: the full-width spelling is another column.
    RecordSource wide;
    QCOMPARE(
        wide.open(testData("kana-columns.xls"), sheetQuery("select バーコード from ", "sheet1"))
            .kind,
        ErrorKind::UnknownColumn);
}

// Records come in sheet order and "-" marks a cell without a value; a price written as text stays
// text, and the CR LF inside a cell stays two raw characters here, unlike the escaped form
// pellix-print writes.
void tst_recordsource::awkwardCellsRecordByRecord() {
    RecordSource source;
    QVERIFY(
        source.open(testData("awkward-cells.xls"), sheetQuery("select * from ", "sheet1")).ok());
    // Seven characters twelve times: an 84-character name, kept whole.
    const QString longName = QStringLiteral("とても長い名称").repeated(12);
    const QStringList expected = {
        "4900012345600|文具|数値のバーコード|1500",    // barcode stored as a number
        "4900012345679|文具|文字列のバーコード|1500",  // barcode stored as text
        "490001234574|食品|12桁 (チェックデジットなし)|980",
        "4900012345816|食品|チェックデジット誤り|120",
        "-|日用品|バーコード空欄|300",
        "4900012345952|-|品名空欄|300",
        "4900012346027|家具|価格空欄|-",
        "4900012346096|家具|価格が文字|オープン価格",
        "4900012346164|玩具|価格が文字の数字|1500",
        "4900012346232|玩具|小数の価格|99.5",
        "4900012346300|衣料|マイナス価格|-200",
        "4900012346379|衣料|" + longName + "|3000",
        "4900012346447|雑貨|改行を\r\n含む名称|400",
        "4900012346515|雑貨|カンマ,と\"引用符\"|500",
        "49000123|雑貨|8桁|600",
        "4900012346652|ｶﾞｯｷ|半角ｶﾅの品名|700",
    };
    QCOMPARE(allRecords(source), expected);
}

// readAll returns every column of the sheet, six here, while record() gives only the first four
// fields.
void tst_recordsource::gridHasEveryColumnRecordTheFirstFour() {
    RecordSource source;
    QVERIFY(
        source.open(testData("awkward-cells.xls"), sheetQuery("select * from ", "sheet1")).ok());
    ResultTable grid;
    QVERIFY(source.readAll(grid).ok());
    QCOMPARE(grid.columns, (QStringList{"バーコード", "品名", "名称", "価格", "仕入先", "備考"}));
    QCOMPARE(grid.rows.size(), 16);
    QCOMPARE(grid.rows[0].size(), 6);
    // The fifth and sixth columns are reached only through the grid.
    QCOMPARE(grid.rows[0][4], Field(QStringLiteral("A社")));
    QCOMPARE(grid.rows[0][5], Field(QStringLiteral("number cell")));
    // After the grid has read everything the source stands on its first row again.
    QVERIFY(!source.atEnd());
    const Record first = source.record();
    QCOMPARE(joined(first), QStringLiteral("4900012345600|文具|数値のバーコード|1500"));

    // Fewer than four columns: the missing fields have no value.
    RecordSource narrow;
    QVERIFY(
        narrow.open(testData("awkward-cells.xls"), sheetQuery("select 名称, 備考 from ", "sheet1"))
            .ok());
    // Fields follow the select's order, 名称 then 備考, and the two that no column fills have no
    // value.
    QCOMPARE(joined(narrow.record()), QStringLiteral("数値のバーコード|number cell|-|-"));
}

// Each row names a sheet of awkward-cells.xls, how many records it holds, and its first record.
void tst_recordsource::otherSheetsByName_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QString>("first");
    QTest::newRow("在庫") << "在庫" << qint64(5) << "4900012345600|文具|ボールペン 黒 1|100";
    QTest::newRow("Sheet With Space")
        << "Sheet With Space" << qint64(3) << "4900012345600|文具|ボールペン 黒 1|100";
    // Sheet names match without regard to ASCII letter case: "sheet with SPACE" finds "Sheet With
    // Space".
    QTest::newRow("other letter case")
        << "sheet with SPACE" << qint64(3) << "4900012345600|文具|ボールペン 黒 1|100";
}

void tst_recordsource::otherSheetsByName() {
    QFETCH(QString, table);
    QFETCH(qint64, rows);
    QFETCH(QString, first);
    RecordSource source;
    const Result s = source.open(testData("awkward-cells.xls"),
                                 sheetQuery("select バーコード,品名,名称,価格 from ", table));
    QVERIFY2(s.ok(), qPrintable(s.message));
    qint64 n = 0;
    QVERIFY(source.count(n).ok());
    QCOMPARE(n, rows);
    // After count, record() still gives the first row.
    QCOMPARE(joined(source.record()), first);
}

// Formula cells give their stored results: an error result as its text "#DIV/0!", a division
// written with 15 significant digits, and the fifth record has no value in 税込価格.
void tst_recordsource::formulaResults() {
    RecordSource source;
    QVERIFY(source
                .open(testData("formulas.xls"),
                      sheetQuery("select バーコード,品名,価格,税込価格 from ", "sheet1"))
                .ok());
    const QStringList records = allRecords(source);
    QCOMPARE(records.size(), 5);
    QCOMPARE(records[0], QStringLiteral("4901234567894|文具|100|110"));
    QCOMPARE(records[1], QStringLiteral("4900012345679|食品|150|162"));
    QCOMPARE(records[2], QStringLiteral("4900012345747|日用品|#DIV/0!|33.3333333333333"));
    QCOMPARE(records[3], QStringLiteral("4900012345816|雑貨|500|550"));
    QCOMPARE(records[4], QStringLiteral("4900012345885|家具|9800|-"));

    // Results take part in the query like any value.
    RecordSource sum;
    // Only rows whose 備考 equals the text 'TRUE' are summed, so that cell reaches the engine as the
    // text TRUE; the 162 equals the 税込価格 of the second record, and the fourth field, not selected,
    // has no value.
    QVERIFY(sum.open(testData("formulas.xls"),
                     sheetQuery("select sum(税込価格), max(名称), 備考 from ", "sheet1") +
                         " where 備考 = 'TRUE'")
                .ok());
    QCOMPARE(joined(sum.record()), QStringLiteral("162|緑茶|TRUE|-"));
}

void tst_recordsource::cellTexts() {
    // Run under the C locale (see the test's environment): the user's short date form is
    // then the Japanese one.
    RecordSource source;
    QVERIFY(source
                .open(testData("formulas.xls"),
                      sheetQuery("select 日付, 真偽, エラー, 数値 from ", "cells"))
                .ok());
    // Dates in the short date form, booleans as TRUE and FALSE, error results as their text, and
    // 1e20 written out in full digits.
    QCOMPARE(allRecords(source),
             (QStringList{
                 "2024/01/01|TRUE|#N/A|0.3", "2000/01/01|FALSE|#DIV/0!|100000000000000000000",
                 "1900/01/01|-|-|1234567.891", "11|22|33|44",
                 "-|-|-|-",  // a row with a value in another column
             }));
    // Arithmetic works on the numbers, not on their shown texts: 0.3 × 2 = 0.6 and 0.3 / 4 =
    // 0.075, 44 gives 88 and 11; 12345.678 is shown as a plain number, and the where clause drops
    // the row without a 日時.
    RecordSource times;
    QVERIFY(times
                .open(testData("formulas.xls"),
                      sheetQuery("select 日時, 数値 * 2, 数値 / 4, 数値 from ", "cells") +
                          " where 日時 is not null")
                .ok());
    QCOMPARE(allRecords(times),
             (QStringList{
                 "2024/01/01 18:00|0.6|0.075|0.3",
                 "12:00|200000000000000000000|25000000000000000000|100000000000000000000",
                 "12345.678|2469135.782|308641.97275|1234567.891",
                 "66|88|11|44",
             }));
}

// Dates of a workbook counting from 1904 come out as calendar dates like any other; only 日付 is
// selected, so the other three fields are "-".
void tst_recordsource::dates1904() {
    RecordSource source;
    QVERIFY(source.open(testData("dates1904.xls"), sheetQuery("select 日付 from ", "cells")).ok());
    QCOMPARE(allRecords(source), (QStringList{"2028/01/02|-|-|-", "2004/01/02|-|-|-",
                                              "1904/01/02|-|-|-", "11|-|-|-", "-|-|-|-"}));
}

// Letters in sheet and column names match without regard to case, full-width ones too; each row
// gives a query and the first record it must yield.
void tst_recordsource::headerNamesAndLetterCase_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("record");
    QTest::newRow("ASCII letter case")
        << sheetQuery("SELECT * FROM ", "SHEET1") << "4900012345600|文具|ボールペン 黒 1|100";
    // ｊａｎ matches the header ＪＡＮ; f2 and F4 name columns by position, the second header cell being
    // empty and the fourth repeating a name.
    QTest::newRow("full-width letter case")
        << sheetQuery("select ｊａｎ, f2, 価格, F4 from ", "ｗｉｄｅ")
        << "4900012345600|空の見出し|100|200";
    // A column qualified by its bracketed sheet name, written in another case than the table name.
    QTest::newRow("qualified") << sheetQuery("select [ｗｉｄｅ$].ｊａｎ from ", "Ｗｉｄｅ")
                               << "4900012345600|-|-|-";
    // Ideographic spaces separate the words as ASCII blanks do.
    QTest::newRow("ideographic space")
        << sheetQuery("select　バーコード,品名,名称,価格　from　", "sheet1")
        << "4900012345600|文具|ボールペン 黒 1|100";
}

void tst_recordsource::headerNamesAndLetterCase() {
    QFETCH(QString, query);
    QFETCH(QString, record);
    // Rows that name the Wide sheet read formulas.xls, the others sample.xls; the search ignores
    // case, so "Ｗｉｄｅ" counts too.
    const QString file = query.contains(QStringLiteral("ｗｉｄｅ"), Qt::CaseInsensitive)
                             ? "formulas.xls"
                             : "sample.xls";
    RecordSource source;
    const Result s = source.open(testData(file), query);
    QVERIFY2(s.ok(), qPrintable(s.message));
    QCOMPARE(joined(source.record()), record);
    // Only the full-width letter case row goes on to check the column names.
    if (file == QLatin1String("formulas.xls") && query.contains(QLatin1String("f2"))) {
        // The table starts at its first used row and column; an empty header cell and a repeated
        // name are named by position.
        RecordSource all;
        QVERIFY(all.open(testData(file), sheetQuery("select * from ", "Ｗｉｄｅ")).ok());
        QCOMPARE(all.columnNames(), (QStringList{"ＪＡＮ", "F2", "価格", "F4"}));
    }
}

// Each row gives the workbook, the query, the expected ErrorKind and the whole message.
void tst_recordsource::failures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("query");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("description");
    QTest::newRow("not a workbook")
        << "not-a-workbook.xls" << sheetQuery("select * from ", "sheet1") << ErrorKind::NotWorkbook
        << "「not-a-workbook.xls」は読める形式のブックではありません。読めるのは Excel (.xls "
           ".xlsx)、OpenDocument (.ods)、CSV (.csv .txt) のファイルです。";
    QTest::newRow("truncated") << "truncated.xls" << sheetQuery("select * from ", "sheet1")
                               << ErrorKind::Corrupt
                               << "ブック「truncated.xls」は壊れているため読めません。";
    QTest::newRow("protected")
        << "protected.xls" << sheetQuery("select * from ", "sheet1") << ErrorKind::Protected
        << "ブック「protected."
           "xls」はパスワードで保護されているため読めません。保護を解除して保存し直してください。";
    QTest::newRow("unknown sheet")
        << "sample.xls" << sheetQuery("select * from ", "sheet2") << ErrorKind::SheetNotFound
        << "シート「sheet2」がブックにありません。";
    // A trailing blank is part of the sheet name, so "sheet1 " is not sheet1.
    QTest::newRow("sheet name with a blank added")
        << "sample.xls" << sheetQuery("select * from ", "sheet1 ") << ErrorKind::SheetNotFound
        << "シート「sheet1 」がブックにありません。";
    // An empty table name is reported as no sheet name at all, not as a missing sheet.
    QTest::newRow("no sheet name") << "sample.xlsx" << sheetQuery("select * from ", "")
                                   << ErrorKind::SheetNotFound << "シート名が設定されていません。";
    QTest::newRow("unknown column")
        << "sample.xls" << sheetQuery("select バーコード,品番 from ", "sheet1")
        << ErrorKind::UnknownColumn << "列「品番」がシートにありません。";
    // A column in double quotes is looked up the same way and named without its quotes.
    QTest::newRow("quoted unknown column")
        << "sample.xls" << sheetQuery("select \"品番\" from ", "sheet1") << ErrorKind::UnknownColumn
        << "列「品番」がシートにありません。";
    QTest::newRow("syntax") << "sample.xls" << sheetQuery("selec * from ", "sheet1")
                            << ErrorKind::Syntax
                            << "SQL構文が正しくありません（「selec」の付近）。";
    // Without FROM the bracketed table follows "*" directly, and the syntax error is placed at it.
    QTest::newRow("no from") << "sample.xls" << sheetQuery("select * ", "sheet1")
                             << ErrorKind::Syntax
                             << "SQL構文が正しくありません（「[sheet1$]」の付近）。";
    // The engine's own texts never reach a message, and values are cut short there.
    const QString refused = QStringLiteral(
        "SQL文で許されていない操作です。実行できるのは、シートを読む SELECT 文一つだけです。");
    // sheetQuery gives "delete from [sheet1$]", a statement that would change the sheet.
    QTest::newRow("statement that would change the sheet")
        << "sample.xls" << sheetQuery("delete from ", "sheet1") << ErrorKind::Refused << refused;
    QTest::newRow("update") << "sample.xls" << sheetQuery("update ", "sheet1") + " set 品名 = 'x'"
                            << ErrorKind::Refused << refused;
    // printf makes 10,000,000 x characters and replace doubles them to 20,000,000, past the 16 MB
    // one value may hold.
    QTest::newRow("value too big")
        << "sample.xls"
        << sheetQuery("select replace(printf('%.*c', 10000000, 'x'), 'x', 'xx') from ", "sheet1")
        << ErrorKind::QueryFailed
        << "SQL文が長すぎるか、作られる値が大きすぎます（一つの値は16MBまで）。";
    // 1,000 nested parentheses go past the depth the parser allows.
    QTest::newRow("parser too deep")
        << "sample.xls"
        << sheetQuery("select " + QString(1000, '(') + "1" + QString(1000, ')') + " from ",
                      "sheet1")
        << ErrorKind::QueryFailed << "SQL文の入れ子が深すぎます。";
    // 1,100 ones joined by "+" make 1,099 additions, each inside the next, too deep though no
    // parenthesis is written.
    QStringList terms(1100, QStringLiteral("1"));
    QTest::newRow("expression too deep")
        << "sample.xls" << sheetQuery("select " + terms.join('+') + " from ", "sheet1")
        << ErrorKind::QueryFailed << "SQL文の入れ子が深すぎます。";
    // The message shows the first 100 of the 100,000 characters and the total length.
    QTest::newRow("long sheet name")
        << "sample.xls" << sheetQuery("select * from ", QString(100000, 'x'))
        << ErrorKind::SheetNotFound
        << "シート「" + QString(100, 'x') + "…（全100000文字）」がブックにありません。";
    // 30,000 different bracketed sheets, far past the 64 one statement may read; the query is
    // built without sheetQuery since it names its own tables.
    QStringList sheets;
    for (int i = 0; i < 30000; ++i) sheets << QStringLiteral("[s%1$]").arg(i);
    QTest::newRow("many different sheets")
        << "sample.xls"
        << "select * from " + sheets.join(',') << ErrorKind::Refused
        << "SQL文が読むシートが多すぎます。一つのSQL文で読めるシートは64枚までです。";
}

// A failed open leaves the source closed, and a count on it fails too.
void tst_recordsource::failures() {
    QFETCH(QString, file);
    QFETCH(QString, query);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, description);
    RecordSource source;
    const Result s = source.open(testData(file), query);
    QVERIFY(!s.ok());
    QCOMPARE(s.kind, kind);
    QCOMPARE(s.message, description);
    QVERIFY(!source.isOpen());
    qint64 n = 0;
    QVERIFY(!source.count(n).ok());
}

void tst_recordsource::unusablePaths_data() {
    // %1 stands for a fresh temporary folder; the workbook path is %1/book.xls unless the row
    // names another.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("description");
    QTest::newRow("no such file")
        << ""
        << "%1/book.xls"
        << "ブック「%1/book.xls」を開けません。ファイルが見つかりません。";
    // book.xls is made a file, so a path through it does not exist.
    QTest::newRow("below a file")
        << "file"
        << "%1/book.xls/sheet.xls"
        << "ブック「%1/book.xls/sheet.xls」を開けません。ファイルが見つかりません。";
    // A folder with the workbook's name gets a message of its own, not "not found".
    QTest::newRow("folder")
        << "folder"
        << "%1/book.xls"
        << "ブック「%1/book.xls」を開けません。ファイルではなくフォルダーです。";
    // The file exists but has no permission bits at all.
    QTest::newRow("unreadable file")
        << "unreadable"
        << "%1/book.xls"
        << "ブック「%1/book.xls」を開けません。ファイルを読む権限がありません。";
    // The folder "closed" can be listed but not entered.
    QTest::newRow("folder that cannot be entered")
        << "closed folder"
        << "%1/closed/book.xls"
        << "ブック「%1/closed/book.xls」を開けません。フォルダーに入る権限がありません。";
    // Opening a FIFO for reading would wait for a writer that never comes.
    QTest::newRow("FIFO") << "fifo"
                          << "%1/book.xls"
                          << "ブック「%1/book.xls」を開けません。通常のファイルではありません。";
    // An empty path has its own message, without a file name.
    QTest::newRow("empty path") << ""
                                << ""
                                << "ブックのパスが設定されていません。";
}

void tst_recordsource::unusablePaths() {
    QFETCH(QString, setup);
    QFETCH(QString, path);
    QFETCH(QString, description);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An ordinary user must be able to reach the folder itself.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The placeholder becomes the real folder both in the path and in the expected message.
    path.replace(QLatin1String("%1"), dir.path());
    description.replace(QLatin1String("%1"), dir.path());
    const QString book = dir.filePath(QStringLiteral("book.xls"));
    const QString closed = dir.filePath(QStringLiteral("closed"));
    // The folder is opened again so that it can be removed with everything in it.
    const auto reopen = qScopeGuard([&] {
        // Runs on every exit from the test, failures and skips included; on rows without a
        // "closed" folder the call changes nothing.
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // "file" and "unreadable" both copy sample.xls to book.xls; "unreadable" then clears every
    // permission bit.
    if (setup == QLatin1String("file") || setup == QLatin1String("unreadable")) {
        QVERIFY(QFile::copy(testData("sample.xls"), book));
        if (setup == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(book, QFileDevice::Permissions()));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("book.xls")));
    } else if (setup == QLatin1String("closed folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("closed")));
        QVERIFY(QFile::copy(testData("sample.xls"), closed + QStringLiteral("/book.xls")));
        // Read and write without execute: the names inside can be listed but the folder cannot be
        // entered.
        QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner));
    } else if (setup == QLatin1String("fifo")) {
        // A named pipe takes the workbook's place.
        QCOMPARE(::mkfifo(QFile::encodeName(book).constData(), 0644), 0);
    }

    Result s;
    RecordSource source;
    {
        // The ordinary user's rights last only around open, so the checks below and the removal of
        // the folder run with the test's own rights.
        const OrdinaryUserFiles asUser;
        // Only the two rows that rely on a permission being refused need the change; the others
        // pass either way.
        if (!asUser.active() &&
            (setup == QLatin1String("unreadable") || setup == QLatin1String("closed folder")))
            QSKIP(
                "Running as root without the right to take an ordinary user's file access "
                "rights: root reads every file and enters every folder.");
        s = source.open(path, sheetQuery("select * from ", "sheet1"));
    }
    QVERIFY(!s.ok());
    QCOMPARE(s.kind, ErrorKind::PathUnusable);
    QCOMPARE(s.message, description);
    QVERIFY(!source.isOpen());
}

// Each row gives the start of a query; sheetQuery adds "[sheet1$]" after it, so "attach database
// '%1' as " becomes an attach under a bracketed schema name.
void tst_recordsource::refusedQueriesWriteNothing_data() {
    QTest::addColumn<QString>("kensaku");
    QTest::addColumn<ErrorKind>("kind");
    // %1 stands for a file in an empty temporary folder.
    QTest::newRow("second statement")
        << "select * from [sheet1$]; drop table " << ErrorKind::Refused;
    QTest::newRow("second statement after a comment")
        << "select * from [sheet1$] /* x */ ; select * from " << ErrorKind::Refused;
    QTest::newRow("attach") << "attach database '%1' as " << ErrorKind::Refused;
    QTest::newRow("attach as second statement")
        << "select 1; attach database '%1' as x; select * from " << ErrorKind::Refused;
    QTest::newRow("vacuum into") << "select * from [sheet1$]; vacuum into '%1'; select * from "
                                 << ErrorKind::Refused;
    QTest::newRow("pragma") << "pragma writable_schema = 1; select * from " << ErrorKind::Refused;
    QTest::newRow("insert") << "insert into [sheet1$] select * from " << ErrorKind::Refused;
    QTest::newRow("create table") << "create table t as select * from " << ErrorKind::Refused;
    QTest::newRow("extension") << "select load_extension('%1') from " << ErrorKind::Refused;
    // Reading the engine's schema table next to the sheet is refused.
    QTest::newRow("schema table") << "select * from sqlite_master, " << ErrorKind::Refused;
    // Only functions that compute on the values in hand: the tokenizer function hands out a
    // library address and takes in any pointer; others tell about the engine.
    QTest::newRow("tokenizer address")
        << "select fts3_tokenizer('simple') from " << ErrorKind::Refused;
    QTest::newRow("tokenizer pointer")
        << "select fts3_tokenizer('x', x'0100000000000000') from " << ErrorKind::Refused;
    QTest::newRow("engine version") << "select sqlite_version() from " << ErrorKind::Refused;
    QTest::newRow("engine options")
        << "select sqlite_compileoption_get(0) from " << ErrorKind::Refused;
    // zeroblob is refused, even at a small size.
    QTest::newRow("blob of any size") << "select zeroblob(1000) from " << ErrorKind::Refused;
}

void tst_recordsource::refusedQueriesWriteNothing() {
    QFETCH(QString, kensaku);
    QFETCH(ErrorKind, kind);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("written.db"));
    RecordSource source;
    // %1 becomes the file in the empty folder, the place any write from the statement would leave
    // a trace.
    const Result s = source.open(testData("sample.xls"),
                                 sheetQuery(QString(kensaku).replace("%1", target), "sheet1"));
    QVERIFY(!s.ok());
    QCOMPARE(s.kind, kind);
    QVERIFY(!s.message.isEmpty());
    // The folder is still empty: no statement created the target file.
    QVERIFY(QDir(dir.path()).isEmpty());
    // A comment after the one statement is not a second statement.
    QVERIFY(source.open(testData("sample.xls"), sheetQuery("select * from ", "sheet1") + " -- 以上")
                .ok());
}

void tst_recordsource::runawayQueryIsStopped() {
    RecordSource::Options options;
    // 200 ms for the whole open.
    options.timeLimitMs = 200;
    RecordSource source;
    // The recursive query counts without end; with "where x < 0" no row ever qualifies, so only
    // the time limit stops the search.
    const QString endless = QStringLiteral(
        "with recursive c(x) as (select 1 union all select x + 1 from c) select x from c, ");
    // Opening looks for the first row, which never comes.
    const Result s = source.open(testData("sample.xls"),
                                 sheetQuery(endless, "sheet1") + " where x < 0", options);
    QCOMPARE(s.kind, ErrorKind::Interrupted);
    QCOMPARE(s.message, QStringLiteral("SQL文の実行に時間がかかりすぎるため中止しました。"));
}

// One function call cannot run past the time limit (the engine looks at it only between its
// steps) nor build a value past the largest: texts are searched in linear time, widths and
// precisions and the characters to trim are bounded. The functions answer as the engine's own.
void tst_recordsource::functionCallsAreBounded_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("value");  // or the message
    const QString tooBig =
        QStringLiteral("SQL文が長すぎるか、作られる値が大きすぎます（一つの値は16MBまで）。");
    // 600,000 a's; a300kb is 300,000 a's and then one b, which never occurs in a600k.
    const QString a600k = QStringLiteral("printf('%.*c', 600000, 'a')");
    const QString a300kb = QStringLiteral("printf('%.*c', 300000, 'a') || 'b'");
    // instr finds nothing and gives 0; comparing the needle at each of the 300,001 start positions
    // would take about 9 × 10^10 character comparisons.
    QTest::newRow("instr over long texts")
        << QStringLiteral("instr(%1, %2)").arg(a600k, a300kb) << QStringLiteral("0");
    // replace finds no match, so the length stays 600,000.
    QTest::newRow("replace over long texts")
        << QStringLiteral("length(replace(%1, %2, 'x'))").arg(a600k, a300kb)
        << QStringLiteral("600000");
    // A precision of two billion characters is refused, not built.
    QTest::newRow("precision of two billion")
        << QStringLiteral("printf('%.*c', 2000000000, 'x')") << tooBig;
    QTest::newRow("width of two billion") << QStringLiteral("format('%2000000000d', 1)") << tooBig;
    // A trim set of 30,001 characters over a 60,000-character text is refused with the too-big
    // message.
    QTest::newRow("long set to trim")
        << QStringLiteral("trim(printf('%.*c', 60000, 'a'), printf('%.*c', 30000, 'b') || 'a')")
        << tooBig;
    // a, b, c and あ are characters 1 to 4, so いう starts at 5.
    QTest::newRow("instr counts characters")
        << QStringLiteral("instr('abcあいう', 'いう')") << QStringLiteral("5");
    // The three needle bytes match bytes 4 to 6 of the six-byte blob.
    QTest::newRow("instr of blobs counts bytes")
        << QStringLiteral("instr(x'e38182e38184', x'e38184')") << QStringLiteral("4");
    // An empty needle is found at position 1.
    QTest::newRow("instr of an empty text")
        << QStringLiteral("instr('abc', '')") << QStringLiteral("1");
    // The 100 b's start after the two characters あい, at 3.
    QTest::newRow("instr of a long needle counts characters")
        << QStringLiteral("instr('あい' || printf('%.*c', 100, 'b'), printf('%.*c', 100, 'b'))")
        << QStringLiteral("3");
    // The 200 b's hold two runs of 100, so each run becomes one X.
    QTest::newRow("replace of a long pattern")
        << QStringLiteral(
               "replace('あ' || printf('%.*c', 200, 'b') || 'い', printf('%.*c', 100, "
               "'b'), 'X')")
        << QStringLiteral("あXXい");
    // Each X becomes yy: a, yy, b, yyyy, c.
    QTest::newRow("replace") << QStringLiteral("replace('aXbXXc', 'X', 'yy')")
                             << QStringLiteral("ayybyyyyc");
    // %05.1f pads 3.1 with zeros to width 5, %-3s pads z on the right to 3, and %% prints one
    // percent sign.
    QTest::newRow("printf") << QStringLiteral("printf('%05.1f|%-3s|%d%%', 3.14159, 'z', 7)")
                            << QStringLiteral("003.1|z  |7%");
    // rtrim strips x and y only from the end: xaxyx loses its last three characters.
    QTest::newRow("trim") << QStringLiteral("rtrim('xaxyx', 'xy')") << QStringLiteral("xa");
}

void tst_recordsource::functionCallsAreBounded() {
    QFETCH(QString, select);
    QFETCH(QString, value);
    RecordSource::Options options;
    options.timeLimitMs = 1000;
    RecordSource source;
    const Result r =
        source.open(testData("sample.xls"),
                    sheetQuery(QStringLiteral("select %1 from ").arg(select), "sheet1"), options);
    // A refused call is checked by its message alone; for those rows the value column holds it.
    if (!r) {
        QCOMPARE(r.message, value);
        return;
    }
    // The value of the first column in the first row.
    QCOMPARE(source.value(0), Field(value));
    // The call did not use up the time limit.
    const Result next = source.moveNext();
    QVERIFY2(next.ok(), qPrintable(next.message));
}

// What the engine may use is what the sheets it reads leave of the workbook's memory.
void tst_recordsource::engineMemoryIsWhatTheSheetLeaves() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a,b\n");
    // 60,000 lines of a number and a text, enough for the workbook to hold over 2 MB.
    for (int i = 0; i < 60000; ++i)
        f.write(QByteArray::number(i) + ",x" + QByteArray::number(i) + "\n");
    f.close();
    // Opened here and shared, so the same Workbook can be asked for its memory after the source
    // has read the sheet.
    auto wb = std::make_shared<Workbook>();
    const Result opened = wb->openFile(path);
    QVERIFY2(opened.ok(), qPrintable(opened.message));
    RecordSource source;
    QVERIFY(source.open(wb, QStringLiteral("select * from [big$]")));
    // Large enough for the subtraction below to show.
    QVERIFY(wb->memoryUsed() > 2000000);
    // A negative argument reads the engine's hard heap limit without changing it; it must be 1
    // GiB, 1,073,741,824 bytes, less what the workbook uses: with 3,000,000 used, 1,070,741,824.
    QCOMPARE(sqlite3_hard_heap_limit64(-1),
             (sqlite3_int64(1) << 30) - sqlite3_int64(wb->memoryUsed()));
}

// A cell the engine cannot take is named by its place, not told as a query too long.
void tst_recordsource::cellTooLargeIsNamed() {
    // One cell of 17 MiB, past the 16 MB one value may hold; it stands in the second row, under
    // the header, and the second column, hence B2.
    QByteArray csv = "a,b\n1,";
    csv += QByteArray(17 * 1024 * 1024, 'x');
    csv += "\n";
    auto wb = std::make_shared<Workbook>();
    QVERIFY(wb->openBytes(csv, QStringLiteral("huge.csv")));
    RecordSource source;
    // The sheet is named after the file without ".csv", so huge.csv is read as [huge$].
    const Result r = source.open(wb, QStringLiteral("select * from [huge$]"));
    QCOMPARE(r.message,
             QStringLiteral("シート「huge」のセル B2（2 行目、2 列目）の値が大きすぎるため読め"
                            "ません（一つの値は16MBまで）。"));
}

// The time limit of a walk counts the engine's own time: the pauses between the rows (the
// labels a run prints) do not use it up, however long they add up to; the steps' own time does,
// over the walk as a whole, however quickly each row comes.
void tst_recordsource::walkSharesOneTimeLimit() {
    RecordSource::Options options;
    // 50 ms for the whole walk.
    options.timeLimitMs = 50;
    RecordSource source;
    // Every value of x crossed with the sheet's rows yields rows at once, so each step costs the
    // engine little time.
    const QString endless = QStringLiteral(
        "with recursive c(x) as (select 1 union all select x + 1 from c) "
        "select x, x, x, x from c cross join ");
    QVERIFY(source.open(testData("sample.xls"), sheetQuery(endless, "sheet1"), options));
    // Ten pauses of 20 ms, 200 ms in all, four times the limit, and every step still succeeds.
    for (int row = 0; row < 10; ++row) {
        QThread::msleep(20);
        const Result s = source.moveNext();
        QVERIFY2(s.ok(), qPrintable(s.message));
    }
    // Each row costs the engine a few milliseconds: the walk stops when they add up to the limit.
    const QString slow = QStringLiteral(
        "with recursive c(x) as (select 1 union all select x + 1 from c) "
        "select x, x, x, x from c cross join [sheet1$] where x % 20000 = 0");
    // In the slow query only one value of x in 20,000 yields rows, so the engine runs long between
    // them.
    QVERIFY(source.open(testData("sample.xls"), slow, options));
    Result s;
    // Stops at the first failure, or after 100,000 rows.
    for (int row = 0; row < 100000 && s.ok(); ++row) s = source.moveNext();
    QCOMPARE(s.kind, ErrorKind::Interrupted);
    QCOMPARE(s.message, QStringLiteral("SQL文の実行に時間がかかりすぎるため中止しました。"));
    // A new walk has the whole limit again.
    QVERIFY(source.rewind());
    QVERIFY(source.moveNext());
}

void tst_recordsource::readingTheWorkbookCountsAgainstTheTimeLimit() {
    RecordSource::Options options;
    options.timeLimitMs = -1;  // used up as soon as the workbook has been read
    RecordSource source;
    const Result s =
        source.open(testData("sample.xls"), sheetQuery("select * from ", "sheet1"), options);
    QCOMPARE(s.kind, ErrorKind::Interrupted);
    // The message names the reading of the workbook, not the SQL, since the limit ran out before
    // the query ran.
    QCOMPARE(s.message, QStringLiteral("ブックの読み込みに時間がかかりすぎるため中止しました。"));
    QVERIFY(!source.isOpen());
}

// rows and kind give what countRecords finds; rows is 0 where reading fails.
void tst_recordsource::settingsAndCount_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<ErrorKind>("kind");
    const auto record = [](const QString& db, const QString& table, const QString& kensaku) {
        return test::settingsFile(settings::databaseHeader(), {db, table, kensaku});
    };
    const QString rows120 = testData("rows120.xls");
    QTest::newRow("as the dialog writes it")
        << record(rows120, "sheet1", "select * from ") << qint64(120) << ErrorKind::None;
    // Without the trailing blank the text becomes "select * from[sheet1$]", still one valid
    // statement, since the bracket ends the keyword.
    QTest::newRow("KENSAKU without its trailing blank")
        << record(rows120, "sheet1", "select * from") << qint64(120) << ErrorKind::None;
    // A header line with no values: reading the settings fails.
    QTest::newRow("header only") << test::settingsFile(settings::databaseHeader()) << qint64(0)
                                 << ErrorKind::SettingsRead;
    // Reading succeeds; the count fails because the workbook is missing.
    QTest::newRow("missing workbook") << record(testData("gone.xls"), "sheet1", "select * from ")
                                      << qint64(0) << ErrorKind::PathUnusable;
}

void tst_recordsource::settingsAndCount() {
    QFETCH(QByteArray, file);
    QFETCH(qint64, rows);
    QFETCH(ErrorKind, kind);
    test::TempConfigHome home;
    home.writeFile(settings::kDatabaseFile, file);
    DatabaseSettings settings;
    Result s = DatabaseSettings::read(home.settingsDir(), settings);
    if (s.ok()) {
        // The stored parts join as kensaku, then the table in brackets with "$".
        QCOMPARE(settings.queryText(), settings.kensaku + "[" + settings.table + "$]");
        qint64 n = 0;
        s = countRecords(settings, n);
        QCOMPARE(n, rows);
    }
    // kind is checked whichever step failed, reading or counting.
    QCOMPARE(s.kind, kind);
    QCOMPARE(s.ok(), kind == ErrorKind::None);
}

void tst_recordsource::workbookIsNotWritten() {
    QTemporaryDir dir;
    const QString fixture = testData("awkward-cells.xls");
    const QString book = dir.filePath(QStringLiteral("book.xls"));
    QVERIFY(QFile::copy(fixture, book));
    // Writable, so that nothing but the reader itself keeps a write from happening; dated in the
    // past, so that a write in the same instant as the copy still shows in the time.
    QVERIFY(QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner));
    // A fixed time in the past, set on the copy below.
    const QDateTime past(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        QFile f(book);
        // Opened read-only just to set the time.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    const QByteArray untouched = sha256(fixture);
    QVERIFY(!untouched.isEmpty());
    // The copy starts identical to the fixture, so a later difference could come only from reading
    // it.
    QCOMPARE(sha256(book), untouched);
    // Read now: a file information object looks at the file only when first asked.
    const QFileInfo info(book);
    const qint64 size = info.size();
    // The change time moves with any write, permission change or rename, even one that restores
    // the content.
    const QDateTime changed = info.metadataChangeTime();
    const QFileDevice::Permissions permissions = info.permissions();

    {
        RecordSource source;
        QVERIFY(source.open(book, sheetQuery("select * from ", "sheet1")).ok());
        // The file is read and closed before open returns: nothing holds or locks it.
        QVERIFY(!fileHeldOpen(book));
        qint64 rows = 0;
        QVERIFY(source.count(rows).ok());
        QCOMPARE(rows, 16);
        // count, a full pass and readAll all run before close, so every way of reading is covered.
        QCOMPARE(allRecords(source).size(), 16);
        ResultTable grid;
        QVERIFY(source.readAll(grid).ok());
        QCOMPARE(grid.rows.size(), 16);
        source.close();
    }

    const QFileInfo after(book);
    QCOMPARE(sha256(book), untouched);
    QCOMPARE(after.size(), size);
    QCOMPARE(after.lastModified().toUTC(), past);
    QCOMPARE(after.metadataChangeTime(), changed);
    QCOMPARE(after.permissions(), permissions);
    // No other file was left beside the workbook.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"book.xls"});
}

// The workbook cache gives the workbook it read as long as the file stays the same, and reads a
// file that changed again: its time stamp, its content, or the file itself replaced.
void tst_recordsource::workbookCache_data() {
    // readAgain tells whether the second open must return a different Workbook.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("unchanged") << "none" << false;
    // Only the modification time moves.
    QTest::newRow("modification time") << "time" << true;
    QTest::newRow("another workbook written into it") << "content" << true;
    QTest::newRow("another file renamed over it") << "replaced" << true;
}

void tst_recordsource::workbookCache() {
    QFETCH(QString, change);
    QFETCH(bool, readAgain);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QVERIFY(QFile::copy(testData(QStringLiteral("sample.xlsx")), path));
    WorkbookCache cache;
    std::shared_ptr<Workbook> first, second;
    // The first open reads the file and keeps the Workbook.
    QVERIFY(cache.open(path, first));
    const QByteArray name = QFile::encodeName(path);
    if (change == QLatin1String("time")) {
        // The access time is left as is through UTIME_OMIT; the modification time becomes one
        // billion seconds after the epoch.
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    } else if (change == QLatin1String("content")) {
        QFile other(testData(QStringLiteral("formulas.xlsx")));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QFile f(path);
        // Truncated and rewritten in place: the same file with another workbook's content.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(other.readAll()) > 0);
    } else if (change == QLatin1String("replaced")) {
        struct stat before {};
        QCOMPARE(::stat(name.constData(), &before), 0);
        const QString other = dir.filePath(QStringLiteral("other.xlsx"));
        QVERIFY(QFile::copy(path, other));
        const QByteArray otherName = QFile::encodeName(other);
        // The copy has the same bytes and gets the same access and modification times, so after
        // the rename only the file itself differs.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(utimensat(AT_FDCWD, otherName.constData(), times, 0), 0);
        QCOMPARE(::rename(otherName.constData(), name.constData()), 0);
    }
    QVERIFY(cache.open(path, second));
    // Compares pointers: a cache hit returns the very same Workbook.
    QCOMPARE(second != first, readAgain);
    // Only the "content" row holds another workbook's sheets; the replacing copy has the same
    // sheets as before.
    QCOMPARE(second->sheetNames() != first->sheetNames(), change == QLatin1String("content"));
}

// Two sources over one workbook, as the cache shares it: reading another sheet for the second
// does not disturb the row the first one stands on (its texts are read where they are).
void tst_recordsource::sharedWorkbookKeepsTheRowHeld() {
    auto book = std::make_shared<Workbook>();
    QVERIFY(book->openFile(testData(QStringLiteral("reader-two-sheets.xlsx"))));
    RecordSource first, second;
    // first now stands on the first row of sheet1.
    QVERIFY(first.open(book, QStringLiteral("select * from [sheet1$]")));
    QVERIFY(!first.atEnd());
    // sheet2 is read through the shared workbook while first still holds its row.
    QVERIFY(second.open(book, QStringLiteral("select * from [sheet2$]")));
    // A source with a workbook of its own gives the values first's row must still show.
    RecordSource alone;
    QVERIFY(alone.open(testData(QStringLiteral("reader-two-sheets.xlsx")),
                       QStringLiteral("select * from [sheet1$]")));
    QCOMPARE(first.columnCount(), alone.columnCount());
    for (int i = 0; i < first.columnCount(); ++i) QCOMPARE(first.value(i), alone.value(i));
}

QTEST_GUILESS_MAIN(tst_recordsource)
#include "tst_recordsource.moc"
