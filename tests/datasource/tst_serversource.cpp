// The database server as a record source: a private PostgreSQL server (scripts/pg-private) read
// through libpq's URI, its service file and an ODBC data source, compared with the same rows
// from a workbook; and the failures an operator meets, each told in Japanese.

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordCount.h"
#include "datasource/RecordSource.h"
#include "datasource/ServerSource.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pellix;
using namespace pellix::datasource;

namespace {

// The rows the server's items table holds, computed here as a workbook would hold them.
QString jan(int n) {
    // The twelve leading digits are the fixed prefix "49" followed by n padded with zeros to ten
    // digits, so n = 1 gives 490000000001.
    const QString d = QStringLiteral("49") + QString::number(n).rightJustified(10, u'0');
    int sum = 0;
    // Digits at even positions count once and those at odd positions three times; for n = 1 that
    // is 4 + 9·3 + 1·3 = 34.
    for (int k = 0; k < 12; ++k) sum += d[k].digitValue() * (k % 2 ? 3 : 1);
    // The appended digit brings the weighted sum up to a multiple of ten, and the outer % 10 turns
    // 10 into 0; for n = 1, (10 − 34 % 10) % 10 = 6, giving 4900000000016.
    return d + QString::number((10 - sum % 10) % 10);
}

QString pgUri() {
    return qEnvironmentVariable("PELLIX_TEST_PG_URI");
}

// Builds a URI with a user and no password, on the loopback address and the environment's port;
// the database defaults to items.
QString withUser(const QString& user, const QString& database = QStringLiteral("items")) {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(user, qEnvironmentVariable("PELLIX_TEST_PG_PORT"), database);
}

DatabaseSettings settingsFor(const QString& db, const QString& table) {
    DatabaseSettings s;
    s.db = db;
    s.table = table;
    s.kensaku = QStringLiteral("select * from ");
    return s;
}

// Runs a statement as pellix_admin over the socket directory the environment names, apart from the
// connection under test; -At prints bare values, so a count comes back as just its digits once
// trimmed.
QString psql(const QString& sql) {
    QProcess p;
    p.start(
        QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
        {QStringLiteral("-At"), QStringLiteral("-h"), qEnvironmentVariable("PELLIX_TEST_PG_SOCKET"),
         QStringLiteral("-p"), qEnvironmentVariable("PELLIX_TEST_PG_PORT"), QStringLiteral("-U"),
         QStringLiteral("pellix_admin"), QStringLiteral("-d"), QStringLiteral("items"),
         QStringLiteral("-c"), sql});
    // Waits up to 20 seconds; whatever was printed by then is returned, an empty string if
    // nothing.
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class tst_serversource : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void sameRowsAsWorkbook_data();
    void sameRowsAsWorkbook();
    void workbookPathKeepsItsMeaning();
    void quotedTableNames_data();
    void quotedTableNames();
    void failures_data();
    void failures();
    void serverGoneDuringWalk();
};

// Runs before each test function, so every one of them is skipped when no URI is set, the one that
// needs no server included.
void tst_serversource::init() {
    if (pgUri().isEmpty())
        QSKIP("no private PostgreSQL server (scripts/pg-private start sets PELLIX_TEST_PG_URI)");
}

void tst_serversource::sameRowsAsWorkbook_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<int>("first");  // the item number of the first row
    QTest::newRow("uri table") << pgUri() << "items" << qint64(100000) << 1;
    // With price = 100 + n % 900, 500 of every 900 item numbers are priced 500 or more, and the
    // 111 whole cycles within 100,000 give the 55,500 view rows; the first is item 400, priced
    // exactly 500.
    QTest::newRow("postgres:// view") << pgUri().replace(u"postgresql://"_qs, u"postgres://"_qs)
                                      << "items_view" << qint64(55500) << 400;
    QTest::newRow("service") << "service=pellixtest"
                             << "items" << qint64(100000) << 1;
    QTest::newRow("odbc table") << "odbc:" + qEnvironmentVariable("PELLIX_TEST_ODBC_DSN")
                                << "public.items" << qint64(100000) << 1;
    QTest::newRow("odbc view") << "odbc:" + qEnvironmentVariable("PELLIX_TEST_ODBC_DSN")
                               << "items_view" << qint64(55500) << 400;
}

