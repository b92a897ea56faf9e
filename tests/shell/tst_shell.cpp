/*
 * Tests the shell: the version text and kernel release parsing, settings loading and recovery when
 * a menu screen loads, the window registry's load and show rules, and the main window's frame.
 * init() gives each test its own temporary settings home, test services and a window registry that
 * knows ProbeWindow, and it resets ProbeWindow's counters. Most settings tests write files into
 * that home first. loadForm1() then builds and loads a menu screen, and its labels and
 * recoveries() show what was read, restored or reported. The recovery tests point the services'
 * defaults folder at a temporary copy, so that single default files can be removed or blocked.
 */
#include "PellixVersion.h"
#include "datasource/WorkbookCache.h"
#include "platform/QtPlatform.h"
#include "settings/SettingsFile.h"
#include "shell/SettingsRecovery.h"
#include "shell/VersionText.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/Form1.h"
#include "shell/windows/frmMain.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace pellix;
using namespace pellix::shell;
using pellix::test::crlf;
using pellix::test::settingsFile;

namespace {

// Ways in which a settings recovery cannot restore a file.
enum class RecoveryFault { DefaultMissing, FolderIsAFile, BackupBlocked, CopyNotWritten };

}  // namespace

// A window that counts its loads and can refuse to open.
class ProbeWindow : public Window {
    Q_OBJECT
  public:
    // A child window, so the registry places it like the menu screen's sub-windows.
    explicit ProbeWindow(AppContext& ctx) : Window(ctx, Kind::Child) {}
    // Counts every load. With failLoad set, it unloads itself during its own load, which
    // registryRefusedLoad expects the registry to treat as a refused open.
    void Form_Load() override {
        ++loads;
        if (failLoad) Unload();
    }
    // The counters are static, so they outlive each ProbeWindow instance and sum the loads of
    // every window built. init() resets them because static values carry over from one test
    // function to the next.
    static inline int loads = 0;
    static inline bool failLoad = false;
};

class tst_shell : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void versionText_data();
    void versionText();
    void kernelRelease_data();
    void kernelRelease();

    void firstStartWithoutFolder();
    void secondStart();
    void c5255Layout_data();
    void c5255Layout();
    void missingOutputFileKeepsDatabaseSettings();
    void shortFileIsKeptAsBackup();
    void recoveryThatCannotRestore_data();
    void recoveryThatCannotRestore();
    void missingDefaultOfReadableFileIsNoFailure();
    void movedDefaultsNameTheirSample();
    void settingsFolderInOtherLetterCase();

    void registryShowRaisesWithoutReloading();
    void registryFieldReadLoadsWithoutShowing();
    void registryClosedWindowLoadsAnew();
    void registryRefusedLoad();
    void registryWindowNeverAddedFailsLoudly();
    void registryHandsOnEveryService();

    void countButtonFailureLeavesNoWaitWindow();
    void mainWindowFrame();
    void mainPageOpensSecondMenuScreen();

  private:
    std::unique_ptr<test::TempConfigHome> home_;
    std::unique_ptr<test::TestServices> services_;
    std::unique_ptr<WindowRegistry> windows_;

    // Builds a menu screen on the registry's context and runs its load without showing it. The
    // caller owns it, and the registry does not hold it. Each call reads the settings folder anew,
    // which is how secondStart sees a second start.
    std::unique_ptr<Form1> loadForm1() {
        auto form = std::make_unique<Form1>(windows_->context());
        form->Form_Load();
        return form;
    }
};

// The home is made before the services, so the services built afterwards see the temporary folder
// the environment then names.
void tst_shell::init() {
    home_ = std::make_unique<test::TempConfigHome>();
    services_ = std::make_unique<test::TestServices>();
    windows_ = test::programWindows(*services_);
    // Registers ProbeWindow, so the registry tests can load and show it;
    // registryWindowNeverAddedFailsLoudly builds a bare registry without this step.
    windows_->add<ProbeWindow>();
    ProbeWindow::loads = 0;
    ProbeWindow::failLoad = false;
}

void tst_shell::cleanup() {
    windows_.reset();
    services_.reset();
    home_.reset();
}

