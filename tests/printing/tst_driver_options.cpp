// The printer's own options beyond paper, chosen in the print set-up window, on the label printers
// of the private CUPS server (scripts/cups-private): the ZPL printer's darkness, print rate and
// media tracking reach the ZPL it receives, after a restart too, and no other queue's jobs; the
// IPP Everywhere printer's print quality reaches the printer's own job attributes; each queue
// shows only the options it offers. Skipped without the queues, except under CI=true, where that
// fails.
//   bash scripts/cups-private run ctest -R tst_driver_options
#include "platform/Barcode.h"
#include "platform/PrintSetupDialog.h"
#include "platform/Services.h"
#include "platform/qt/PrintSetupWindow.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterSetup.h"
#include "printing/Module1.h"
#include "support/SampleLabel.h"
#include "support/TestServices.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;

namespace {

QStringList files(const QString& dir, const QString& pattern) {
    QStringList out;
    for (const QString& f : QDir(dir).entryList({pattern}, QDir::Files, QDir::Name))
        out << dir + u'/' + f;
    return out;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class tst_driver_options : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zplOptionsReachTheLabels();
    void ippQualityReachesThePrinter();

  private:
    // Opens the set-up window on the printers, picks the queue and sets each option named to the
    // value given; answers the names of the options the window showed for the queue.
    QStringList choose(platform::PrinterSystem& printers, const QString& queue,
                       const QHash<QString, QString>& values);
    // Prints one label on the application printer and answers the file its queue wrote for it.
    QString printOne(platform::PrinterSystem& printers, const QString& dir, const QString& pattern);

    QString zplQueue, zplOut, ippQueue, pdfQueue, pdfOut;
    test::PrinterOptionsAside cupsEnv;
    QTemporaryDir pdfDir;
    std::unique_ptr<test::TempConfigHome> home;
};

void tst_driver_options::initTestCase() {
    zplQueue = qEnvironmentVariable("PELLIX_TEST_ZPL_QUEUE");
    zplOut = qEnvironmentVariable("PELLIX_TEST_ZPL_OUT");
    ippQueue = qEnvironmentVariable("PELLIX_TEST_IPP_QUEUE");
    pdfQueue = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203");
    pdfOut = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT_203");
    if (zplQueue.isEmpty() || zplOut.isEmpty() || pdfQueue.isEmpty()) {
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but the PELLIX_TEST_* variables name no queues");
        QSKIP("the PELLIX_TEST_* variables name no queues");
    }
    QVERIFY(pdfDir.isValid());
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    qputenv(platform::kPdfDirVariable, QFile::encodeName(pdfDir.path()));
}

void tst_driver_options::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
}

void tst_driver_options::cleanup() {
    home.reset();
    for (const QString& f :
         {QStringLiteral("/home/.cups/lpoptions"), QStringLiteral("/root/lpoptions")})
        QFile::remove(cupsEnv.path() + f);
}

QStringList tst_driver_options::choose(platform::PrinterSystem& printers, const QString& queue,
                                       const QHash<QString, QString>& values) {
    test::TestServices doubles;
    platform::QtPrintSetupDialog dialog;
    QStringList shown;
    dialog.exec = [&](QDialog& window) {
        auto* w = static_cast<platform::PrintSetupWindow*>(&window);
        w->printers->setCurrentIndex(w->printers->findText(queue));
        // The driver's first size of its own: label stock on the label printers.
        for (int i = w->paper->count() - 1; i >= 0; --i)
            if (w->paper->itemData(i).toInt() > platform::kUserDefinedPaper)
                w->paper->setCurrentIndex(i);
        for (QComboBox* box : std::as_const(w->driverBoxes)) {
            shown << box->objectName();
            if (values.contains(box->objectName()))
                box->setCurrentIndex(box->findData(values.value(box->objectName())));
        }
        if (!w->driverGroup->isVisibleTo(w) && !w->driverBoxes.isEmpty()) shown << "hidden";
        return int(QDialog::Accepted);
    };
    platform::Services services{
        doubles.messages, doubles.osVersion,   doubles.urls, printers,
        dialog,           doubles.fileDialogs, {},           doubles.services.settingsFolder};
    if (!printer::PrinterSetup::OpenPrinterDialog(services, nullptr)) shown << "cancelled";
    return shown;
}

QString tst_driver_options::printOne(platform::PrinterSystem& printers, const QString& dir,
                                     const QString& pattern) {
    const QStringList before = files(dir, pattern);
    printing::RunControl control;
    control.service = nullptr;
    const printing::LabelOutcome outcome =
        printing::Module1::print_label(test::juiceLabel(QStringLiteral("1")), control, printers);
    if (!outcome.printed()) {
        qWarning() << outcome.failure.message;
        return {};
    }
    if (Result r = printers.flush(); !r) {
        qWarning() << r.message;
        return {};
    }
    QStringList now;
    QElapsedTimer timer;
    timer.start();
    while ((now = files(dir, pattern)).size() == before.size() && timer.elapsed() < 60000)
        QTest::qWait(100);
    return now.size() > before.size() ? now.last() : QString();
}

