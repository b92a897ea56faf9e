// The output layout dialog: load of both layouts, save with the underscore rule, refusals.
#include "printer/windows/Form3.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace pellix;
using Icon = platform::MessageBoxes::Icon;

namespace {

// Same layout as the file the dialog writes: the header record, then one record of values, built
// by the shared test helper.
QByteArray outputFile(const QStringList& values) {
    return test::settingsFile(settings::outputHeader(), values);
}

}  // namespace

// Like the other dialog tests, each test gets a fresh config home, fresh services and a fresh
// registry from init.
class tst_form3 : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void loadsLayout_data();
    void loadsLayout();
    void saveStoresUnderscoresForEmptyTitles();
    void saveReplacesCustomLayout();
    void saveWithoutStandardOptionIsRefused_data();
    void saveWithoutStandardOptionIsRefused();
    void missingFileOpensWithoutSave();
    void failedSaveKeepsDialogOpen();
    void webButtonOpensOrderForm();

  private:
    printer::Form3* show();

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_form3::init() {
    home = std::make_unique<test::TempConfigHome>();
    ts = std::make_unique<test::TestServices>();
    registry = test::programWindows(*ts);
}

void tst_form3::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

// Shows Form3 through the registry. The result is null if the dialog refuses to open.
printer::Form3* tst_form3::show() {
    return registry->show<printer::Form3>();
}

// In the standard row, the first two stored values fill Text1 and Text2. In the C5255 row, the
// second value equals kC5255Marker, so the first value goes to Text3 and both Text1 and Text2 stay
// empty. Label3 names the layout in both rows.
void tst_form3::loadsLayout_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("layout");
    QTest::newRow("standard") << QStringList{QStringLiteral("ペリックス商店"),
                                             QStringLiteral("税込価格"), QStringLiteral("9"),
                                             QStringLiteral("0")}
                              << QStringLiteral("ペリックス商店") << QStringLiteral("税込価格")
                              << QString() << QStringLiteral("標準ﾀｲﾌﾟ");
    QTest::newRow("C5255") << QStringList{QStringLiteral("丸山家具店"), settings::kC5255Marker,
                                          QStringLiteral("999"), QStringLiteral("1")}
                           << QString() << QString() << QStringLiteral("丸山家具店")
                           << QStringLiteral("C5255 家具統一伝票");
}

void tst_form3::loadsLayout() {
    QFETCH(QStringList, stored);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QString, text3);
    QFETCH(QString, layout);
    home->writeFile(settings::kOutputFile, outputFile(stored));
    printer::Form3* w = show();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("設定　出力レイアウト選択"));
    QCOMPARE(w->Text1->text(), text1);
    QCOMPARE(w->Text2->text(), text2);
    QCOMPARE(w->Text3->text(), text3);
    QVERIFY(w->Text4->text().isEmpty());
    QCOMPARE(w->Label3->text(), layout);
    // On load, no option is checked, and Text3 and the third option are disabled.
    for (QRadioButton* option : w->Option1) QVERIFY(!option->isChecked());
    QVERIFY(!w->Text3->isEnabled());
    QVERIFY(!w->Option1[2]->isEnabled());
    QVERIFY(ts->messages.shown.isEmpty());
    // Radio buttons carry object names of the form "Option1(index)".
    QCOMPARE(w->findChild<QRadioButton*>(QStringLiteral("Option1(0)")), w->Option1[0]);
}

// The titles were cleared, so the save stores "_" for each in the file and writes "_" back into
// both boxes. The last two fields keep whatever the file held.
void tst_form3::saveStoresUnderscoresForEmptyTitles() {
    home->installDefaults({settings::kOutputFile});
    printer::Form3* w = show();
    w->Text1->clear();
    w->Text2->clear();
    QTest::mouseClick(w->Option1[0], Qt::LeftButton);
    QTest::mouseClick(w->Command4, Qt::LeftButton);

    QCOMPARE(home->readFile(settings::kOutputFile),
             outputFile({QStringLiteral("_"), QStringLiteral("_"), QStringLiteral("9"),
                         QStringLiteral("0")}));
    QCOMPARE(w->Text1->text(), QStringLiteral("_"));
    QCOMPARE(w->Text2->text(), QStringLiteral("_"));
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].prompt, QStringLiteral("設定が変更されました｡"));
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Information);
    // Saving closes the dialog; the next reader loads the saved values.
    QVERIFY(!registry->find<printer::Form3>());
    // After the save the dialog is closed, and load builds a fresh instance that reads the saved
    // file.
    QCOMPARE(registry->load<printer::Form3>()->Text1->text(), QStringLiteral("_"));
}

