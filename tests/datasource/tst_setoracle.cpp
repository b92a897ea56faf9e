// The database settings dialog: load, file picker, connection test, save and close, and the
// failures of each.
#include "datasource/ConnectionTest.h"
#include "datasource/RecordSource.h"
#include "datasource/windows/setOracle.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace pellix;
using datasource::setOracle;
using Icon = platform::MessageBoxes::Icon;
using pellix::test::testData;

namespace {

// The exact bytes the settings file should hold: the encoded header record followed by one record
// of the given values; both encodings are dereferenced, so they must succeed.
QByteArray databaseFile(const QStringList& values) {
    return *settings::encodeRecord(settings::databaseHeader()) + *settings::encodeRecord(values);
}

// Ends in a blank, as a query text does once saved.
const QString kAllColumns = QStringLiteral("select * from ");

}  // namespace

class tst_setoracle : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void loadsStoredValues();
    void loadFailureLeavesDialogUnopened_data();
    void loadFailureLeavesDialogUnopened();
    void picker_data();
    void picker();
    void connectionTest_data();
    void connectionTest();
    void saveAndClose_data();
    void saveAndClose();
    void failedSaveKeepsDialogOpen_data();
    void failedSaveKeepsDialogOpen();
    void sourceChoice_data();
    void sourceChoice();
    void serverTest_data();
    void serverTest();

  private:
    setOracle* open(const QStringList& stored);
    void enter(setOracle* w, const QString& db, const QString& table, const QString& kensaku);

    std::unique_ptr<test::TempConfigHome> home_;
    std::unique_ptr<test::TestServices> services_;
    std::unique_ptr<shell::WindowRegistry> windows_;
};

// A fresh configuration home, services and window registry for every test function, so no stored
// file or open window carries over.
void tst_setoracle::init() {
    home_ = std::make_unique<test::TempConfigHome>();
    services_ = std::make_unique<test::TestServices>();
    // The registry is built from *services_, which is why cleanup resets windows_ before
    // services_.
    windows_ = test::programWindows(*services_);
}

void tst_setoracle::cleanup() {
    // Reverse order of creation: the windows, then the services they were built from, then the
    // configuration home.
    windows_.reset();
    services_.reset();
    home_.reset();
}

// The file is written first because the dialog reads it when shown; show returns null when that
// load fails.
setOracle* tst_setoracle::open(const QStringList& stored) {
    home_->writeFile(settings::kDatabaseFile, databaseFile(stored));
    return windows_->show<setOracle>();
}

void tst_setoracle::enter(setOracle* w, const QString& db, const QString& table,
                          const QString& kensaku) {
    // Text1 holds the source, Text4 the table or sheet name and Text5 the query text.
    w->Text1->setText(db);
    w->Text4->setText(table);
    w->Text5->setPlainText(kensaku);
}

void tst_setoracle::loadsStoredValues() {
    // Stored values come back exactly, the trailing blank of KENSAKU and a comma included.
    const QStringList stored{testData("sample.xls"), QStringLiteral("sheet1"),
                             QStringLiteral("select バーコード,品名,名称,価格 from ")};
    setOracle* w = open(stored);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(services_->messages.shown.isEmpty());
    // The title names the kind of source, Excel for this .xls path.
    QCOMPARE(w->windowTitle(), QStringLiteral("データベース設定 Excel"));
    QCOMPARE(w->Text1->text(), stored[0]);
    QCOMPARE(w->Text4->text(), stored[1]);
    QCOMPARE(w->Text5->toPlainText(), stored[2]);
    QCOMPARE(w->findChild<QPlainTextEdit*>("Text5"), w->Text5);
    // The query box holds two lines; the path and sheet boxes one.
    QVERIFY(w->Text5->viewport()->height() >= 2 * w->Text5->fontMetrics().lineSpacing());
    QVERIFY(w->Text5->height() > w->Text1->height());
    QCOMPARE(w->findChild<QPushButton*>("Command3")->text(), QStringLiteral("参照"));
    QCOMPARE(w->findChild<QPushButton*>("Command2")->text(),
             QStringLiteral("ﾃﾞｰﾀﾍﾞｰｽ接続テスト=>設定変更"));
    QCOMPARE(w->findChild<QPushButton*>("Command4")->text(), QStringLiteral("設定変更ﾎﾞﾀﾝ"));
    QCOMPARE(
        w->findChild<QLabel*>("Label12")->text(),
        QStringLiteral("3 構文は必ず　from まで記述し、テーブル名は構文に入れないでください。"));
    QCOMPARE(w->Command1->text(), QStringLiteral("ファイルサンプル(参照)"));
    QVERIFY(w->Command1->isEnabled());
    // Showing it again only raises it.
    w->Text4->setText(QStringLiteral("typed"));
    // show returns the dialog already open instead of a new one, so the typed text survives.
    QCOMPARE(windows_->show<setOracle>(), w);
    QCOMPARE(w->Text4->text(), QStringLiteral("typed"));
}

