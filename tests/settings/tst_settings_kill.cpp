// Crash safety of settings saves: a process that saves settings files over and over is killed
// with SIGKILL at random moments, many times. Afterwards each file holds either its old or its
// new content, never an empty, partial or missing one, and nothing left behind could be taken
// for a settings file by a later start.
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <thread>

using namespace pellix;

class tst_settings_kill : public QObject {
    Q_OBJECT
  private slots:
    void killedWhileSaving();
};

void tst_settings_kill::killedWhileSaving() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();

    // The two contents each file may hold, as the saver writes them.
    QByteArray database[2];
    QByteArray positions[2];
    for (int k = 0; k < 2; ++k) {
        QStringList v;
        for (int i = 0; i < int(settings::positionFile().columns.size()); ++i)
            v << (k == 0 ? QString::number(i) : QStringLiteral("値%1").arg(i * 7));
        database[k] = test::settingsFile(settings::databaseHeader(), v.mid(0, 3));
        positions[k] = test::settingsFile(settings::positionHeader(), v);
    }
    const QString databasePath = folder + u'/' + settings::kDatabaseFile;
    const QString positionPath = folder + u'/' + settings::kPositionFile;
    QVERIFY(settings::writeAtomically(databasePath, database[0]));
    QVERIFY(settings::writeAtomically(positionPath, positions[0]));

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const int kills = qEnvironmentVariableIntValue("PELLIX_KILLS") > 0
                          ? qEnvironmentVariableIntValue("PELLIX_KILLS")
                          : 1000;
    int savesSeen = 0;
    int savesDone = 0;
    for (int i = 0; i < kills; ++i) {
        QProcess saver;
        saver.start(QStringLiteral(SETTINGS_SAVER_EXE), {folder});
        QVERIFY(saver.waitForReadyRead(10000));
        // Every fourth kill comes after at least one whole pair of saves, however slow saving is
        // on this machine; the others may come before, within or after the first saves.
        if (i % 4 == 3) {
            while (!saver.readAll().contains("saved")) QVERIFY(saver.waitForReadyRead(10000));
            ++savesDone;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(3000)));
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
        savesDone += int(saver.readAll().count("saved"));

        const auto check = [&](const QString& path, const QByteArray(&allowed)[2]) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return false;
            const QByteArray now = f.readAll();
            if (now == allowed[1]) ++savesSeen;
            return now == allowed[0] || now == allowed[1];
        };
        QVERIFY2(check(databasePath, database),
                 qPrintable(QStringLiteral("kill %1 (seed %2)").arg(i).arg(seed)));
        QVERIFY2(check(positionPath, positions),
                 qPrintable(QStringLiteral("kill %1 (seed %2)").arg(i).arg(seed)));
        // Whatever else is in the folder is no settings file, in any letter case, for a reader.
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (name == settings::kDatabaseFile || name == settings::kPositionFile) continue;
            for (const QString& settingsName : {settings::kGeneralFile, settings::kDatabaseFile,
                                                settings::kOutputFile, settings::kPositionFile})
                QVERIFY2(name.compare(settingsName, Qt::CaseInsensitive) != 0, qPrintable(name));
        }
    }
    QVERIFY(savesDone > 0);
    qInfo(
        "%d kills after %d whole pairs of saves, new content seen %d times, %lld other files "
        "left in the folder",
        kills, savesDone, savesSeen,
        qlonglong(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() - 2));
}

QTEST_GUILESS_MAIN(tst_settings_kill)
#include "tst_settings_kill.moc"