// Count, the first 300 records of a run, a range further on and a grid's rows: the same as a
// workbook holding the same rows in the same order.
void tst_serversource::sameRowsAsWorkbook() {
    QFETCH(QString, db);
    QFETCH(QString, table);
    QFETCH(qint64, rows);
    QFETCH(int, first);
    // The workbook of the rows the test needs: the first 300 and the range 5,000 to 5,009.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("items.csv"));
    {
        // The file is closed at the end of this block, so every row is on disk before the workbook
        // source opens it.
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jan,item_name,maker,price\n");
        // Stops after 5,010 written rows; n runs on past skipped rows, so written, not n, counts
        // them.
        for (int n = first, written = 0; written < 5010; ++n) {
            const int price = 100 + n % 900;
            // Only the view rows start past item 1; for them rows priced under 500 are left out,
            // so the workbook holds the view's rows in the view's order.
            if (first > 1 && price < 500) continue;
            // Item 1, for example, gives 4900000000016,商品1 緑茶,メーカー1,101.
            f.write(QStringLiteral("%1,商品%2 緑茶,メーカー%3,%4\n")
                        .arg(jan(n))
                        .arg(n)
                        .arg(n % 97)
                        .arg(price)
                        .toUtf8());
            ++written;
        }
    }
    const DatabaseSettings server = settingsFor(db, table);
    const DatabaseSettings book = settingsFor(csv, QStringLiteral("items"));

    qint64 counted = 0;
    // Counts through the settings rather than the open source, so the count path is checked apart
    // from the walk.
    const Result c = countRecords(server, counted);
    QVERIFY2(c.ok(), qPrintable(c.message));
    QCOMPARE(counted, rows);

    RecordSource s, w;
    Result r = s.open(server.db, server.queryText());
    QVERIFY2(r.ok(), qPrintable(r.message));
    r = w.open(book.db, book.queryText());
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(s.columnNames(), w.columnNames());
    for (int i = 0; i < 5010; ++i) {
        QVERIFY(!s.atEnd());
        // Only the first 300 and the last ten rows are compared, but both sources still step
        // through every row so they stay level.
        if (i < 300 || i >= 5000) {
            QCOMPARE(s.record().fields, w.record().fields);
            QCOMPARE(s.position(), w.position());
        }
        QVERIFY(s.moveNext().ok());
        QVERIFY(w.moveNext().ok());
    }
    // A grid's next rows after a rewind, every column.
    QVERIFY(s.rewind().ok());
    QVERIFY(w.rewind().ok());
    QList<QList<Field>> fromServer, fromBook;
    // 1,500 rows lie within the 5,010 the workbook holds, so equal lists also mean equal lengths.
    QVERIFY(s.fetch(1500, fromServer).ok());
    QVERIFY(w.fetch(1500, fromBook).ok());
    QCOMPARE(fromServer, fromBook);
}

// A workbook path in the settings is read as a workbook, with today's query text.
void tst_serversource::workbookPathKeepsItsMeaning() {
    // The path names a postgresql folder yet ends in .xlsx, and must still be taken for a
    // workbook.
    const DatabaseSettings s =
        settingsFor(QStringLiteral("/data/postgresql/items.xlsx"), QStringLiteral("Sheet1"));
    QCOMPARE(s.queryText(), QStringLiteral("select * from [Sheet1$]"));
    QCOMPARE(sourceKind(s.db), SourceKind::Workbook);
    QCOMPARE(sourceKindName(sourceKind(s.db)), QStringLiteral("Excel"));
    QCOMPARE(sourceKindName(sourceKind(QStringLiteral("service=x"))), QStringLiteral("PostgreSQL"));
    QCOMPARE(sourceKindName(sourceKind(QStringLiteral("odbc:x"))), QStringLiteral("ODBC"));
}

void tst_serversource::quotedTableNames_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "items"
                           << "\"items\"";
    QTest::newRow("schema") << "shop.品目 表"
                            << "\"shop\".\"品目 表\"";
    QTest::newRow("quote inside") << "a\"b"
                                  << "\"a\"\"b\"";
    QTest::newRow("already quoted") << "\"my.schema\".\"t\""
                                    << "\"my.schema\".\"t\"";
    // With no dot the whole text is one name: its quote is doubled and the rest, semicolon and
    // comment included, stays inside the quotes as part of one identifier.
    QTest::newRow("injection") << "items\"; drop table items; --"
                               << "\"items\"\"; drop table items; --\"";
}

void tst_serversource::quotedTableNames() {
    QFETCH(QString, table);
    QFETCH(QString, quoted);
    QCOMPARE(quotedTableName(table), quoted);
    // The quoted name reaches exactly that table: the schema's table with a blank in its name.
    if (QTest::currentDataTag() == QLatin1String("schema")) {
        qint64 rows = 0;
        const Result r = countRecords(settingsFor(pgUri(), table), rows);
        QVERIFY2(r.ok(), qPrintable(r.message));
        // The expected count is that of items priced under 110, that is n % 900 below 10, read by
        // psql as the admin user.
        QCOMPARE(QString::number(rows), psql(u"select count(*) from items where price < 110"_qs));
    }
}

