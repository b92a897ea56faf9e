// The print history through pellix-print to "Pellix PDF": nothing written while it is off, a run
// stopped part-way and resumed, a run killed at a random label, the rows that changed since they
// printed, and a reprint from the values that printed, tax-inclusive price lines kept.
#include "platform/PrinterSystem.h"
#include "printing/LabelContent.h"
#include "settings/SettingsFile.h"
#include "support/TestServices.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>

using namespace pellix;
using Run = test::ProgramRun;

class tst_history_command : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void offWritesNothing();
    void changedRowsAndReprint();
    void stoppedRunResumes();
    void killedRunResumes();
    void abortedJobFailsAndResumes();
    void taxedLabelsKeepTheirPriceLine_data();
    void taxedLabelsKeepTheirPriceLine();

  private:
    Run run(const QStringList& args) const;
    // A CSV workbook of that many item rows, row 7's and the others' values as given.
    void writeRows(int rows, const QHash<int, QString>& lines = {});
    void historyOn();
    // Lists the PDF file names in the output folder, sorted by name. The tests use the count, or a
    // single file when they read its text.
    QStringList labels() const {
        return QDir(out->path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // The history database lives under XDG_DATA_HOME. offWritesNothing checks its folder to tell
    // whether anything was written at all.
    QString historyPath() const {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/pellix/history.sqlite");
    }
    // The rows of a command's output ("row<TAB>barcode" a line).
    static QList<qint64> rows(const Run& r) {
        // Takes the first tab field of each output line as the row number. A line whose first
        // field is not a number gives 0.
        QList<qint64> list;
        for (const QString& line : r.out) list << line.section(u'\t', 0, 0).toLongLong();
        return list;
    }

    // Held through unique_ptr so that init can build a fresh config home and output folder for
    // every test function and cleanup can drop them. History and labels then never carry over
    // between tests.
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<QTemporaryDir> out;
    // Holds items.csv for the whole test object. Each writeRows call overwrites the same path.
    QTemporaryDir files;
};

// Runs before each test. It installs default settings, so a test with no historyOn runs with the
// defaults only.
void tst_history_command::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    out = std::make_unique<QTemporaryDir>();
}

void tst_history_command::cleanup() {
    out.reset();
    home.reset();
}

// Runs pellix-print to completion with a 120 s timeout. It points platform::kPdfDirVariable at
// this test's output folder, so labels sent to "Pellix PDF" land where labels() reads them.
Run tst_history_command::run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), out->path());
    return test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), args, 120000, env);
}

void tst_history_command::writeRows(int rows, const QHash<int, QString>& lines) {
    // Writes the header row, then one CRLF-ended line per row from 1 to rows. A row found in lines
    // replaces the default, which for row i is barcode 4900000000000+i and price i; row 7 gives
    // 4900000000007,品7,名7,7.
    QByteArray csv = "バーコード,品名,名称,売価\r\n";
    for (int i = 1; i <= rows; ++i)
        csv += lines.value(i, QStringLiteral("%1,品%2,名%2,%2").arg(4900000000000LL + i).arg(i))
                   .toUtf8() +
               "\r\n";
    const QString path = files.filePath(QStringLiteral("items.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The byte count is compared so that a short write fails the test instead of leaving a
    // truncated sheet.
    QCOMPARE(file.write(csv), csv.size());
    // Points the database settings at the CSV, with table name items and the query prefix as
    // given. Each call rewrites them with the same path.
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {path, QStringLiteral("items"), QStringLiteral("select * from ")}));
}

// Writes the history settings file with the single value 1. Every test that expects history rows
// calls this first.
void tst_history_command::historyOn() {
    home->writeFile(settings::historyFile().name,
                    test::settingsFile(settings::historyFile().header(), {QStringLiteral("1")}));
}