// Darkness 20, rate 4 in/s and gap sensing chosen for the ZPL printer come out in its ZPL as the
// driver writes them (~SD20, ^PR4, ^MNY), for the next label and after a restart; a label on
// another queue carries none of them, and the ZPL printer offers none of the IPP printer's.
void tst_driver_options::zplOptionsReachTheLabels() {
    const QString folder = home->settingsDir();
    auto printers = std::make_unique<platform::QtPrinterSystem>(folder);
    const QStringList shown = choose(*printers, zplQueue,
                                     {{QStringLiteral("Darkness"), QStringLiteral("20")},
                                      {QStringLiteral("zePrintRate"), QStringLiteral("4")},
                                      {QStringLiteral("zeMediaTracking"), QStringLiteral("Web")}});
    QCOMPARE(shown, (QStringList{"Darkness", "zePrintRate", "zeMediaTracking", "MediaType",
                                 "zeTearOffPosition"}));

    const auto carries = [](const QByteArray& zpl) {
        return zpl.contains("~SD20") && zpl.contains("^PR4") && zpl.contains("^MNY");
    };
    QString zpl = printOne(*printers, zplOut, QStringLiteral("job-*.zpl"));
    QVERIFY(!zpl.isEmpty());
    QVERIFY2(carries(contentOf(zpl)), contentOf(zpl).left(400).constData());

    // Started anew: the choice is the queue's own.
    printers = std::make_unique<platform::QtPrinterSystem>(folder);
    QCOMPARE(printers->deviceName(), std::optional<QString>(zplQueue));
    zpl = printOne(*printers, zplOut, QStringLiteral("job-*.zpl"));
    QVERIFY(!zpl.isEmpty());
    QVERIFY2(carries(contentOf(zpl)), contentOf(zpl).left(400).constData());

    // Another queue: its jobs carry none of the ZPL printer's options.
    QVERIFY(choose(*printers, pdfQueue, {}).isEmpty());
    const QString pdf = printOne(*printers, pdfOut, QStringLiteral("job-*.pdf"));
    QVERIFY(!pdf.isEmpty());
    const QByteArray options = contentOf(pdf.chopped(4) + QStringLiteral(".options"));
    QVERIFY2(!options.contains("Darkness") && !options.contains("zePrintRate") &&
                 !options.contains("zeMediaTracking"),
             options.constData());
    // Back on the ZPL printer, still applied.
    QVERIFY(!choose(*printers, zplQueue, {}).isEmpty());
    zpl = printOne(*printers, zplOut, QStringLiteral("job-*.zpl"));
    QVERIFY2(carries(contentOf(zpl)), contentOf(zpl).left(400).constData());
}

// The IPP Everywhere printer offers print quality alone of the options: chosen "High", the
// printer's own record of the job says high (print-quality 5).
void tst_driver_options::ippQualityReachesThePrinter() {
    if (ippQueue.isEmpty()) QSKIP("no IPP printer (cups-ipp-utils)");
    const QString ippOut = qEnvironmentVariable("PELLIX_TEST_IPP_OUT");
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("ipptool")).isEmpty());
    auto printers = std::make_unique<platform::QtPrinterSystem>(home->settingsDir());
    QCOMPARE(
        choose(*printers, ippQueue, {{QStringLiteral("cupsPrintQuality"), QStringLiteral("High")}}),
        QStringList{QStringLiteral("cupsPrintQuality")});
    // The printer's completed jobs, as the printer itself answers for them.
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-v"), ippQueue});
    QVERIFY(lpstat.waitForFinished(30000));
    const QString uri = QString::fromUtf8(lpstat.readAllStandardOutput())
                            .section(QStringLiteral(": "), 1)
                            .trimmed()
                            .section(u'?', 0, 0);
    QTemporaryDir dir;
    QFile test(dir.filePath(QStringLiteral("jobs.test")));
    QVERIFY(test.open(QIODevice::WriteOnly));
    test.write(
        "{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
        " ATTR charset attributes-charset utf-8\n"
        " ATTR naturalLanguage attributes-natural-language en\n"
        " ATTR uri printer-uri $uri\n ATTR keyword which-jobs completed\n"
        " ATTR keyword requested-attributes job-id,print-quality\n"
        " STATUS successful-ok\n}\n");
    test.close();
    // The print quality of the newest job the printer completed, as the printer answers for it.
    const auto newestQuality = [&] {
        QProcess ipptool;
        ipptool.start(QStringLiteral("ipptool"), {QStringLiteral("-tv"), uri, test.fileName()});
        ipptool.waitForFinished(30000);
        static const QRegularExpression entry(
            QStringLiteral(R"((?:print-quality \(enum\) = (\S+)\s+)?job-id \(integer\) = (\d+))"));
        int newest = -1;
        QString quality;
        for (auto it = entry.globalMatch(QString::fromUtf8(ipptool.readAllStandardOutput()));
             it.hasNext();) {
            const auto m = it.next();
            if (m.captured(2).toInt() > newest) {
                newest = m.captured(2).toInt();
                quality = m.captured(1);
            }
        }
        return QStringLiteral("%1 %2").arg(newest).arg(quality);
    };
    const int before = newestQuality().section(u' ', 0, 0).toInt();
    QVERIFY(!printOne(*printers, ippOut, QStringLiteral("*.pwg")).isEmpty());
    QString newest;
    QTRY_VERIFY_WITH_TIMEOUT(
        (newest = newestQuality(), newest.section(u' ', 0, 0).toInt() > before), 30000);
    QCOMPARE(newest.section(u' ', 1), QStringLiteral("high"));
}

QTEST_MAIN(tst_driver_options)
#include "tst_driver_options.moc"