// Text1 and Text2 load empty for a custom layout. Saving with the standard option therefore
// replaces both the shop name and the marker with "_". The values 999 and 1 pass through
// unchanged.
void tst_form3::saveReplacesCustomLayout() {
    home->writeFile(settings::kOutputFile,
                    outputFile({QStringLiteral("丸山家具店"), settings::kC5255Marker,
                                QStringLiteral("999"), QStringLiteral("1")}));
    printer::Form3* w = show();
    w->Option1[0]->setChecked(true);
    w->Command4_Click();
    // Expected: {"_","_","999","1"}. Only the first two fields differ from what was stored.
    QCOMPARE(home->readFile(settings::kOutputFile),
             outputFile({QStringLiteral("_"), QStringLiteral("_"), QStringLiteral("999"),
                         QStringLiteral("1")}));
}

// One row has no option checked and one has the second option checked. The save must be refused in
// both.
void tst_form3::saveWithoutStandardOptionIsRefused_data() {
    QTest::addColumn<int>("option");
    QTest::newRow("none chosen") << -1;
    QTest::newRow("C5255 chosen") << 1;
}

// A refusal shows one critical box, leaves the file unchanged byte for byte and keeps the dialog
// open.
void tst_form3::saveWithoutStandardOptionIsRefused() {
    QFETCH(int, option);
    home->installDefaults({settings::kOutputFile});
    const QByteArray before = home->readFile(settings::kOutputFile);
    printer::Form3* w = show();
    if (option >= 0) QTest::mouseClick(w->Option1[option], Qt::LeftButton);
    w->Text2->clear();
    QTest::mouseClick(w->Command4, Qt::LeftButton);

    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].prompt, QStringLiteral("設定項目が選択されていません。"));
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Critical);
    // The file must match its contents from before the dialog opened.
    QCOMPARE(home->readFile(settings::kOutputFile), before);
    QCOMPARE(registry->find<printer::Form3>(), w);
    // The boxes stay as they were: no underscore appears in them.
    QCOMPARE(w->Text2->text(), QString());
    QCOMPARE(w->Text3->text(), QString());
}

// Only the settings folder exists, so the output file is missing. The dialog still opens.
void tst_form3::missingFileOpensWithoutSave() {
    QDir().mkpath(home->settingsDir());
    printer::Form3* w = show();
    QVERIFY(w);
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Exclamation);
    QVERIFY(ts->messages.shown[0].prompt.startsWith(
        QStringLiteral("出力設定ファイルを読み込めません。")));
    // Saving is disabled and settingsLoaded is false after the failed load. Opening the dialog
    // creates no file.
    QVERIFY(!w->Command4->isEnabled());
    QVERIFY(!w->settingsLoaded());
    QVERIFY(!QFile::exists(settings::filePath(home->settingsDir(), settings::kOutputFile)));
}

// As in the printer type test, a folder takes the file's place. The save fails with one critical
// box, and the dialog stays open.
void tst_form3::failedSaveKeepsDialogOpen() {
    home->installDefaults({settings::kOutputFile});
    printer::Form3* w = show();
    // The file's place is taken by a folder, so the save cannot replace it.
    QVERIFY(QFile::remove(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    QVERIFY(QDir().mkpath(settings::filePath(home->settingsDir(), settings::kOutputFile)));
    w->Option1[0]->setChecked(true);
    w->Command4_Click();
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("設定変更エラー"));
    QCOMPARE(ts->messages.shown[0].icon, Icon::Critical);
    QVERIFY(
        ts->messages.shown[0].prompt.startsWith(QStringLiteral("設定を保存できませんでした。")));
    QCOMPARE(registry->find<printer::Form3>(), w);
}

// Command1 passes the URL of the local form.html under the test help folder to the URL service.
// The file must really exist, and no box appears.
void tst_form3::webButtonOpensOrderForm() {
    home->installDefaults({settings::kOutputFile});
    printer::Form3* w = show();
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    const QUrl page = QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/pppmail2/form.html");
    QCOMPARE(ts->urls.opened, QList<QUrl>{page});
    QVERIFY(QFileInfo(page.toLocalFile()).isFile());
    QVERIFY(ts->messages.shown.isEmpty());

    // Without a browser the operator is told which page did not open; the dialog stays.
    ts->urls.accepts = false;
    // The URL service now refuses, so one box names the page's URL and the dialog stays open.
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, QStringLiteral("ページを開けません"));
    QVERIFY(ts->messages.shown[0].prompt.contains(page.toString()));
    QCOMPARE(registry->find<printer::Form3>(), w);
}

QTEST_MAIN(tst_form3)
#include "tst_form3.moc"
