// The record count window and the main menu's count button bracket.
#include "datasource/RecordCount.h"
#include "datasource/windows/Form6.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/Form1.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace pellix;
using namespace pellix::datasource;
using pellix::test::testData;

namespace {

// Settings-file bytes for kDatabaseFile: the database header, then the workbook path, the sheet
// and the query prefix, in that order.
QByteArray databaseFile(const QString& db, const QString& table, const QString& kensaku) {
    return test::settingsFile(settings::databaseHeader(), {db, table, kensaku});
}

}  // namespace

// Every test gets a fresh temporary config home, services and window registry from init().
// cleanup() destroys them in reverse order: the windows go before the services they were built
// from, and the config folder goes last.
class tst_form6 : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void showsTheCount();
    void failureReportsAndLeavesNoWindow_data();
    void failureReportsAndLeavesNoWindow();
    void openWindowKeepsItsCount();
    void keysClose_data();
    void keysClose();
    void mainMenuButton_data();
    void mainMenuButton();

  private:
    std::unique_ptr<test::TempConfigHome> home_;
    std::unique_ptr<test::TestServices> services_;
    std::unique_ptr<shell::WindowRegistry> windows_;
};

void tst_form6::init() {
    home_ = std::make_unique<test::TempConfigHome>();
    services_ = std::make_unique<test::TestServices>();
    windows_ = test::programWindows(*services_);
}

void tst_form6::cleanup() {
    windows_.reset();
    services_.reset();
    home_.reset();
}

// rows120.xls must yield "120" in Label1. The query prefix is shown unchanged in Labelsql. Every
// label shares the window's colour (192, 255, 192). A successful count leaves no Form8 window and
// no message box.
void tst_form6::showsTheCount() {
    home_->writeFile(
        settings::kDatabaseFile,
        databaseFile(testData("rows120.xls"), "sheet1", "select バーコード,品名,名称,価格 from "));
    QVERIFY(showRecordCount(*windows_));
    auto* w = windows_->find<Form6>();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!windows_->find<shell::Form8>());
    QVERIFY(services_->messages.shown.isEmpty());

    QCOMPARE(w->windowTitle(), QStringLiteral("データ件数確認"));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 255, 192));
    QCOMPARE(w->findChild<QLabel*>("Label1")->text(), QStringLiteral("120"));
    QVERIFY(w->findChild<QLabel*>("Label1")->alignment() & Qt::AlignRight);
    QCOMPARE(w->findChild<QLabel*>("Label5")->text(), QStringLiteral("件"));
    QCOMPARE(w->findChild<QLabel*>("Labeldb")->text(), testData("rows120.xls"));
    QCOMPARE(w->findChild<QLabel*>("Labeltb")->text(), QStringLiteral("sheet1"));
    QCOMPARE(w->findChild<QLabel*>("Labelsql")->text(),
             QStringLiteral("select バーコード,品名,名称,価格 from "));
    for (QLabel* l : w->findChildren<QLabel*>())
        QCOMPARE(l->palette().color(QPalette::Window), QColor(192, 255, 192));

    QPushButton* close = w->findChild<QPushButton*>("Command1");
    QCOMPARE(close->text(), QStringLiteral("閉じる"));
    QTest::mouseClick(close, Qt::LeftButton);
    // QTRY_VERIFY polls, because the window leaves the registry only after the close is processed.
    QTRY_VERIFY(!windows_->find<Form6>());
}

void tst_form6::keysClose_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter presses 閉じる") << int(Qt::Key_Return);
    QTest::newRow("Enter of the number pad") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

// Return and the keypad Enter must press 閉じる exactly once, counted through its clicked signal.
// Escape must close the window without a click, so the expected count is 0 for Escape and 1 for
// the other keys.
void tst_form6::keysClose() {
    QFETCH(int, key);
    home_->writeFile(settings::kDatabaseFile,
                     databaseFile(testData("rows120.xls"), "sheet1", "select * from "));
    QVERIFY(showRecordCount(*windows_));
    auto* w = windows_->find<Form6>();
    QVERIFY(w);
    QPushButton* close = w->findChild<QPushButton*>("Command1");
    int pressed = 0;
    connect(close, &QPushButton::clicked, this, [&] { ++pressed; });
    close->setFocus();
    QTest::keyClick(close, Qt::Key(key));
    QTRY_VERIFY(!windows_->find<Form6>());
    QCOMPARE(pressed, key == Qt::Key_Escape ? 0 : 1);
}