void tst_history_command::offWritesNothing() {
    writeRows(5);
    const Run r = run({"all", "--printer", "Pellix PDF"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 5);
    // Checks the folder, not just the file, so any history directory created by the print fails
    // the test.
    QVERIFY(!QFileInfo::exists(QFileInfo(historyPath()).absolutePath()));
    const Run h = run({"history"});
    QCOMPARE(h.exitCode, 0);
    QVERIFY(h.out.isEmpty());
    QVERIFY(!QFileInfo::exists(QFileInfo(historyPath()).absolutePath()));
}

void tst_history_command::changedRowsAndReprint() {
    historyOn();
    writeRows(50);
    QCOMPARE(run({"all", "--printer", "Pellix PDF"}).out.size(), 50);
    // Without a run number, history lists runs, one line each. Field 3 is the run's state, and
    // field 8 is 50, matching the labels printed.
    const QStringList runs = run({"history"}).out;
    QCOMPARE(runs.size(), 1);
    QVERIFY2(runs[0].section(u'\t', 3, 3) == u"done" && runs[0].section(u'\t', 8, 8) == u"50",
             qPrintable(runs[0]));

    // Row 5's price and row 40's name change, and row 51 is added.
    QHash<int, QString> changed{{5, QStringLiteral("4900000000005,品5,名5,999")},
                                {40, QStringLiteral("4900000000040,品40,新しい名,40")},
                                {51, QStringLiteral("4900000000051,品51,名51,51")}};
    writeRows(51, changed);
    const Run list = run({"changed", "--new", "--list"});
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(rows(list), (QList<qint64>{5, 40, 51}));
    // The first listed line, row 5, must carry its changed price 999.
    QVERIFY2(list.out[0].contains(u"\t5\t999"), qPrintable(list.out[0]));
    // Without --new the row never printed is left out.
    QCOMPARE(rows(run({"changed", "--list"})), (QList<qint64>{5, 40}));
    // Empties the output folder so that labels().size() counts only the next command's PDFs.
    for (const QString& f : labels()) QVERIFY(QFile::remove(out->path() + u'/' + f));
    const Run printed = run({"changed", "--new", "--printer", "Pellix PDF"});
    QCOMPARE(printed.exitCode, 0);
    QCOMPARE(rows(printed), (QList<qint64>{5, 40, 51}));
    QCOMPARE(labels().size(), 3);
    // Printed, they are the last labels of their barcodes: nothing has changed since.
    QVERIFY(run({"changed", "--new", "--list"}).out.isEmpty());

    // Row 7 changes in the sheet; its reprint prints what printed.
    changed.insert(7, QStringLiteral("4900000000007,別品,別名,7777"));
    writeRows(51, changed);
    for (const QString& f : labels()) QVERIFY(QFile::remove(out->path() + u'/' + f));
    // reprint 1 7 asks for row 7 of run 1. The sheet now says 別品, so finding the stored 品7 and not
    // 別品 in the PDF text shows the stored values were used.
    const Run again = run({"reprint", "1", "7", "--printer", "Pellix PDF"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(rows(again), (QList<qint64>{7}));
    QCOMPARE(labels().size(), 1);
    QProcess text;
    // pdftotext with "-" as output writes the PDF's text to its stdout.
    text.start(QStringLiteral("pdftotext"),
               {out->path() + u'/' + labels()[0], QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(words.contains(u"品7") && !words.contains(u"別品"), qPrintable(words));
}

// Starts `pellix-print all` to "Pellix PDF", sends the signal once `after` labels are reported,
// and answers the rows reported printed.
QList<qint64> stopRun(const QString& pdfFolder, int after, int signal) {
    // Uses its own QProcess rather than runProgram because it must signal the program while it
    // still runs.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kPdfDirVariable), pdfFolder);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELLIX_PRINT_EXE), {"all", "--printer", "Pellix PDF"});
    // Returns no rows if the program does not start within 30 s or reports no pid.
    if (!p.waitForStarted(30000) || p.processId() <= 0) return {};
    QByteArray text;
    // Counts newline-ended stdout lines, one per reported label. A single read can bring several
    // lines, so text may already hold more than `after` when the loop ends.
    while (text.count('\n') < after && p.state() == QProcess::Running) {
        p.waitForReadyRead(5000);
        text += p.readAllStandardOutput();
    }
    ::kill(pid_t(p.processId()), signal);
    p.waitForFinished(60000);
    text += p.readAllStandardOutput();
    if (qEnvironmentVariableIsSet("PELLIX_TEST_VERBOSE"))
        qInfo("%s", p.readAllStandardError().constData());
    QList<qint64> rows;
    // Skips empty pieces, such as the one after the final newline.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty()) rows << line.split('\t').value(0).toLongLong();
    return rows;
}

void tst_history_command::stoppedRunResumes() {
    historyOn();
    writeRows(300);
    // SIGTERM, the cancel button of pellix-print, after a label has printed: the run stops
    // within the label in hand.
    const QList<qint64> reported = stopRun(out->path(), 1, SIGTERM);
    // At least one label but fewer than 300 must be reported; otherwise the stop did not land
    // mid-run.
    QVERIFY(!reported.isEmpty() && reported.size() < 300);

    // The history holds each reported label as printed, and no other.
    const QStringList history = run({"history", "1"}).out;
    qint64 printed = 0;
    // With a run number, history lists that run's labels, and field 7 is each label's state.
    for (const QString& line : history)
        if (line.section(u'\t', 7, 7) == u"printed") ++printed;
    QCOMPARE(printed, reported.size());
    QCOMPARE(labels().size(), reported.size());
    // The run's own line, first in the run list, must show cancelled in field 3.
    QVERIFY(run({"history"}).out.value(0).section(u'\t', 3, 3) == u"cancelled");

    const Run resumed = run({"resume", "--printer", "Pellix PDF"});
    QCOMPARE(resumed.exitCode, 0);
    QList<qint64> rest;
    // Resume must print exactly the rows after those reported, in order. For example, 4 reported
    // leaves rows 5 to 300.
    for (qint64 row = reported.size() + 1; row <= 300; ++row) rest << row;
    QCOMPARE(rows(resumed), rest);
    QCOMPARE(labels().size(), 300);
}

void tst_history_command::killedRunResumes() {
    historyOn();
    writeRows(300);
    // PELLIX_KILL_ROUNDS sets the number of rounds when it is positive; otherwise there are 5.
    const int rounds = qEnvironmentVariableIntValue("PELLIX_KILL_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("PELLIX_KILL_ROUNDS")
                           : 5;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with no history folder and an empty output folder, so the round's run
        // is always run 1.
        QDir(QFileInfo(historyPath()).absolutePath()).removeRecursively();
        for (const QString& f : labels()) QVERIFY(QFile::remove(out->path() + u'/' + f));
        // bounded(250) yields 0 to 249, so the kill comes after 1 to 250 reported labels.
        const int at = 1 + int(QRandomGenerator::global()->bounded(250));
        const QString context = QStringLiteral("round %1, kill after %2").arg(round).arg(at);
        const QList<qint64> killed = stopRun(out->path(), at, SIGKILL);
        const QSet<qint64> reported(killed.begin(), killed.end());

        // Every label reported printed is in the history as printed. The kill may land between
        // the history's record of a label and its report: one label more may be recorded.
        QSet<qint64> recorded;
        // Field 1 of each label line is its row.
        for (const QString& line : run({"history", "1"}).out)
            if (line.section(u'\t', 7, 7) == u"printed")
                recorded.insert(line.section(u'\t', 1, 1).toLongLong());
        // Formats a set as sorted, comma-joined rows for the failure message; {3,1,2} gives 1,2,3.
        const auto rowsText = [](const QSet<qint64>& set) {
            QList<qint64> list(set.begin(), set.end());
            std::sort(list.begin(), list.end());
            QStringList text;
            for (qint64 row : list) text << QString::number(row);
            return text.join(u',');
        };
        // QSet::contains with a set checks that every reported row is among those recorded.
        QVERIFY2(recorded.contains(reported) && recorded.size() - reported.size() <= 1,
                 qPrintable(context + QStringLiteral(": reported %1; recorded %2")
                                          .arg(rowsText(reported), rowsText(recorded))));
        // The resume prints no label reported printed again; with it every row has printed.
        const Run resumed = run({"resume", "1", "--printer", "Pellix PDF"});
        QVERIFY2(resumed.exitCode == 0, qPrintable(context + resumed.err));
        // The recorded rows plus the resumed rows must cover all 300.
        QSet<qint64> all = recorded;
        for (qint64 row : rows(resumed)) {
            QVERIFY2(!recorded.contains(row), qPrintable(context));
            all.insert(row);
        }
        QCOMPARE(all.size(), 300);
    }
}

void tst_history_command::abortedJobFailsAndResumes() {
    // The private CUPS server (scripts/cups-private): a queue whose device fails each job, which
    // CUPS aborts.
    const QString dir = qEnvironmentVariable("PELLIX_CUPS_DIR");
    // Without PELLIX_CUPS_DIR the test is skipped, except when CI is "true", where it fails
    // instead.
    if (dir.isEmpty()) {
        if (qEnvironmentVariable("CI") == u"true") QFAIL("no private CUPS server");
        QSKIP("no private CUPS server (scripts/cups-private)");
    }
    historyOn();
    writeRows(3);
    const QString queue = QStringLiteral("PellixHistoryBroken");
    const QString ppd = dir + QStringLiteral("/ppd/PellixPDF300.ppd");
    // Adds a queue whose device URI names a folder that does not exist, with error policy
    // abort-job, so each job is aborted rather than retried.
    QVERIFY(QProcess::execute(
                QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                 QStringLiteral("pellixpdf:") + dir + QStringLiteral("/out/no-such-folder"),
                 QStringLiteral("-P"), ppd, QStringLiteral("-o"),
                 QStringLiteral("printer-error-policy=abort-job")}) == 0);
    // Prints only rows 2 and 3, and the program must exit with a non-zero code.
    const Run r = run({"range", "2", "3", "--printer", queue});
    QVERIFY2(r.exitCode != 0, qPrintable(r.err));
    // Both labels failed, each with CUPS's reason.
    const QStringList labels = run({"history", "1"}).out;
    QCOMPARE(labels.size(), 2);
    for (const QString& line : labels)
        QVERIFY2(line.section(u'\t', 7, 7) == u"failed" && !line.section(u'\t', 8, 8).isEmpty(),
                 qPrintable(line));
    // The queue mended, the resume prints them.
    QTemporaryDir mended;
    // Repoints the queue's device at an existing temporary folder.
    QVERIFY(QProcess::execute(QStringLiteral("lpadmin"),
                              {QStringLiteral("-p"), queue, QStringLiteral("-v"),
                               QStringLiteral("pellixpdf:") + mended.path()}) == 0);
    // No --printer is given here, and the test expects the resume to reach the mended queue.
    const Run resumed = run({"resume", "1"});
    // The queue is deleted before the checks, so a failing QVERIFY does not leave it behind.
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err));
    QCOMPARE(rows(resumed), (QList<qint64>{2, 3}));
}

// Each data row sets an SQL edit of the history, whether the label content is on, new sheet
// prices, the command, and its expected price lines, one per PDF in name order. It also sets text
// that stderr must contain.
void tst_history_command::taxedLabelsKeepTheirPriceLine_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("contentOn");
    QTest::addColumn<QStringList>("prices");  // rows 1 to 3 after the run; empty: unchanged
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("told");
    // Run 1 printed rows 1 to 3 (pre-tax 1000, 2000, 3000) tax-inclusive at 10 %, the label
    // content then off.
    QTest::newRow("reprint prints the price line printed")
        << QByteArray() << false << QStringList() << QStringList{"reprint", "1", "1"}
        << QStringList{"1,100円(税込)"} << QString();
    // Row 2 failed and row 3 was never reached; the resume runs with another form.
    const QByteArray row3Unread(
        "UPDATE labels SET state='failed' WHERE row=2; DELETE FROM labels WHERE row=3;");
    // Row 2, marked failed, prints its stored line: 2000 at 10 % gives 2,200. Row 3, deleted from
    // the history, is read from the sheet and takes the command's --tax-form, showing 3,300 with
    // its pre-tax 3,000.
    QTest::newRow("resume: stored label as printed, unread row as set now")
        << row3Unread << false << QStringList()
        << QStringList{"resume", "--tax", "pre", "--tax-form", "pre"}
        << QStringList{"2,200円(税込)", "3,300円(税抜価格3,000円)"} << QString();
    // Row 3's price 三千円 is not a number, so it prints no label. stderr must name its row, column
    // and value.
    QTest::newRow("resume: unread row with a problem left out and told")
        << row3Unread << false << QStringList{"1000", "2000", "三千円"}
        << QStringList{"resume", "--tax", "pre"} << QStringList{"2,200円(税込)"}
        << QStringLiteral("3\t価格\t三千円\t税込の表示にできません。");
    // Row 1's price changes with the label content on.
    QTest::newRow("changed row follows the label content")
        << QByteArray() << true << QStringList{"1200", "2000", "3000"} << QStringList{"changed"}
        << QStringList{"1,320円(税込)"} << QString();
}

void tst_history_command::taxedLabelsKeepTheirPriceLine() {
    QFETCH(QByteArray, sql);
    QFETCH(bool, contentOn);
    QFETCH(QStringList, prices);
    QFETCH(QStringList, command);
    QFETCH(QStringList, expected);
    QFETCH(QString, told);
    historyOn();
    // Rewrites rows 1 to 3, with row r taking price[r-1], so price needs three entries.
    auto sheet = [this](const QStringList& price) {
        QHash<int, QString> lines;
        for (int row = 1; row <= 3; ++row)
            lines[row] = QStringLiteral("%1,品%2,名%2,%3")
                             .arg(4900000000000LL + row)
                             .arg(row)
                             .arg(price[row - 1]);
        writeRows(3, lines);
    };
    sheet({"1000", "2000", "3000"});
    // Run 1 of every data row treats the prices as pre-tax at 10 %.
    const Run first = run({"all", "--printer", "Pellix PDF", "--tax", "pre", "--tax-rate", "10"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // The run's labels list the price as it was printed last.
    const QStringList listed = run({"history", "1"}).out;
    // Field 5 is the sheet price and field 10 the price line printed: 1000 at 10 % gives 1,100.
    QCOMPARE(listed.value(0).section(u'\t', 5, 5), QStringLiteral("1000"));
    QCOMPARE(listed.value(0).section(u'\t', 10, 10), QStringLiteral("1,100円(税込)"));
    // Edits the history database directly between the runs, giving the states that the resume rows
    // expect.
    if (!sql.isEmpty()) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(historyPath()).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    if (contentOn) {
        printing::LabelContent content;
        content.price = printing::LabelContent::Price::PreTax;
        // Writes the label content into the config home before the second command reads its
        // settings.
        QVERIFY(printing::writeLabelContent(home->settingsDir(), content));
    }
    if (!prices.isEmpty()) sheet(prices);
    // Empties the output folder so the count and the k-th file belong to the second command only.
    for (const QString& f : labels()) QVERIFY(QFile::remove(out->path() + u'/' + f));
    const Run again = run(command + QStringList{"--printer", "Pellix PDF"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // QString::contains("") is true, so data rows with no told text always pass this check.
    QVERIFY2(again.err.contains(told), qPrintable(again.err));
    QCOMPARE(labels().size(), expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {out->path() + u'/' + labels()[k], QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        QString words = QString::fromUtf8(text.readAllStandardOutput());
        // Whitespace is stripped because pdftotext may break the price line, and the expected
        // strings hold none.
        words.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY2(words.contains(expected[k]), qPrintable(words));
    }
}

QTEST_GUILESS_MAIN(tst_history_command)
#include "tst_history_command.moc"