void tst_setoracle::loadFailureLeavesDialogUnopened_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("folderInPlace");
    const QByteArray header = *settings::encodeRecord(settings::databaseHeader());
    // An empty QByteArray means no file is written at all.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("header only") << header << false;
    // Two values where the header has three.
    QTest::newRow("value row cut short")
        << header + *settings::encodeRecord({testData("sample.xls"), QStringLiteral("sheet1")})
        << false;
    // Header names other than the expected ones, above otherwise valid values.
    QTest::newRow("column missing")
        << *settings::encodeRecord({"DB", "TABLE", "QUERY"}) +
               *settings::encodeRecord({testData("sample.xls"), "sheet1", kAllColumns})
        << false;
    QTest::newRow("not Shift-JIS") << header + QByteArray("\"\x82\"\r\n") << false;
    // A folder sits where the file should be, so reading it fails.
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void tst_setoracle::loadFailureLeavesDialogUnopened() {
    QFETCH(QByteArray, file);
    QFETCH(bool, folderInPlace);
    // The settings folder must exist for the file, or the folder put in its place, to be created.
    QDir().mkpath(home_->settingsDir());
    if (!file.isEmpty()) home_->writeFile(settings::kDatabaseFile, file);
    if (folderInPlace)
        QVERIFY(QDir().mkpath(settings::filePath(home_->settingsDir(), settings::kDatabaseFile)));

    // A failed load leaves the dialog neither shown nor registered.
    QVERIFY(!windows_->show<setOracle>());
    QVERIFY(!windows_->find<setOracle>());
    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.title, QStringLiteral("設定エラー"));
    QCOMPARE(box.icon, Icon::Exclamation);
    QVERIFY2(box.prompt.startsWith(QStringLiteral("データベース設定を開けません。")),
             qPrintable(box.prompt));
    // The message names the full path of the settings file.
    QVERIFY2(box.prompt.contains(settings::filePath(home_->settingsDir(), settings::kDatabaseFile)),
             qPrintable(box.prompt));
    // Windows queued for deletion are deleted only when this event is delivered, so it is run
    // before checking that no top-level window is visible.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

void tst_setoracle::picker_data() {
    // An empty optional stands for the file dialog being cancelled.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sheetNote");  // beside the sheet name box
    const QString example = QStringLiteral("(例　sheet1)");
    QTest::newRow("cancel keeps the path")
        << std::optional<QString>() << testData("sample.xls") << example;
    QTest::newRow("a chosen file replaces it")
        << std::optional<QString>(testData("rows120.xls")) << testData("rows120.xls") << example;
    // A CSV file needs no sheet name; the stored one stays as it is.
    QTest::newRow("a CSV file needs no sheet name")
        << std::optional<QString>(QStringLiteral("/data/商品.CSV"))
        << QStringLiteral("/data/商品.CSV") << QStringLiteral("(CSVは不要)");
}