void tst_serversource::failures_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");
    const QString port = qEnvironmentVariable("PELLIX_TEST_PG_PORT");
    const QString items = QStringLiteral("select * from items");
    QTest::newRow("server down") << "postgresql://reader@127.0.0.1:1/items" << items
                                 << "データベースサーバー「127.0.0.1:1」に接続できません。";
    QTest::newRow("wrong password")
        << withUser(u"wrongpw"_qs) << items
        << "データベースサーバー「127.0.0.1:" + port + "」の認証に失敗しました。";
    QTest::newRow("password in the uri")
        << "postgresql://reader:x@127.0.0.1:" + port + "/items" << items
        << "データベースの接続先にパスワードは書けません。";
    QTest::newRow("no such database")
        << withUser(u"reader"_qs, u"shop"_qs) << items
        << "データベースサーバー「127.0.0.1:" + port + "」にデータベース「shop」がありません。";
    QTest::newRow("no such table")
        << pgUri() << "select * from \"itemz\""
        << "テーブル「itemz」がデータベースサーバー「127.0.0.1:" + port + "」にありません。";
    QTest::newRow("odbc no such table") << "odbc:pellixtest"
                                        << "select * from \"itemz\""
                                        << "テーブル「itemz」がデータベースサーバー「pellixtest」"
                                           "にありません。";
    QTest::newRow("permission denied")
        << pgUri() << "select * from secret"
        << "データベースサーバー「127.0.0.1:" + port + "」で、テーブルを読む権限がありません。";
    QTest::newRow("two statements") << pgUri() << "select * from items; delete from items"
                                    << "SQL文が二つ以上あります。";
    QTest::newRow("not a select") << pgUri() << "delete from items"
                                  << "SQL文で許されていない操作です。";
    // A select that calls a function is refused too, so being a select alone does not let a
    // statement through.
    QTest::newRow("select that writes") << pgUri() << "select write_log() from items"
                                        << "SQL文で許されていない操作です。";
    QTest::newRow("odbc select that writes") << "odbc:pellixtest"
                                             << "select write_log()"
                                             << "SQL文で許されていない操作です。";
    // pg_sleep(5) runs past the 1,500 ms limit that failures sets.
    QTest::newRow("past the time limit")
        << pgUri() << "select pg_sleep(5), * from items"
        << "データベースサーバー「127.0.0.1:" + port +
               "」での問い合わせに時間がかかりすぎるため中止しました。";
}

// Each failure is told in Japanese before a single row is handed out, and nothing is written.
void tst_serversource::failures() {
    QFETCH(QString, db);
    QFETCH(QString, query);
    QFETCH(QString, message);
    // Set before open so the source sees the limit, and removed afterwards so no other test runs
    // under it.
    qputenv("PELLIX_DB_TIME_LIMIT_MS", "1500");
    RecordSource source;
    Result r = source.open(db, query);
    // Some failures show only when the query runs, so count is called when open succeeded, and
    // whichever step failed supplies r.
    if (r.ok()) {
        qint64 rows = 0;
        r = source.count(rows);
    }
    qunsetenv("PELLIX_DB_TIME_LIMIT_MS");
    QVERIFY(!r.ok());
    // startsWith lets a message carry advice after its first sentence.
    QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
    // An empty log table and items still holding 100,000 rows show that no refused or timed-out
    // statement changed anything.
    QCOMPARE(psql(QStringLiteral("select count(*) from log")), QStringLiteral("0"));
    QCOMPARE(psql(QStringLiteral("select count(*) from items")), QStringLiteral("100000"));
}

// A server that ends the connection after the tenth row: the walk stops at the next row with a
// message naming the server, and exactly ten rows were handed out.
void tst_serversource::serverGoneDuringWalk() {
    RecordSource source;
    Result r = source.open(pgUri(), QStringLiteral("select * from items"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    int handed = 0;
    for (; handed < 10; ++handed) {
        QVERIFY(!source.atEnd());
        // Item numbers start at 1, so the record at zero-based position handed carries jan(handed
        // + 1).
        QCOMPARE(source.record().barcode(), Field(jan(handed + 1)));
        // No move after the tenth record, so the source stays at position 9.
        if (handed < 9) QVERIFY(source.moveNext().ok());
    }
    // Ends every session of the role reader; the count of 1 requires that the source under test
    // holds the only such session.
    QCOMPARE(psql(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                 "where usename = 'reader'")),
             QStringLiteral("1"));
    // Gives the server time to close the connection before the next read.
    QTest::qWait(200);
    r = source.moveNext();
    QVERIFY(!r.ok());
    QCOMPARE(r.message, QStringLiteral("データベースサーバー「127.0.0.1:%1」との接続が切れました。")
                            .arg(qEnvironmentVariable("PELLIX_TEST_PG_PORT")));
    QCOMPARE(handed, 10);
    // The failed move leaves the position on the last record handed out.
    QCOMPARE(source.position(), qint64(9));
}

QTEST_GUILESS_MAIN(tst_serversource)
#include "tst_serversource.moc"