// Only platform 2 is formatted as "major.minor (build)", with the build taken modulo 65536: 70000
// − 65536 = 4464, and 0xFFFFFFFF gives 65535. Platform 1 gives a fixed text, and any other
// platform gives an empty text.
void tst_shell::versionText_data() {
    QTest::addColumn<uint>("platform");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("build");
    QTest::addColumn<QString>("text");
    QTest::newRow("platform 1") << 1u << 4u << 10u << 2222u << "Windows 95 or Windows 98";
    QTest::newRow("platform 2") << 2u << 5u << 1u << 2600u << "5.1 (2600)";
    QTest::newRow("build above 65535") << 2u << 6u << 1u << 70000u << "6.1 (4464)";
    QTest::newRow("build of all ones") << 2u << 10u << 0u << 0xFFFFFFFFu << "10.0 (65535)";
    QTest::newRow("other platform") << 3u << 6u << 1u << 0u << "";
    QTest::newRow("platform 0") << 0u << 6u << 1u << 0u << "";
}

void tst_shell::versionText() {
    QFETCH(uint, platform);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(uint, build);
    QFETCH(QString, text);
    // versionText takes {major, minor, build, platform}, an order that differs from the columns
    // here.
    QCOMPARE(shell::versionText({major, minor, build, platform}), text);
}

// The release is read as up to three leading dot-separated numbers: "6.1.0-18-amd64" gives 6, 1,
// 0, and "6.18-rc1" gives 6, 18 with build 0. Text with no number, such as "unknown", gives zeros.
void tst_shell::kernelRelease_data() {
    QTest::addColumn<QByteArray>("release");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("build");
    QTest::newRow("debian") << QByteArray("6.1.0-18-amd64") << 6u << 1u << 0u;
    QTest::newRow("three numbers") << QByteArray("5.10.102.1-generic-lts") << 5u << 10u << 102u;
    QTest::newRow("two numbers") << QByteArray("6.18-rc1") << 6u << 18u << 0u;
    QTest::newRow("garbage") << QByteArray("unknown") << 0u << 0u << 0u;
}

void tst_shell::kernelRelease() {
    QFETCH(QByteArray, release);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(uint, build);
    const auto info = platform::UnameOsVersion::fromRelease(release.constData());
    // Every release parses as platform 2, the one versionText formats with numbers.
    QCOMPARE(info.platformId, 2u);
    QCOMPARE(info.majorVersion, major);
    QCOMPARE(info.minorVersion, minor);
    QCOMPARE(info.buildNumber, build);
}

// No installDefaults here, so the settings folder does not exist before the load.
void tst_shell::firstStartWithoutFolder() {
    services_->osVersion.info = {5, 1, 2600, 2};
    auto form = loadForm1();
    // The first file read fails: one recovery restores every file.
    QCOMPARE(form->recoveries(), 1);
    QCOMPARE(form->Label12->text(), kRecoveryMessage);
    QCOMPARE(form->Label4->text(), QString());
    QCOMPARE(form->Label7->text(), test::defaultsDir() + "/sample.xls");
    QCOMPARE(form->Label15->text(), QString("sheet1"));
    QCOMPARE(form->Label11->text(), QString("5.1 (2600)"));
    QCOMPARE(form->Textuser->text(), QString("Text1"));
    // The restore creates the folder and exactly the four default files, listed in name order,
    // with no backups because nothing was there to set aside.
    QCOMPARE(QDir(home_->settingsDir()).entryList(QDir::Files),
             (QStringList{"pimraconfig.txt", "pimraconfig2.txt", "pimraconfig4.txt",
                          "pimraconfig5.txt"}));
    // Each restored file is a byte-for-byte copy of its default.
    for (const char* f :
         {"pimraconfig.txt", "pimraconfig2.txt", "pimraconfig4.txt", "pimraconfig5.txt"}) {
        QFile def(test::defaultsDir() + "/" + f);
        QVERIFY(def.open(QIODevice::ReadOnly));
        QCOMPARE(home_->readFile(f), def.readAll());
    }
}