void tst_setoracle::picker() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, path);
    QFETCH(QString, sheetNote);
    setOracle* w = open({testData("sample.xls"), QStringLiteral("sheet1"), kAllColumns});
    const QByteArray before = home_->readFile(settings::kDatabaseFile);
    // Queues the answer the next file dialog gives.
    services_->fileDialogs.expect(answer);
    QTest::mouseClick(w->Command3, Qt::LeftButton);
    QCOMPARE(services_->fileDialogs.opened, 1);
    // The file dialog starts at the path in the first box.
    QCOMPARE(services_->fileDialogs.lastStartPath, testData("sample.xls"));
    QCOMPARE(services_->fileDialogs.lastNameFilters,
             (QStringList{QStringLiteral("Excel / OpenDocument / CSV ファイル (*.xls *.xlsx *.ods "
                                         "*.csv *.txt *.XLS *.XLSX *.ODS *.CSV *.TXT)"),
                          QStringLiteral("すべてのファイル (*)")}));
    QCOMPARE(w->Text1->text(), path);
    // Label6 follows the chosen file's extension; the uppercase .CSV counts as CSV.
    QCOMPARE(w->Label6->text(), sheetNote);
    // The sheet name is kept even for a CSV file.
    QCOMPARE(w->Text4->text(), QStringLiteral("sheet1"));
    // Picking changes the box only; the file changes with the two saving buttons.
    QCOMPARE(home_->readFile(settings::kDatabaseFile), before);
    QVERIFY(services_->messages.shown.isEmpty());
}

void tst_setoracle::connectionTest_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("kensaku");
    QTest::addColumn<QStringList>("saved");  // empty: the file is left as it was
    QTest::addColumn<QString>("prompt");     // null: the record source's own description
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");

    const QString sample = testData("sample.xls");
    const QString connected = QStringLiteral("接続できました");
    const QString status = QStringLiteral("ステータス");
    const QString error = QStringLiteral("設定エラー");
    // The saved query gains a trailing blank, so the file holds the values the connection test
    // used.
    QTest::newRow("workbook and query work")
        << sample << "sheet1"
        << "select バーコード,品名,名称,価格 from"
        << QStringList{sample, "sheet1", "select バーコード,品名,名称,価格 from "} << connected
        << status << int(Icon::Information);
    // The wrong sheet name is still saved, because the button saves before testing; only the
    // message reports the failure.
    QTest::newRow("wrong sheet name")
        << sample << "sheet9"
        << "select * from" << QStringList{sample, "sheet9", kAllColumns} << QString() << error
        << int(Icon::None);
    // A workbook with only its header row counts as a failure.
    QTest::newRow("no rows") << testData("header-only.xls") << "sheet1"
                             << "select * from"
                             << QStringList{testData("header-only.xls"), "sheet1", kAllColumns}
                             << QString() << error << int(Icon::None);
    QTest::newRow("workbook missing")
        << testData("gone.xls") << "sheet1"
        << "select * from" << QStringList{testData("gone.xls"), "sheet1", kAllColumns} << QString()
        << error << int(Icon::None);
    // A line break typed into the query box is stored as a blank: the file keeps its two
    // records and the query runs as typed.
    QTest::newRow("line break in the query")
        << sample << "sheet1"
        << "select バーコード,品名,\n名称,価格\nfrom"
        << QStringList{sample, "sheet1", "select バーコード,品名, 名称,価格 from "} << connected
        << status << int(Icon::Information);
    // Without from, the text is saved as typed plus a blank, and the test then fails.
    QTest::newRow("query without from") << sample << "sheet1"
                                        << "select *" << QStringList{sample, "sheet1", "select * "}
                                        << QString() << error << int(Icon::None);
    // A sheet name that Shift-JIS cannot hold cannot be saved; the box says so and the file
    // stays as it was.
    QTest::newRow("unsavable character")
        << sample << QStringLiteral("sheet\U0001F600") << "select * from" << QStringList()
        << QString() << error << int(Icon::None);
}

