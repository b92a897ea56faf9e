// The print set-up window's choice kept between runs of the program, on the private CUPS server of
// the tests (scripts/cups-private): chosen in the window, printed with, and found again by new
// printer objects and by pellix-print, a program started anew. A queue's choice is its instance
// QUEUE/pellix in lpoptions; the process has its own HOME and CUPS server root, so the machine's
// /etc/cups and the real user's ~/.cups stay as they are (checked at the end). Skipped without
// the queues, except under CI=true, where that fails.
//   bash scripts/cups-private run ctest -R tst_kept_choice
#include "platform/PrintSetupDialog.h"
#include "platform/Services.h"
#include "platform/qt/InstalledPrinters.h"
#include "platform/qt/PrintSetupWindow.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterSetup.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "settings/SettingsFile.h"
#include "support/HeadlessRun.h"
#include "support/QuietHost.h"
#include "support/TestServices.h"

#include <pwd.h>
#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;
using pellix::test::testData;

namespace {

// Standard output of a tool, and whether it ran to a zero exit status.
QString tool(const QString& program, const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    p.start(program, args);
    const bool ran =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok) *ok = ran;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// The files under a folder with their contents, to tell whether anything there changed.
QByteArray snapshot(const QString& path) {
    QByteArray all = path.toUtf8() + (QFileInfo::exists(path) ? " exists\n" : " missing\n");
    if (QFileInfo(path).isDir())
        for (const QString& f : QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            all += f.toUtf8() + ":\n" + contentOf(path + u'/' + f);
    else
        all += contentOf(path);
    return all;
}

// The page sizes of a PDF's pages in points, as pdfinfo gives them.
QList<QSizeF> pageSizes(const QString& pdf) {
    static const QRegularExpression line(
        QStringLiteral(R"(^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"),
        QRegularExpression::MultilineOption);
    QList<QSizeF> out;
    const QString info =
        tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("99"), pdf});
    for (auto it = line.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        out << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return out;
}

bool samePage(const QSizeF& points, const QSizeF& mm) {
    // Pages of a named size are in whole points.
    return qAbs(points.width() - mm.width() / 25.4 * 72) < 1 &&
           qAbs(points.height() - mm.height() / 25.4 * 72) < 1;
}

}  // namespace

class tst_kept_choice : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void choiceSurvivesRestart_data();
    void choiceSurvivesRestart();
    void defaultDestinationStays_data();
    void defaultDestinationStays();

  private:
    // The documents the printer has written, by full path, in order.
    QStringList documents(const QString& printer) const;
    // Prints the 5 rows of the workbook on the application printer of these printers.
    void printAll(platform::PrinterSystem& printers, test::QuietHost& host);

    QString queue300;
    QString out300;
    QString queue203;
    test::PrinterOptionsAside cupsEnv;  // HOME and the CUPS server root of this process
    QTemporaryDir pdfDir;
    QString userLpoptions;  // the real user's ~/.cups
    QByteArray userBefore;
    QByteArray systemBefore;
    std::unique_ptr<test::TempConfigHome> home;
};