// The first load restores the files. The second finds every file readable, so it reports no
// recovery and leaves Label12 empty.
void tst_shell::secondStart() {
    loadForm1();
    auto form = loadForm1();
    QCOMPARE(form->recoveries(), 0);
    QCOMPARE(form->Label12->text(), QString());
    QCOMPARE(form->Label4->text(), QStringLiteral("税込価格"));
    QCOMPARE(form->Label15->text(), QString("sheet1"));
    QCOMPARE(form->Texttb->text(), QString("sheet1"));
}

// Whether the second output title is the marker or the running text itself, Label4 must show the
// running text.
void tst_shell::c5255Layout_data() {
    QTest::addColumn<QString>("title2");
    QTest::newRow("marker") << settings::kC5255Marker;
    QTest::newRow("replacement text itself") << settings::kC5255Running;
}

// In this layout the first two position values land in Textdb and Textuser, and the workbook
// labels stay empty.
void tst_shell::c5255Layout() {
    QFETCH(QString, title2);
    home_->installDefaults();
    home_->writeFile(
        settings::kOutputFile,
        settingsFile(settings::outputHeader(), {QStringLiteral("自社"), title2, "9", "0"}));
    QStringList pos{"dbone", "dbtwo"};
    while (pos.size() < 99) pos << "0";
    home_->writeFile(settings::kPositionFile, settingsFile(settings::positionHeader(), pos));
    auto form = loadForm1();
    QCOMPARE(form->recoveries(), 0);
    QCOMPARE(form->Label4->text(), settings::kC5255Running);
    QCOMPARE(form->Textdb->text(), QString("dbone"));
    QCOMPARE(form->Textuser->text(), QString("dbtwo"));
    QCOMPARE(form->Label7->text(), QString());
    QCOMPARE(form->Label15->text(), QString());
    QCOMPARE(form->Texttb->text(), QString("Text1"));
}

// The output file is missing while the database settings are the user's own. Recovery must restore
// just the missing file and leave the user's file alone.
void tst_shell::missingOutputFileKeepsDatabaseSettings() {
    home_->installDefaults();
    QFile::remove(home_->settingsDir() + "/pimraconfig4.txt");
    const QByteArray mine =
        settingsFile(settings::databaseHeader(),
                     {"/srv/shop/items.xls", QStringLiteral("在庫"), "select * from "});
    home_->writeFile(settings::kDatabaseFile, mine);

    auto form = loadForm1();
    QVERIFY(form->recoveries() >= 1);
    QCOMPARE(form->Label12->text(), kRecoveryMessage);
    QCOMPARE(home_->readFile(settings::kDatabaseFile), mine);
    QCOMPARE(form->Label7->text(), QString("/srv/shop/items.xls"));
    QCOMPARE(form->Label15->text(), QStringLiteral("在庫"));
    // The missing file is back, and the readable database file was neither replaced nor moved to a
    // backup.
    QVERIFY(QFileInfo::exists(home_->settingsDir() + "/pimraconfig4.txt"));
    QVERIFY(!QFileInfo::exists(home_->settingsDir() + "/pimraconfig2.txt.bak"));
}

// An output file holding only its header record: the read of the value record fails.
void tst_shell::shortFileIsKeptAsBackup() {
    home_->installDefaults();
    const QByteArray shortFile = crlf("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\n");
    home_->writeFile(settings::kOutputFile, shortFile);
    auto form = loadForm1();
    QCOMPARE(form->recoveries(), 1);  // only the read of the value record failed
    QCOMPARE(form->Label12->text(), kRecoveryMessage);
    // The unreadable file is moved aside under its name plus ".bak", and the default takes its
    // place.
    QCOMPARE(home_->readFile("pimraconfig4.txt.bak"), shortFile);
    QFile def(test::defaultsDir() + "/pimraconfig4.txt");
    QVERIFY(def.open(QIODevice::ReadOnly));
    QCOMPARE(home_->readFile(settings::kOutputFile), def.readAll());
    QCOMPARE(form->Label7->text(), test::defaultsDir() + "/sample.xls");
}