void tst_setoracle::connectionTest() {
    QFETCH(QString, db);
    QFETCH(QString, table);
    QFETCH(QString, kensaku);
    QFETCH(QStringList, saved);
    QFETCH(QString, prompt);
    QFETCH(QString, title);
    QFETCH(int, icon);

    // Starts from rows120.xls so a save is visible as a change in the file.
    setOracle* w = open({testData("rows120.xls"), QStringLiteral("sheet1"), kAllColumns});
    const QByteArray before = home_->readFile(settings::kDatabaseFile);
    enter(w, db, table, kensaku);
    // Command2 saves the entered values and then tests the connection, as its caption says.
    QTest::mouseClick(w->Command2, Qt::LeftButton);

    const QByteArray after = home_->readFile(settings::kDatabaseFile);
    if (saved.isEmpty())
        QCOMPARE(after, before);
    else
        QCOMPARE(after, databaseFile(saved));
    // Saved or not, the file holds exactly two CRLF-ended records, so a line break in the query
    // never adds a third.
    QCOMPARE(after.count("\r\n"), 2);

    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    if (prompt.isNull()) {
        // The box shows the description of the failure as the step that failed gave it.
        QVERIFY(!box.prompt.isEmpty());
        if (!saved.isEmpty()) {
            datasource::RecordSource source;
            // Rebuilds the query as a workbook source's query text is built, query text then
            // [sheet$], so the expected message comes from the same open and count the dialog
            // would have used.
            const Result opened =
                source.open(saved[0], saved[2] + QLatin1Char('[') + saved[1] + QLatin1String("$]"));
            qint64 rows = 0;
            // Counts only after a successful open; otherwise the open's failure is what the dialog
            // should have shown.
            const Result counted = opened ? source.count(rows) : opened;
            QVERIFY(!counted);
            QCOMPARE(box.prompt, counted.message);
        } else {
            // Nothing was saved here, so the message must say the value cannot be held in
            // Shift-JIS.
            QVERIFY2(box.prompt.contains(QStringLiteral("Shift-JIS")), qPrintable(box.prompt));
        }
    } else {
        QCOMPARE(box.prompt, prompt);
    }
    QCOMPARE(box.title, title);
    QCOMPARE(int(box.icon), icon);

    // The dialog stays open with what was entered.
    QCOMPARE(windows_->find<setOracle>(), w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->Text1->text(), db);
    QCOMPARE(w->Text4->text(), table);
    QCOMPARE(w->Text5->toPlainText(), kensaku);
}

void tst_setoracle::saveAndClose_data() {
    QTest::addColumn<QString>("kensaku");
    QTest::addColumn<QString>("stored");
    // Saving always appends one blank, even after an existing one.
    QTest::newRow("one blank appended") << "select * from"
                                        << "select * from ";
    QTest::newRow("ending in a blank gains one more") << "select * from "
                                                      << "select * from  ";
    // Each line break becomes a blank before the final one is appended: "select *\nfrom\n" becomes
    // "select * from" plus two blanks.
    QTest::newRow("line breaks as blanks") << "select *\nfrom\n"
                                           << "select * from  ";
    // An empty query is stored as a single blank.
    QTest::newRow("empty") << ""
                           << " ";
}

void tst_setoracle::saveAndClose() {
    QFETCH(QString, kensaku);
    QFETCH(QString, stored);
    setOracle* w = open({testData("rows120.xls"), QStringLiteral("sheet1"), kAllColumns});
    // A different file and a non-ASCII sheet name, so the saved record differs from the stored one
    // in every field.
    enter(w, testData("sample.xls"), QStringLiteral("シート1"), kensaku);
    bool dialogGoneWhileShown = false;
    // Runs while the message box is shown and records whether the dialog has already left the
    // registry.
    services_->messages.whileShown = [&](const test::ShownMessage&) {
        dialogGoneWhileShown = !windows_->find<setOracle>();
    };
    QTest::mouseClick(w->Command4, Qt::LeftButton);

    QCOMPARE(home_->readFile(settings::kDatabaseFile),
             databaseFile({testData("sample.xls"), QStringLiteral("シート1"), stored}));
    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.prompt,
             QStringLiteral("設定が変更されました｡アプリケーションを再起動してください。"));
    QCOMPARE(box.title, QStringLiteral("設定変更"));
    QCOMPARE(box.icon, Icon::Information);
    // The dialog is closed before the message appears.
    QVERIFY(dialogGoneWhileShown);

    // Reopened, the dialog shows what was saved.
    setOracle* again = windows_->show<setOracle>();
    QVERIFY(again);
    QCOMPARE(again->Text1->text(), testData("sample.xls"));
    QCOMPARE(again->Text4->text(), QStringLiteral("シート1"));
    QCOMPARE(again->Text5->toPlainText(), stored);
}