// An empty file means no settings file is written at all. The "no rows" cause is empty, and
// contains("") always holds, so that row checks only that some cause follows the prefix.
void tst_form6::failureReportsAndLeavesNoWindow_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("cause");  // a part of the cause the box names
    QTest::newRow("workbook missing")
        << databaseFile(testData("gone.xls"), "sheet1", "select * from ") << "gone.xls";
    QTest::newRow("no rows") << databaseFile(testData("header-only.xls"), "sheet1",
                                             "select * from ")
                             << "";
    QTest::newRow("unknown sheet")
        << databaseFile(testData("sample.xls"), "sheet9", "select * from ") << "sheet9";
    QTest::newRow("settings header only")
        << test::settingsFile(settings::databaseHeader()) << "pimraconfig2.txt";
    QTest::newRow("settings missing") << QByteArray() << "pimraconfig2.txt";
}

void tst_form6::failureReportsAndLeavesNoWindow() {
    QFETCH(QByteArray, file);
    QFETCH(QString, cause);
    // Rows with empty bytes leave the settings file absent, which is the "settings missing" case.
    if (!file.isEmpty()) home_->writeFile(settings::kDatabaseFile, file);
    bool waitUpWhileBoxShown = false;
    // Runs while the box is up. It records whether the Form8 window still exists at that moment.
    services_->messages.whileShown = [&](const test::ShownMessage&) {
        waitUpWhileBoxShown = windows_->find<shell::Form8>() != nullptr;
    };
    QVERIFY(!showRecordCount(*windows_));
    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown.first();
    // The fixed text, then the cause on the second line.
    const QStringList lines = box.prompt.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             QStringLiteral(
                 "DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。"));
    // "原因: " is four characters, so size() > 4 requires at least one character of cause after it.
    QVERIFY2(lines[1].startsWith(QStringLiteral("原因: ")) && lines[1].size() > 4 &&
                 lines[1].contains(cause),
             qPrintable(lines[1]));
    QCOMPARE(box.title, QStringLiteral("ERROR"));
    QCOMPARE(box.icon, platform::MessageBoxes::Icon::Exclamation);
    QVERIFY(!waitUpWhileBoxShown);  // the wait window is gone before the box shows
    QVERIFY(!windows_->find<Form6>());
    QVERIFY(!windows_->find<shell::Form8>());
    // Flushes pending deleteLater calls, so windows scheduled for deletion are gone before
    // top-level visibility is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

// A second count while Form6 is open reuses that window and does not recount, so it keeps 120 even
// though the file now names rows301.xls. Only after Unload does a new call count again and show
// 301.
void tst_form6::openWindowKeepsItsCount() {
    home_->writeFile(settings::kDatabaseFile,
                     databaseFile(testData("rows120.xls"), "sheet1", "select * from "));
    QVERIFY(showRecordCount(*windows_));
    Form6* first = windows_->find<Form6>();
    home_->writeFile(settings::kDatabaseFile,
                     databaseFile(testData("rows301.xls"), "sheet1", "select * from "));
    QVERIFY(showRecordCount(*windows_));
    QCOMPARE(windows_->find<Form6>(), first);
    QCOMPARE(first->Label1->text(), QStringLiteral("120"));
    QVERIFY(!windows_->find<shell::Form8>());
    first->Unload();
    QVERIFY(showRecordCount(*windows_));
    QCOMPARE(windows_->find<Form6>()->Label1->text(), QStringLiteral("301"));
}

void tst_form6::mainMenuButton_data() {
    QTest::addColumn<QString>("workbook");
    QTest::addColumn<QString>("label12");
    QTest::newRow("sample workbook") << testData("sample.xls") << QString();
    QTest::newRow("workbook missing")
        << testData("gone.xls") << QStringLiteral("DBの設定が不正です。設定し直して下さい");
}

// installDefaults comes before load so that Form1's load finds settings. The database file is
// written after the load, so Command3 reads it at click time.
void tst_form6::mainMenuButton() {
    // "Excel接続　==>　件数表示" of the main menu screen opens the record count window.
    QFETCH(QString, workbook);
    QFETCH(QString, label12);
    home_->installDefaults();
    auto* menu = windows_->load<shell::Form1>();
    QVERIFY(menu);
    home_->writeFile(settings::kDatabaseFile, databaseFile(workbook, "sheet1", "select * from "));
    const QString before = menu->Label12->text();
    menu->Command3_Click();
    QVERIFY(!windows_->find<shell::Form8>());
    // A null label12 marks the success row. There, Label12 stays unchanged and Form6 must show 20.
    // On failure, Label12 gets the fixed first sentence and exactly one ERROR box is shown.
    if (label12.isNull()) {
        QCOMPARE(menu->Label12->text(), before);
        QVERIFY(windows_->find<Form6>());
        QCOMPARE(windows_->find<Form6>()->Label1->text(), QStringLiteral("20"));
        QVERIFY(services_->messages.shown.isEmpty());
    } else {
        QCOMPARE(menu->Label12->text(), label12);
        QVERIFY(!windows_->find<Form6>());
        QCOMPARE(services_->messages.shown.size(), 1);
        QCOMPARE(services_->messages.shown[0].title, QStringLiteral("ERROR"));
    }
}

QTEST_MAIN(tst_form6)
#include "tst_form6.moc"