// Each fault comes with the file its message must name and a phrase from the reason it must give.
void tst_shell::recoveryThatCannotRestore_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("file");    // a file the message must name
    QTest::addColumn<QString>("reason");  // what the message must say went wrong
    QTest::newRow("default file missing")
        << int(RecoveryFault::DefaultMissing) << "pimraconfig4.txt"
        << "初期設定ファイルがありません";
    QTest::newRow("settings folder cannot be created")
        << int(RecoveryFault::FolderIsAFile) << "pimraconfig4.txt"
        << "作成できません";
    QTest::newRow("damaged file cannot be set aside")
        << int(RecoveryFault::BackupBlocked) << "pimraconfig4.txt"
        << "退避できません";
    QTest::newRow("copy cannot be written")
        << int(RecoveryFault::CopyNotWritten) << "pimraconfig2.txt"
        << "書き込めません";
}

void tst_shell::recoveryThatCannotRestore() {
    QFETCH(int, fault);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    // A private copy of the four default files, so a case can remove or block one without touching
    // the installed defaults. The services are pointed at it below.
    QTemporaryDir defaults;
    for (const char* f :
         {"pimraconfig.txt", "pimraconfig2.txt", "pimraconfig4.txt", "pimraconfig5.txt"})
        QVERIFY(QFile::copy(test::defaultsDir() + "/" + f, defaults.path() + "/" + f));
    windows_->context().services.defaultsDir = defaults.path();
    // Held in an optional so that a limit, once set, stays in force through the load and the
    // second recovery at the end of the test.
    std::optional<test::FileSizeLimit> limit;
    switch (RecoveryFault(fault)) {
        case RecoveryFault::DefaultMissing:
            QVERIFY(QFile::remove(defaults.path() + "/pimraconfig4.txt"));
            break;
        case RecoveryFault::FolderIsAFile: {
            // A file where the settings folder belongs: no user, root included, can create it.
            QFile blocker(home_->settingsDir());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            break;
        }
        case RecoveryFault::BackupBlocked:
            home_->installDefaults();
            home_->writeFile(settings::kOutputFile,
                             crlf("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\n"));
            // A non-empty folder under the backup's name keeps the damaged file from being moved
            // aside.
            QVERIFY(QDir().mkpath(home_->settingsDir() + "/pimraconfig4.txt.bak/kept"));
            break;
        case RecoveryFault::CopyNotWritten:
            limit.emplace(8);  // no default file fits
            QVERIFY(limit->active());
            break;
    }

    // The load's recovery runs into the fault set up above.
    auto form = loadForm1();
    QVERIFY(form->recoveries() >= 1);
    const QString message = form->Label12->text();
    // The plain success message would hide the failure, so the message must differ from it, name
    // the file and the reason, and give the defaults folder.
    QVERIFY2(message != kRecoveryMessage, qPrintable(message));
    QVERIFY2(message.contains(file), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(defaults.path()), qPrintable(message));
    // More than the screen's two lines: the whole message is told once in a box.
    QCOMPARE(services_->messages.shown.size(), 1);
    QCOMPARE(services_->messages.shown[0].prompt, message);
    QCOMPARE(services_->messages.shown[0].title, shell::kUnrestoredTitle);

    // Running the recovery again by hand on the same folders fails the same way and builds the
    // same message, so the screen's text is the report's message.
    const RecoveryReport again = recoverSettings(home_->settingsDir(), defaults.path());
    QVERIFY(!again.ok());
    QVERIFY(std::any_of(again.failed.cbegin(), again.failed.cend(),
                        [&](const RecoveryFailure& f) { return f.file == file; }));
    QCOMPARE(again.message(), message);
}

// An installed tree that was moved: its default database settings still name the sample at the
// old place, and the restored settings name the sample beside the default files.
void tst_shell::movedDefaultsNameTheirSample() {
    QTemporaryDir defaults;
    for (const char* f : {"pimraconfig.txt", "pimraconfig4.txt", "pimraconfig5.txt", "sample.xls"})
        QVERIFY(QFile::copy(test::defaultsDir() + "/" + f, defaults.path() + "/" + f));
    // A default database file written by hand, naming the sample under a prefix that does not
    // exist.
    QFile db(defaults.path() + "/pimraconfig2.txt");
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(test::settingsFile(
        settings::databaseHeader(),
        {"/old/prefix/share/pellix/defaults/sample.xls", "sheet1", "select * from "}));
    db.close();
    windows_->context().services.defaultsDir = defaults.path();

    // The home has no settings yet, so this load restores all four files from the moved tree.
    auto form = loadForm1();
    QCOMPARE(form->Label12->text(), kRecoveryMessage);
    QCOMPARE(form->Label7->text(), defaults.path() + "/sample.xls");
    QCOMPARE(home_->readFile("pimraconfig2.txt"),
             test::settingsFile(settings::databaseHeader(),
                                {defaults.path() + "/sample.xls", "sheet1", "select * from "}));
}