void tst_kept_choice::initTestCase() {
    queue300 = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE");
    out300 = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT");
    queue203 = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203");
    if (queue300.isEmpty() || out300.isEmpty() || queue203.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but the PELLIX_TEST_CUPS_* variables name no queues");
        QSKIP("the PELLIX_TEST_CUPS_* variables name no queues");
    }
    for (const char* t : {"lpoptions", "lpstat", "pdfinfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty(), t);
    // The machine's and the real user's lpoptions, whatever HOME says.
    const passwd* user = getpwuid(getuid());
    QVERIFY(user);
    userLpoptions = QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/.cups");
    userBefore = snapshot(userLpoptions);
    systemBefore = snapshot(QStringLiteral("/etc/cups/lpoptions"));
    // HOME and the server root are cupsEnv's, from before the CUPS library is first used: it
    // reads both once per thread. As root it writes lpoptions under its server root, else under
    // HOME.
    QVERIFY(pdfDir.isValid());
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    qputenv(platform::kPdfDirVariable, QFile::encodeName(pdfDir.path()));
}

void tst_kept_choice::cleanupTestCase() {
    if (userLpoptions.isEmpty()) return;  // skipped: no queues to test with
    QCOMPARE(snapshot(userLpoptions), userBefore);
    QCOMPARE(snapshot(QStringLiteral("/etc/cups/lpoptions")), systemBefore);
}

void tst_kept_choice::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    home->useWorkbook(QStringLiteral("rows5.xls"), QStringLiteral("sheet1"));
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", "_", "0"}));
}

void tst_kept_choice::cleanup() {
    home.reset();
    for (const QString& f :
         {QStringLiteral("/home/.cups/lpoptions"), QStringLiteral("/root/lpoptions")})
        QFile::remove(cupsEnv.path() + f);
}

QStringList tst_kept_choice::documents(const QString& printer) const {
    const bool pdf = printer == platform::kPdfPrinterName;
    const QString dir = pdf ? pdfDir.path() : out300;
    QStringList out;
    for (const QString& f :
         QDir(dir).entryList({pdf ? QStringLiteral("*.pdf") : QStringLiteral("job-*.pdf")},
                             QDir::Files, QDir::Name))
        out << dir + u'/' + f;
    return out;
}

void tst_kept_choice::printAll(platform::PrinterSystem& printers, test::QuietHost& host) {
    printing::RunControl control;
    control.service = nullptr;
    test::HeadlessRun run(printers, control, home->settingsDir(),
                          {QStringLiteral("ペリックス商店"), QStringLiteral("税込価格")},
                          QStringLiteral("5"));
    const printing::RunOutcome outcome = run.all(host, testData(QStringLiteral("rows5.xls")));
    QVERIFY2(outcome.end == printing::RunEnd::Exhausted, qPrintable(host.shown.join(u'\n')));
}

void tst_kept_choice::choiceSurvivesRestart_data() {
    QTest::addColumn<bool>("pdfPrinter");
    QTest::addColumn<int>("paper");      // chosen in the window; 256 with 60 x 40 mm
    QTest::addColumn<QString>("yoshi");  // the stored paper code
    QTest::addColumn<QSizeF>("pageMm");
    QTest::addColumn<QString>("media");  // in the queue's instance
    QTest::newRow("Pellix PDF, user-defined, 256") << true << 256 << "256" << QSizeF(60, 40) << "";
    QTest::newRow("Pellix PDF, A6, no code") << true << 70 << "_" << QSizeF(105, 148) << "";
    // The test queues offer no user-defined size.
    QTest::newRow("CUPS queue, A6, no code")
        << false << 70 << "_" << QSizeF(105, 148) << "media=iso_a6_105x148mm";
    QTest::newRow("CUPS queue, A5, 999")
        << false << 11 << "999" << QSizeF(148, 210) << "media=iso_a5_148x210mm";
}

void tst_kept_choice::choiceSurvivesRestart() {
    QFETCH(bool, pdfPrinter);
    QFETCH(int, paper);
    QFETCH(QString, yoshi);
    QFETCH(QSizeF, pageMm);
    QFETCH(QString, media);
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", yoshi, "0"}));
    const QString printer = pdfPrinter ? platform::kPdfPrinterName : queue300;
    const QString folder = home->settingsDir();
    test::TestServices doubles;

    // The operator picks the printer and its paper in the set-up window.
    auto printers = std::make_unique<platform::QtPrinterSystem>(folder);
    QVERIFY(platform::paperCodesOf(printer).contains(paper));
    platform::QtPrintSetupDialog dialog;
    dialog.exec = [&](QDialog& window) {
        auto* list = window.findChild<QComboBox*>(QStringLiteral("printers"));
        list->setCurrentIndex(list->findText(printer));
        auto* papers = window.findChild<QComboBox*>(QStringLiteral("paper"));
        papers->setCurrentIndex(papers->findData(paper));
        window.findChild<QDoubleSpinBox*>(QStringLiteral("paperWidth"))->setValue(60);
        window.findChild<QDoubleSpinBox*>(QStringLiteral("paperHeight"))->setValue(40);
        return int(QDialog::Accepted);
    };
    platform::Services services{
        doubles.messages, doubles.osVersion,   doubles.urls, *printers,
        dialog,           doubles.fileDialogs, {},           doubles.services.settingsFolder};
    QVERIFY(printer::PrinterSetup::OpenPrinterDialog(services, nullptr));
    QCOMPARE(doubles.messages.shown.size(), 0);

    // Every label of a run on the usual printer, in this program and in pellix-print started
    // anew, is on that paper.
    const QStringList before = documents(printer);
    test::QuietHost host;
    printAll(*printers, host);
    printers.reset();
    QProcess print;
    print.start(QStringLiteral(PELLIX_PRINT_EXE),
                {QStringLiteral("range"), QStringLiteral("2"), QStringLiteral("3")});
    QVERIFY(print.waitForFinished(120000));
    QVERIFY2(print.exitCode() == 0, print.readAllStandardError().constData());
    QStringList added;
    QTRY_VERIFY_WITH_TIMEOUT((added = documents(printer), added.size() - before.size() == 7),
                             60000);
    for (const QString& pdf : added) {
        if (before.contains(pdf)) continue;
        const QList<QSizeF> pages = pageSizes(pdf);
        QVERIFY2(!pages.isEmpty(), qPrintable(pdf));
        for (const QSizeF& page : pages)
            QVERIFY2(samePage(page, pageMm), qPrintable(QStringLiteral("%1: %2 x %3 pts")
                                                            .arg(pdf)
                                                            .arg(page.width())
                                                            .arg(page.height())));
    }

    // Started again: the printer chosen last, and the set-up window opens on the choice.
    platform::QtPrinterSystem again(folder);
    QCOMPARE(again.deviceName(), std::optional<QString>(printer));
    QCOMPARE(again.get(platform::PrinterProperty::PaperSize), std::optional<int>(paper));
    QString shown;
    dialog.exec = [&](QDialog& window) {
        auto* w = static_cast<platform::PrintSetupWindow*>(&window);
        shown = QStringLiteral("%1 %2")
                    .arg(w->printers->currentText())
                    .arg(w->paper->currentData().toInt());
        if (w->paperWidth->isEnabled())
            shown +=
                QStringLiteral(" %1x%2").arg(w->paperWidth->value()).arg(w->paperHeight->value());
        return int(QDialog::Rejected);
    };
    platform::Services servicesAgain{
        doubles.messages, doubles.osVersion,   doubles.urls, again,
        dialog,           doubles.fileDialogs, {},           doubles.services.settingsFolder};
    QVERIFY(!printer::PrinterSetup::OpenPrinterDialog(servicesAgain, nullptr));
    QCOMPARE(shown, paper == platform::kUserDefinedPaper
                        ? QStringLiteral("%1 256 60x40").arg(printer)
                        : QStringLiteral("%1 %2").arg(printer).arg(paper));

    // A queue's choice is its instance in lpoptions, as CUPS's own tool shows it.
    if (!pdfPrinter) {
        bool ok = false;
        const QString options =
            tool(QStringLiteral("lpoptions"),
                 {QStringLiteral("-p"), queue300 + QStringLiteral("/pellix")}, &ok);
        QVERIFY(ok);
        QVERIFY2(options.split(u' ').contains(media), qPrintable(options));
        // The queue itself keeps its own defaults for every other program.
        const QString plain = tool(QStringLiteral("lpoptions"), {QStringLiteral("-p"), queue300});
        QVERIFY2(!plain.split(u' ').contains(media), qPrintable(plain));
        // The instance is no printer of its own: no list of printers shows it.
        const QString instance = queue300 + QStringLiteral("/pellix");
        QVERIFY(again.installedPrinters().contains(queue300));
        QVERIFY2(!again.installedPrinters().contains(instance),
                 qPrintable(again.installedPrinters().join(u',')));
        QProcess list;
        list.start(QStringLiteral(PELLIX_PRINT_EXE), {QStringLiteral("printers")});
        QVERIFY(list.waitForFinished(60000));
        const QString listed = QString::fromUtf8(list.readAllStandardOutput());
        QVERIFY2(listed.contains(queue300) && !listed.contains(instance), qPrintable(listed));
    }
}

void tst_kept_choice::defaultDestinationStays_data() {
    QTest::addColumn<QString>("userDefault");  // set with lpoptions -d first; empty: none
    QTest::addColumn<QString>("environment");  // LPDEST while the choice is kept
    QTest::newRow("the user's own default") << queue203 << "";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("a default of the environment only") << "" << queue203;
}

void tst_kept_choice::defaultDestinationStays() {
    QFETCH(QString, userDefault);
    QFETCH(QString, environment);
    if (!userDefault.isEmpty()) {
        bool set = false;
        tool(QStringLiteral("lpoptions"), {QStringLiteral("-d"), userDefault}, &set);
        QVERIFY(set);
    }
    const QString defaultBefore = tool(QStringLiteral("lpstat"), {QStringLiteral("-d")});

    platform::QtPrinterSystem printers(home->settingsDir());
    QVERIFY(printers.bind(int(printers.installedPrinters().indexOf(queue300))));
    QVERIFY(printers.set(platform::PrinterProperty::Orientation, 2));
    if (!environment.isEmpty()) qputenv("LPDEST", environment.toUtf8());
    const Result kept = printers.keepChoice();
    qunsetenv("LPDEST");
    QVERIFY2(kept, qPrintable(kept.message));

    QCOMPARE(tool(QStringLiteral("lpstat"), {QStringLiteral("-d")}), defaultBefore);
    // Whichever of the two files the CUPS library wrote.
    const QString written =
        QString::fromUtf8(contentOf(cupsEnv.path() + QStringLiteral("/home/.cups/lpoptions")) +
                          contentOf(cupsEnv.path() + QStringLiteral("/root/lpoptions")));
    QVERIFY2(written.contains(QStringLiteral("Dest %1/pellix").arg(queue300)), qPrintable(written));
    QVERIFY2(written.contains(u"orientation-requested=4"), qPrintable(written));
    const QStringList defaults =
        written.split(u'\n').filter(QRegularExpression(QStringLiteral("^Default ")));
    QCOMPARE(defaults, userDefault.isEmpty()
                           ? QStringList()
                           : QStringList{QStringLiteral("Default ") + userDefault});
}

QTEST_MAIN(tst_kept_choice)
#include "tst_kept_choice.moc"