void tst_setoracle::failedSaveKeepsDialogOpen_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("folderInPlace");
    QTest::newRow("a folder in the file's place") << "sheet1" << true;
    QTest::newRow("a character Shift-JIS cannot hold") << QStringLiteral("\U0001F600") << false;
}

void tst_setoracle::failedSaveKeepsDialogOpen() {
    QFETCH(QString, table);
    QFETCH(bool, folderInPlace);
    setOracle* w = open({testData("rows120.xls"), QStringLiteral("sheet1"), kAllColumns});
    // Deletes the settings file and creates a folder at its path, so writing the file fails.
    if (folderInPlace) {
        QVERIFY(QFile::remove(settings::filePath(home_->settingsDir(), settings::kDatabaseFile)));
        QVERIFY(QDir().mkpath(settings::filePath(home_->settingsDir(), settings::kDatabaseFile)));
    }
    enter(w, testData("sample.xls"), table, QStringLiteral("select * from"));
    // The save fails either on the folder or on the sheet name Shift-JIS cannot hold.
    QTest::mouseClick(w->Command4, Qt::LeftButton);

    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.title, QStringLiteral("設定変更エラー"));
    QCOMPARE(box.icon, Icon::Critical);
    QVERIFY2(box.prompt.startsWith(QStringLiteral("設定を保存できませんでした。")),
             qPrintable(box.prompt));
    // A failed save keeps the dialog registered with its boxes as entered.
    QCOMPARE(windows_->find<setOracle>(), w);
    QCOMPARE(w->Text1->text(), testData("sample.xls"));
    QCOMPARE(w->Text4->text(), table);
    QCOMPARE(w->Text5->toPlainText(), QStringLiteral("select * from"));
}

// QTEST_MAIN creates an application able to show widgets, which the dialog needs.
QTEST_MAIN(tst_setoracle)
#include "tst_setoracle.moc"

void tst_setoracle::sourceChoice_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("shown");  // what the first box shows
    QTest::addColumn<QString>("caption");
    // Choice 0 is the workbook, 1 PostgreSQL in URI or service form, 2 ODBC.
    QTest::newRow("workbook") << testData("sample.xls") << 0 << testData("sample.xls")
                              << "Excel(ﾌｧｲﾙﾊﾟｽ)";
    QTest::newRow("postgresql") << "postgresql://store12@honsha/items" << 1
                                << "postgresql://store12@honsha/items"
                                << "接続先";
    QTest::newRow("service") << "service=honsha" << 1 << "service=honsha"
                             << "接続先";
    // The first box shows the ODBC data source name without its "odbc:" prefix.
    QTest::newRow("odbc") << "odbc:honsha" << 2 << "honsha"
                          << "データソース名";
}

// The stored source chooses the dialog's source; saving stores it back in the same form, and a
// workbook keeps the dialog as it always was.
void tst_setoracle::sourceChoice() {
    QFETCH(QString, db);
    QFETCH(int, choice);
    QFETCH(QString, shown);
    QFETCH(QString, caption);
    // The kind of source is read from the stored db value alone.
    setOracle* w = open({db, QStringLiteral("items"), kAllColumns});
    QCOMPARE(w->Combo1->currentIndex(), choice);
    QCOMPARE(w->Text1->text(), shown);
    QCOMPARE(w->Label3->text(), caption);
    // The file sample button shows only for a workbook, the table list only for a server.
    QCOMPARE(w->Command1->isVisible(), choice == 0);
    QCOMPARE(w->Combo2->isVisible(), choice != 0);
    // For a server Command3 lists tables instead of picking a file.
    QCOMPARE(w->Command3->text(), choice == 0 ? QStringLiteral("参照") : QStringLiteral("一覧"));
    if (choice == 0)
        QCOMPARE(w->Label8->text(),
                 QStringLiteral("※注意　構文を変更する(例)を参照して記述してください。"));
    else
        QVERIFY2(w->Label8->text().contains(choice == 1 ? QStringLiteral("~/.pgpass")
                                                        : QStringLiteral("odbc.ini")),
                 qPrintable(w->Label8->text()));
    QTest::mouseClick(w->Command4, Qt::LeftButton);
    // The db value is stored back in its original form, the ODBC one with its prefix restored, and
    // the query text gains its one blank.
    QCOMPARE(home_->readFile(settings::kDatabaseFile),
             databaseFile({db, QStringLiteral("items"), kAllColumns + QLatin1Char(' ')}));
}