void tst_shell::missingDefaultOfReadableFileIsNoFailure() {
    // Only pimraconfig4.txt needs restoring; the default of a file that reads is not needed.
    QTemporaryDir defaults;
    // pimraconfig5.txt is left out of the defaults on purpose.
    for (const char* f : {"pimraconfig.txt", "pimraconfig2.txt", "pimraconfig4.txt"})
        QVERIFY(QFile::copy(test::defaultsDir() + "/" + f, defaults.path() + "/" + f));
    windows_->context().services.defaultsDir = defaults.path();
    home_->installDefaults();
    QVERIFY(QFile::remove(home_->settingsDir() + "/pimraconfig4.txt"));

    auto form = loadForm1();
    // One recovery and the plain success message: the absent default of a file that reads is not
    // reported.
    QCOMPARE(form->recoveries(), 1);  // the read of the missing file
    QCOMPARE(form->Label12->text(), kRecoveryMessage);
    QVERIFY(QFileInfo::exists(home_->settingsDir() + "/pimraconfig4.txt"));
}

void tst_shell::settingsFolderInOtherLetterCase() {
    // A settings folder copied from a system that writes the names in capitals.
    const QStringList names{"PIMRACONFIG.TXT", "PIMRACONFIG2.TXT", "PIMRACONFIG4.TXT",
                            "PIMRACONFIG5.TXT"};
    for (const QString& name : names) {
        QFile def(test::defaultsDir() + "/" + name.toLower());
        QVERIFY(def.open(QIODevice::ReadOnly));
        // Every file is written under its capital name, and the database file is then replaced
        // with the user's own settings.
        home_->writeFile(name, def.readAll());
    }
    const QByteArray mine =
        settingsFile(settings::databaseHeader(),
                     {"/srv/shop/items.xls", QStringLiteral("在庫"), "select * from "});
    home_->writeFile("PIMRACONFIG2.TXT", mine);

    auto form = loadForm1();
    // All four capitalised files read, so nothing is restored and the user's database settings are
    // shown.
    QCOMPARE(form->recoveries(), 0);
    QCOMPARE(form->Label12->text(), QString());
    QCOMPARE(form->Label4->text(), QStringLiteral("税込価格"));
    QCOMPARE(form->Label7->text(), QString("/srv/shop/items.xls"));
    QCOMPARE(form->Label15->text(), QStringLiteral("在庫"));

    // Files that do not read are restored under the names they already have.
    home_->writeFile("PIMRACONFIG4.TXT", crlf("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\n"));
    // Runs the recovery directly against the capitalised folder.
    const RecoveryReport report = recoverSettings(home_->settingsDir(), test::defaultsDir());
    // The report gives the lower-case name, while the file on disk keeps its capital name and its
    // backup is "PIMRACONFIG4.TXT.bak".
    QCOMPARE(report.restored, QStringList{"pimraconfig4.txt"});
    QCOMPARE(home_->readFile("PIMRACONFIG2.TXT"), mine);
    QStringList expected = names;
    expected << "PIMRACONFIG4.TXT.bak";
    expected.sort();
    // No lower-case duplicate appears: the folder holds the four capitalised files and one backup,
    // compared in sorted order.
    QCOMPARE(QDir(home_->settingsDir()).entryList(QDir::Files, QDir::Name), expected);
}

// A second show of an open window returns the same object and does not run its load again.
void tst_shell::registryShowRaisesWithoutReloading() {
    ProbeWindow* first = windows_->show<ProbeWindow>();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(windows_->show<ProbeWindow>(), first);
    QCOMPARE(ProbeWindow::loads, 1);
}

