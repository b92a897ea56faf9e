// A print run to "Pellix PDF" killed with SIGKILL at random moments leaves only whole, readable
// PDF files under a label's name, never a partial one, and every label it reported printed on
// standard output is among them. SIGTERM, SIGINT and SIGHUP act as the cancel button: the run ends
// with its message, counting exactly the labels written, and leaves no temporary file.
#include "platform/PrinterSystem.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <thread>

using namespace pellix;

class tst_print_kill : public QObject {
    Q_OBJECT
  private slots:
    void killedRunLeavesWholeFiles();
    void stopSignalActsAsCancel_data();
    void stopSignalActsAsCancel();
    void windowsEndOnSigterm();
};

void tst_print_kill::killedRunLeavesWholeFiles() {
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty());
    test::TempConfigHome home;
    home.installDefaults();
    home.writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {test::testData(QStringLiteral("rows120.xls")), QStringLiteral("Sheet1"),
                            QStringLiteral("select * from ")}));
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const int kills = 100;
    int labels = 0;
    int reportedLabels = 0;
    // How long a run takes to its first label, learned from the runs so far: the kills fall
    // from the start of the program to as long again after its first label.
    qint64 firstLabelMs = 1000;
    for (int i = 0; i < kills; ++i) {
        const QString context = QStringLiteral("kill %1 (seed %2)").arg(i).arg(seed);
        QTemporaryDir out;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(platform::kPdfDirVariable), out.path());
        run.setProcessEnvironment(env);
        QElapsedTimer started;
        started.start();
        run.start(QStringLiteral(PELLIX_PRINT_EXE),
                  {QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName});
        QVERIFY(run.waitForStarted(30000));
        const qint64 delayMs = qint64(random.bounded(quint32(firstLabelMs * 2)));
        if (run.waitForReadyRead(int(delayMs)))
            firstLabelMs = std::max<qint64>(started.elapsed(), 100);
        const qint64 left = delayMs - started.elapsed();
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished(10000));

        const QStringList reported =
            QString::fromUtf8(run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList files =
            QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
        labels += int(files.size());
        reportedLabels += int(reported.size());
        // The labels of a fresh folder are numbered from 1 in the order of the rows.
        for (qsizetype k = 0; k < reported.size(); ++k) {
            const QString name = QStringLiteral("label-%1.pdf").arg(k + 1, 6, 10, QLatin1Char('0'));
            QVERIFY2(files.contains(name),
                     qPrintable(QStringLiteral("%1: row %2 reported, %3 missing (%4 files)")
                                    .arg(context, reported[k].section(u'\t', 0, 0), name)
                                    .arg(files.size())));
        }
        for (const QString& name : files) {
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {out.path() + u'/' + name});
            QVERIFY(info.waitForFinished(30000));
            QVERIFY2(info.exitCode() == 0,
                     qPrintable(QStringLiteral("%1: %2 is not a whole PDF").arg(context, name)));
        }
    }
    QVERIFY(labels > 0);
    QVERIFY(reportedLabels > 0);
    qInfo("%d kills, %d labels reported, %d whole labels found", kills, reportedLabels, labels);
}

void tst_print_kill::stopSignalActsAsCancel_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_print_kill::stopSignalActsAsCancel() {
    QFETCH(int, signal);
    test::TempConfigHome home;
    home.installDefaults();
    home.writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {test::testData(QStringLiteral("rows120.xls")), QStringLiteral("Sheet1"),
                            QStringLiteral("select * from ")}));
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int i = 0; i < 5; ++i) {
        QTemporaryDir out;
        // What a run killed while writing a label left: its process is long gone.
        const QString leftover =
            out.filePath(QStringLiteral(".pellix-writing-999999999-x1y2z3.tmp"));
        QFile left(leftover);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("%PDF-1.4");
        left.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(platform::kPdfDirVariable), out.path());
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(PELLIX_PRINT_EXE),
                  {QStringLiteral("all"), QStringLiteral("--printer"), platform::kPdfPrinterName});
        QVERIFY(run.waitForStarted(30000));
        // The signal lands a little after the first label was reported.
        QVERIFY(run.waitForReadyRead(60000));
        std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(60)));
        ::kill(pid_t(run.processId()), signal);
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        const QStringList reported =
            QString::fromUtf8(run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(run.exitCode(), 5);
        const QStringList files =
            QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Only labels, as many as the run said it printed, and the row to go on from.
        QCOMPARE(files.filter(QRegularExpression(QStringLiteral("^label-\\d{6}\\.pdf$"))), files);
        QCOMPARE(files.size(), reported.size());
        QVERIFY(reported.size() < 120);
        QVERIFY2(
            err.contains(QStringLiteral("印刷を中止しました。\n%1枚印刷しました。%2行目から再開"
                                        "できます。")
                             .arg(reported.size())
                             .arg(reported.size() + 1)),
            qPrintable(err));
    }
}

// The windows' program ends on SIGTERM as it ends from its menu, not killed by the signal.
void tst_print_kill::windowsEndOnSigterm() {
    test::TempConfigHome home;
    home.installDefaults();
    QProcess pellix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pellix.setProcessEnvironment(env);
    pellix.start(QStringLiteral(PELLIX_EXE), {});
    QVERIFY(pellix.waitForStarted(30000));
    // Given the time to open its main window.
    QVERIFY(!pellix.waitForFinished(2000));
    ::kill(pid_t(pellix.processId()), SIGTERM);
    QVERIFY(pellix.waitForFinished(30000));
    QCOMPARE(pellix.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pellix.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_print_kill)
#include "tst_print_kill.moc"