void tst_setoracle::serverTest_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("prompt");
    // The PostgreSQL row tests a view, the ODBC row a table.
    QTest::newRow("postgresql") << 1 << qEnvironmentVariable("PELLIX_TEST_PG_URI") << "items_view"
                                << datasource::kConnectedPrompt;
    QTest::newRow("odbc") << 2 << qEnvironmentVariable("PELLIX_TEST_ODBC_DSN") << "items"
                          << datasource::kConnectedPrompt;
    // The table list still works here; only the connection test afterwards names the missing
    // table.
    QTest::newRow("no such table")
        << 1 << qEnvironmentVariable("PELLIX_TEST_PG_URI") << "itemz"
        << "テーブル「itemz」がデータベースサーバー「127.0.0.1:" +
               qEnvironmentVariable("PELLIX_TEST_PG_PORT") + "」にありません。";
    // The dialog shows the whole message, advice included, not only its first sentence.
    QTest::newRow("server down") << 1 << "postgresql://reader@127.0.0.1:1/items"
                                 << "items"
                                 << "データベースサーバー「127.0.0.1:1」に接続できません。"
                                    "サーバーが動いているか、アドレスとネットワークを"
                                    "確かめてください。";
}

// Against the private PostgreSQL server: the table list offers its tables and views, and the
// connection test says it connected or names the cause in Japanese.
void tst_setoracle::serverTest() {
    // Only this test function needs the server, so it checks for one itself.
    if (qEnvironmentVariableIsEmpty("PELLIX_TEST_PG_URI"))
        QSKIP("no private PostgreSQL server (scripts/pg-private start sets PELLIX_TEST_PG_URI)");
    QFETCH(int, choice);
    QFETCH(QString, db);
    QFETCH(QString, table);
    QFETCH(QString, prompt);
    setOracle* w = open({testData("sample.xls"), QStringLiteral("sheet1"), kAllColumns});
    // The kind of source is chosen before the values are entered, so the first box is read in that
    // mode; the ODBC row enters the bare data source name.
    w->Combo1->setCurrentIndex(choice);
    enter(w, db, table, kAllColumns);
    // Command3 fetches the table list; with the server down this fails first, and its message is
    // the one checked.
    QTest::mouseClick(w->Command3, Qt::LeftButton);
    if (QTest::currentDataTag() == QLatin1String("server down")) {
        QCOMPARE(services_->messages.shown.size(), 1);
        QCOMPARE(services_->messages.shown[0].prompt, prompt);
        return;
    }
    QVERIFY(services_->messages.shown.isEmpty());
    QStringList listed;
    for (int i = 0; i < w->Combo2->count(); ++i) listed << w->Combo2->itemText(i);
    for (const QString& t : {QStringLiteral("items"), QStringLiteral("items_view")})
        QVERIFY2(listed.contains(t), qPrintable(listed.join(u',')));
    // Only the PostgreSQL list is expected to show the schema's table with a blank in its name.
    if (choice == 1) QVERIFY2(listed.contains(u"shop.品目 表"_qs), qPrintable(listed.join(u',')));
    // Command2 then saves and tests the connection, giving one message either way.
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    QCOMPARE(services_->messages.shown.size(), 1);
    QCOMPARE(services_->messages.shown[0].prompt, prompt);
}