// load builds and loads a window without showing it, and a later load or show reuses that same
// object.
void tst_shell::registryFieldReadLoadsWithoutShowing() {
    ProbeWindow* w = windows_->load<ProbeWindow>();
    QVERIFY(w);
    QCOMPARE(ProbeWindow::loads, 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(windows_->load<ProbeWindow>(), w);
    QCOMPARE(windows_->show<ProbeWindow>(), w);  // showing a loaded window does not load it again
    QVERIFY(w->isVisible());
    QCOMPARE(ProbeWindow::loads, 1);
}

// A closed window leaves the registry at once, while the object itself is destroyed later, hence
// the wait. The next show builds and loads a new one, which makes two loads.
void tst_shell::registryClosedWindowLoadsAnew() {
    QPointer<ProbeWindow> w = windows_->show<ProbeWindow>();
    QVERIFY(w->close());
    QVERIFY(!windows_->find<ProbeWindow>());
    QTRY_VERIFY(w.isNull());  // destroyed
    ProbeWindow* again = windows_->show<ProbeWindow>();
    QVERIFY(again);
    QCOMPARE(ProbeWindow::loads, 2);
}

// The window unloads itself during its load, so show returns nullptr and the registry keeps
// nothing.
void tst_shell::registryRefusedLoad() {
    ProbeWindow::failLoad = true;
    QVERIFY(!windows_->show<ProbeWindow>());
    QVERIFY(!windows_->find<ProbeWindow>());
}

// A window the registry was never given. Showing it is a fault of the program: a critical
// message, nullptr, and in a debug build an assertion that stops the program. The check runs in
// a child process of this test, so that the assertion can be seen.
void tst_shell::registryWindowNeverAddedFailsLoudly() {
    // The child's side: with the variable set, the test uses a registry that ProbeWindow was never
    // added to, prints the outcome for the parent and returns.
    if (qEnvironmentVariableIsSet("PELLIX_TEST_NEVER_ADDED")) {
        // Built straight from the parts of the test services, with no window added.
        WindowRegistry bare(services_->services, services_->printerChoice, services_->run);
        const bool shown = bare.show<ProbeWindow>() != nullptr;
        std::printf("shown: %s, loads: %d\n", shown ? "yes" : "no", ProbeWindow::loads);
        return;
    }
    // The parent reruns this test binary with only this test function and the variable set. Output
    // is merged so that the registry's critical message and the child's printout are read
    // together.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLIX_TEST_NEVER_ADDED"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("registryWindowNeverAddedFailsLoudly")});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    QVERIFY2(out.contains(QStringLiteral("window ProbeWindow was never added to the registry")),
             qPrintable(out));
#ifdef QT_NO_DEBUG
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains(QStringLiteral("shown: no, loads: 0")), qPrintable(out));
#else
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!out.contains(QStringLiteral("shown:")), qPrintable(out));
#endif
}

// The windows work with the services the composition root built: the settings folder they are
// handed, not the one the environment names, and the shared workbook cache.
void tst_shell::registryHandsOnEveryService() {
    // A second home whose output titles are "handed" and "over". The menu screen shows the second
    // title in Label4.
    test::TempConfigHome other;
    other.installDefaults();
    other.writeFile(settings::kOutputFile,
                    settingsFile(settings::outputHeader(), {"handed", "over", "9", "0"}));
    datasource::WorkbookCache cache;
    services_->services.settingsFolder = other.settingsDir();
    services_->services.workbooks = &cache;
    // The environment now names a folder without settings files.
    test::TempConfigHome elsewhere;
    // The registry is rebuilt so that its context is built from the changed services.
    windows_ = test::programWindows(*services_);
    QCOMPARE(windows_->context().services.workbooks, &cache);
    QCOMPARE(windows_->context().services.settingsFolder, other.settingsDir());
    auto form = loadForm1();
    QCOMPARE(form->recoveries(), 0);
    QCOMPARE(form->Label4->text(), QStringLiteral("over"));
    // The load read the handed folder, and no settings folder was created where the environment
    // points.
    QVERIFY(!QFileInfo::exists(elsewhere.settingsDir()));
}

