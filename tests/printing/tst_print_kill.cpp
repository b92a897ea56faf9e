// A print run to "Pellix PDF" killed with SIGKILL at random moments leaves only whole, readable
// PDF files under a label's name, never a partial one, and every label it reported printed on
// standard output is among them.
#include "platform/PrinterSystem.h"
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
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

QTEST_GUILESS_MAIN(tst_print_kill)
#include "tst_print_kill.moc"