void tst_shell::countButtonFailureLeavesNoWaitWindow() {
    // The record count window fails its load on a workbook that is not there.
    home_->installDefaults();
    // The database settings name a workbook that does not exist in the test data.
    home_->writeFile(settings::kDatabaseFile,
                     settingsFile(settings::databaseHeader(),
                                  {test::testData("gone.xls"), "sheet1", "select * from "}));
    bool boxShown = false;
    bool waitUpBesideBox = false;
    // Runs while the failure's message box is up and records whether the wait window was visible
    // beside it.
    services_->messages.whileShown = [&](const test::ShownMessage&) {
        boxShown = true;
        waitUpBesideBox = windows_->find<Form8>() && windows_->find<Form8>()->isVisible();
    };
    auto form = loadForm1();
    QTest::mouseClick(form->Command3, Qt::LeftButton);
    QVERIFY(boxShown);
    // The wait window is gone before the failure's box shows.
    QVERIFY(!waitUpBesideBox);
    QVERIFY(!windows_->find<Form8>());
    // The menu screen reports the bad database settings in Label12.
    QCOMPARE(form->Label12->text(), QStringLiteral("DBの設定が不正です。設定し直して下さい"));
}

void tst_shell::mainWindowFrame() {
    frmMain main(windows_->context());
    main.MDIForm_Load();
    main.show();
    QCOMPARE(main.windowTitle(), QStringLiteral("Pellix  Va" PELLIX_VERSION "　ｵﾝﾗｲﾝｿﾌﾄ"));
    // The main window's work area is 11880 twips wide.
    QCOMPARE(main.mdiArea()->width(), twips(11880));
    QCOMPARE(main.sbStatusBar->text->text(), QStringLiteral("ｽﾃｰﾀｽ"));
    QVERIFY(!main.sbStatusBar->date->text().isEmpty());
    QVERIFY(!main.sbStatusBar->time->text().isEmpty());
    // Loading the main window opens exactly one menu screen inside it, placed 10 twips from the
    // top left.
    const auto subs = main.mdiArea()->subWindowList();
    QCOMPARE(subs.size(), 1);
    auto* menu = qobject_cast<Form1*>(subs[0]->widget());
    QVERIFY(menu);
    QCOMPARE(menu->windowTitle(), QStringLiteral("メインメニュー　　Va" PELLIX_VERSION));
    QCOMPARE(subs[0]->pos(), QPoint(twips(10), twips(10)));
    QCOMPARE(menu->size(), QSize(twips(8835), twips(6630)));
    QCOMPARE(menu->Command3->text(), QStringLiteral("Excel接続　==>　件数表示"));
    QCOMPARE(menu->Command3->geometry(), twipsRect(2160, 240, 3015, 540));

    QAction* toolbar = main.findChild<QAction*>("mnuViewToolbar");
    QVERIFY(toolbar && toolbar->isChecked());
    // Choosing the tool bar entry leaves it checked.
    toolbar->trigger();
    QVERIFY(toolbar->isChecked());

    // Exit hides the main window.
    main.findChild<QAction*>("mnuFileExit")->trigger();
    QVERIFY(!main.isVisible());
}

// The database settings change after the startup menu screen has loaded.
void tst_shell::mainPageOpensSecondMenuScreen() {
    frmMain main(windows_->context());
    main.MDIForm_Load();
    main.show();
    home_->writeFile(
        settings::kDatabaseFile,
        settingsFile(settings::databaseHeader(), {"/new/path.xls", "sheetX", "select * from "}));
    // main1 opens a second menu screen, the registry's own one.
    main.findChild<QAction*>("main1")->trigger();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 2);
    Form1* shared = windows_->find<Form1>();
    QVERIFY(shared);
    // The second screen loaded after the write, so it shows the new workbook path.
    QCOMPARE(shared->Label7->text(), QString("/new/path.xls"));
    // Choosing main1 again reuses the registry's screen and adds no third sub-window.
    main.findChild<QAction*>("main1")->trigger();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 2);
}

QTEST_MAIN(tst_shell)
#include "tst_shell.moc"
