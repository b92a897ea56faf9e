// The print history: what a run records of each label as it prints, a cancel and a failure, a
// database that is not the history, the cap, runs left unended by a program that died, and what
// a resume prints after a run stopped part-way, copies of a row among them.
#include "printing/History.h"
#include "printing/LabelContent.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "printing/SheetLayout.h"
#include "printing/SheetPlacement.h"
#include "support/HeadlessRun.h"
#include "support/TestServices.h"

#include <sqlite3.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace pellix;
using Icon = platform::MessageBoxes::Icon;
using printing::History;
using printing::LabelState;

namespace {

// A run without windows whose host checks, at each label reported printed, that the history
// already holds it as printed, and withdraws the labels waiting in a queue when asked.
class CheckingHost : public printing::RunHost {
  public:
    CheckingHost(History& history, printing::HistoryRecorder& recorder)
        : history_(history), recorder_(recorder) {}
    bool choosePrinter() override { return true; }
    Result reapplyPrinter() override { return Result::success(); }
    void status(const QString&) override {}
    void countdown(qint64) override {}
    void printed(qint64 row, const printing::LabelJob&) override {
        rows << row;
        bool found = false;
        for (const printing::HistoryLabel& l : history_.labels(recorder_.runId()))
            if (l.row == row && l.state == LabelState::Printed) found = true;
        if (!found) unrecorded << row;
    }
    void message(const QString&, const QString&, Icon) override {}

    void waitingForQueue(qint64 labels) override { waiting << labels; }
    bool withdrawWaiting(qint64 labels) override {
        withdrawn << labels;
        return true;
    }
    // The rows are checked before the first label, as the job forms check them.
    bool checksRows() const override { return true; }

    QList<qint64> rows;
    QList<qint64> unrecorded;
    QList<qint64> waiting;    // the labels told waiting in a queue, at each look
    QList<qint64> withdrawn;  // the labels asked about, at each ask

  private:
    History& history_;
    printing::HistoryRecorder& recorder_;
};

}  // namespace

class tst_history : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void cancelledRunKeepsWhatPrinted();
    void resumePrintsWhatDidNotPrint_data();
    void resumePrintsWhatDidNotPrint();
    void resumeOfAVastRangeReadsTheWorkbookOnly();
    void copiesOnASheetEachRecorded_data();
    void copiesOnASheetEachRecorded();
    void foreignDatabaseSetAside_data();
    void foreignDatabaseSetAside();
    void capPrunesOldestRunsNeverTheLast();
    void runOfDeadProcessEndsCrashed();
    void switchIsOffByDefault();
    void firstSchemaGainsPriceLine();

  private:
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("pellix/history.sqlite")); }
};

void tst_history::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    QVERIFY(ts->printers.bind(0));
    QDir(QFileInfo(path()).absolutePath()).removeRecursively();
}

void tst_history::cleanup() {
    ts.reset();
    home.reset();
}

void tst_history::cancelledRunKeepsWhatPrinted() {
    History history;
    QVERIFY(history.open(path()));
    printing::HistoryRun meta;
    meta.workbook = test::testData(QStringLiteral("rows301.xls"));
    meta.query = QStringLiteral("select * from [Sheet1$]");
    printing::HistoryRecorder recorder(history, meta);
    CheckingHost host(history, recorder);
    ts->run.service = nullptr;
    // The cancel lands while label 22 is handed over: it prints, and the run ends after it.
    ts->printers.whenFinished = [this] {
        if (ts->printers.printed.size() == 22) ts->run.cancel();
    };
    test::HeadlessRun headless(ts->printers, ts->run, ts->services.settingsFolder, {});
    headless.context.recorder = &recorder;
    headless.allowance = 50;
    const printing::RunOutcome outcome = headless.all(host, meta.workbook, meta.query);
    QCOMPARE(outcome.end, printing::RunEnd::Cancelled);
    QCOMPARE(outcome.printed, 22);
    QVERIFY(recorder.problem().isEmpty());
    QVERIFY(host.unrecorded.isEmpty());

    const std::optional<printing::HistoryRun> run = history.run(recorder.runId());
    QVERIFY(run);
    QCOMPARE(run->end, QStringLiteral("cancelled"));
    QVERIFY(!run->ended.isEmpty());
    QCOMPARE(run->printed, 22);
    QCOMPARE(run->workbook, meta.workbook);
    const QList<printing::HistoryLabel> labels = history.labels(recorder.runId());
    QCOMPARE(labels.size(), 22);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i].row, i + 1);
        QCOMPARE(labels[i].state, LabelState::Printed);
        QVERIFY(!labels[i].values.barcode.isEmpty());
    }
    // Rows 23 to 50 did not print: where the run goes on.
    const QList<printing::ResumeItem> rest = history.toResume(recorder.runId());
    QCOMPARE(rest.size(), 1);
    QCOMPARE(rest[0].row, 23);
    QCOMPARE(rest[0].lastRow, 50);
    QVERIFY(!rest[0].values);
}

void tst_history::resumePrintsWhatDidNotPrint_data() {
    QTest::addColumn<QString>("stop");        // "cancel" or "fail"
    QTest::addColumn<int>("after");           // the labels printed when it lands
    QTest::addColumn<QList<qint64>>("rows");  // the rows of the resume's labels
    QTest::addColumn<int>("resumeCancel");    // the resume is cancelled after that label (0: never)
    // Rows 1 to 5 print 3, 2, 0, 1 and 2 copies: 1, 1, 1, 2, 2, 4, 5, 5.
    QTest::newRow("cancel between two copies of a row")
        << "cancel" << 2 << QList<qint64>{1, 2, 2, 4, 5, 5} << 0;
    QTest::newRow("printer fails at a row's second copy")
        << "fail" << 4 << QList<qint64>{2, 4, 5, 5} << 0;
    QTest::newRow("cancel at the last label") << "cancel" << 8 << QList<qint64>{} << 0;
    QTest::newRow("the resume cancelled within a row's copies")
        << "cancel" << 1 << QList<qint64>{1, 1, 2, 2, 4, 5, 5} << 3;
}

// A run stopped part-way is resumed with what did not print: every copy of a row that was not
// made or did not print, the rows never reached; a resume that stops is resumed the same way.
// In the end every row has printed its copies, none more.
void tst_history::resumePrintsWhatDidNotPrint() {
    QFETCH(QString, stop);
    QFETCH(int, after);
    QFETCH(QList<qint64>, rows);
    QFETCH(int, resumeCancel);
    const QList<int> quantities{3, 2, 0, 1, 2};
    QList<QStringList> items;
    for (int row = 1; row <= quantities.size(); ++row)
        items << QStringList{QString::number(4900000000000LL + row),
                             QStringLiteral("品%1").arg(row), QStringLiteral("名%1").arg(row),
                             QString::number(row), QString::number(quantities[row - 1])};
    const QString workbook = home->useRows(QStringLiteral("JAN,品名,名称,価格,数量"), items);
    printing::LabelContent content;
    content.copiesColumn = QStringLiteral("数量");
    History history;
    QVERIFY(history.open(path()));
    QHash<qint64, int> printed;  // by row, over every run
    // A run with the recorder, stopped as given; answers its id.
    const auto record =
        [&](const std::function<printing::RunOutcome(test::HeadlessRun&, printing::RunHost&)>&
                start,
            const QString& how, int at) {
            printing::HistoryRun meta;
            meta.workbook = workbook;
            meta.query = QStringLiteral("select * from [rows$]");
            printing::HistoryRecorder recorder(history, meta);
            CheckingHost host(history, recorder);
            printing::RunControl control;
            control.service = nullptr;
            ts->printers.refuseDocuments = false;
            ts->printers.printed.clear();
            ts->printers.whenFinished = [&] {
                if (ts->printers.printed.size() != at) return;
                if (how == u"cancel")
                    control.cancel();
                else
                    ts->printers.refuseDocuments = true;
            };
            test::HeadlessRun headless(ts->printers, control, ts->services.settingsFolder, {});
            headless.context.recorder = &recorder;
            headless.context.content = &content;
            (void)start(headless, host);
            for (qint64 row : host.rows) ++printed[row];
            return recorder.runId();
        };
    const qint64 first = record(
        [&](test::HeadlessRun& run, printing::RunHost& host) {
            return run.all(host, workbook, QStringLiteral("select * from [rows$]"));
        },
        stop, after);
    QList<printing::StoredLabel> labels;
    QList<printing::RowProblem> skipped;
    QVERIFY(printing::labelsToResume(history, first, content, labels, skipped));
    QVERIFY(skipped.isEmpty());
    QList<qint64> resumed;
    for (const printing::StoredLabel& l : labels) resumed << l.row;
    QCOMPARE(resumed, rows);

    // The resume, and the resume of the resume while labels remain.
    qint64 id = first;
    for (int cancelAt = resumeCancel; !labels.isEmpty(); cancelAt = 0) {
        id = record(
            [&](test::HeadlessRun& run, printing::RunHost& host) {
                return printing::runLabels(host, run.context, labels);
            },
            QStringLiteral("cancel"), cancelAt);
        QVERIFY(printing::labelsToResume(history, id, content, labels, skipped));
        QVERIFY(id > first && id < first + 3);
    }
    for (int row = 1; row <= quantities.size(); ++row)
        QVERIFY2(printed.value(row) == quantities[row - 1],
                 qPrintable(QStringLiteral("row %1: %2").arg(row).arg(printed.value(row))));
}

// A range run may name rows far beyond its workbook (a partial run to row 99,999,999,999): its
// resume reads the workbook's rows, and no more, and takes at most its cap of labels.
void tst_history::resumeOfAVastRangeReadsTheWorkbookOnly() {
    // Row 1 printed; rows 2 to 12 ask for 999 copies each.
    QList<QStringList> rows{{"4900000000001", "品1", "名1", "100", "1"}};
    for (int row = 2; row <= 12; ++row)
        rows << QStringList{QString::number(4900000000000LL + row), "品", "名", "100", "999"};
    const QString workbook = home->useRows(QStringLiteral("JAN,品名,名称,価格,数量"), rows);
    History history;
    QVERIFY(history.open(path()));
    printing::HistoryRun meta;
    meta.workbook = workbook;
    meta.query = QStringLiteral("select * from [rows$]");
    const qint64 id = history.startRun(meta);
    QVERIFY(history.setRunRange(id, 1, 99'999'999'999));
    history.addLabel(id, 1, {}, QStringLiteral("a"), LabelState::Printed, {}, 1);
    QCOMPARE(history.toResume(id).size(), 1);  // rows 2 to the range's end
    QList<printing::StoredLabel> labels;
    QList<printing::RowProblem> skipped;
    printing::LabelContent content;
    QVERIFY(printing::labelsToResume(history, id, content, labels, skipped));
    QCOMPARE(labels.size(), 11);  // one label a row
    QCOMPARE(labels.last().row, 12);
    content.copiesColumn = QStringLiteral("数量");
    QVERIFY(printing::labelsToResume(history, id, content, labels, skipped));
    QCOMPARE(labels.size(), printing::kResumeLabelCap);
}

void tst_history::copiesOnASheetEachRecorded_data() {
    QTest::addColumn<bool>("withdrawLast");
    QTest::addColumn<int>("printed");
    QTest::newRow("both sheets print") << false << 33;
    QTest::newRow("the last sheet withdrawn from the queue") << true << 24;
}

// On a label sheet the labels reach the printer a sheet at a time; the copies of a row, which
// share their job title, are each recorded printed. A sheet withdrawn from the printer's queue by
// a cancel is each of its labels not printed.
void tst_history::copiesOnASheetEachRecorded() {
    QFETCH(bool, withdrawLast);
    QFETCH(int, printed);
    const QString workbook = home->useRows(QStringLiteral("JAN,品名,名称,価格,数量"),
                                           {{"4900000000001", "品1", "名1", "100", "3"},
                                            {"4900000000002", "品2", "名2", "200", "30"}});
    printing::LabelContent content;
    content.copiesColumn = QStringLiteral("数量");
    History history;
    QVERIFY(history.open(path()));
    printing::HistoryRun meta;
    meta.workbook = workbook;
    meta.query = QStringLiteral("select * from [rows$]");
    printing::HistoryRecorder recorder(history, meta);
    CheckingHost host(history, recorder);
    ts->run.service = nullptr;
    if (withdrawLast) {
        // The second sheet waits in the queue, and the operator cancels while it waits.
        ts->printers.queuedAtEnd = 1;
        ts->printers.whileQueued = [this] { ts->run.cancel(); };
    }
    printing::SheetChoice sheet{*printing::findSheet(QStringLiteral("24"), {}), 1, 1};
    test::HeadlessRun headless(ts->printers, ts->run, ts->services.settingsFolder, {});
    headless.context.recorder = &recorder;
    headless.context.content = &content;
    headless.context.sheet = &sheet;
    const printing::RunOutcome outcome =
        headless.all(host, workbook, QStringLiteral("select * from [rows$]"));
    QCOMPARE(outcome.printed, printed);
    QCOMPARE(ts->printers.printed.size(), 2);  // two sheets
    // The operator is told and asked about the labels of the sheet that waits.
    if (withdrawLast) {
        QCOMPARE(host.waiting.value(0), 9);
        QCOMPARE(host.withdrawn, QList<qint64>{9});
    }
    const QList<printing::HistoryLabel> labels = history.labels(recorder.runId());
    QCOMPARE(labels.size(), 33);
    for (qsizetype k = 0; k < labels.size(); ++k)
        QVERIFY2(
            labels[k].state == (k < printed ? LabelState::Printed : LabelState::Cancelled),
            qPrintable(QStringLiteral("row %1 copy %2").arg(labels[k].row).arg(labels[k].copy)));
    QCOMPARE(history.run(recorder.runId())->printed, printed);
    QCOMPARE(history.run(recorder.runId())->lastRow, 2);  // rows, not labels
    // The resume prints the labels of the withdrawn sheet.
    QList<printing::StoredLabel> rest;
    QList<printing::RowProblem> skipped;
    QVERIFY(printing::labelsToResume(history, recorder.runId(), content, rest, skipped));
    QCOMPARE(rest.size(), 33 - printed);
}

void tst_history::foreignDatabaseSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("not a database") << QByteArray("this is no database\n").repeated(300);
    QTest::addRow("another program's database") << QByteArray();
}

void tst_history::foreignDatabaseSetAside() {
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    if (content.isEmpty()) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QByteArray before = [this] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    History history;
    QVERIFY(history.open(path()));
    QVERIFY(history.setAside().contains(u"名前を変えて残し"));
    // The old file is kept, byte for byte, beside the new history.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("history.sqlite.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path()).absolutePath() + u'/' + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    QVERIFY(history.startRun({}) > 0);
    // Opened again it is the history and stays.
    History again;
    QVERIFY(again.open(path()));
    QVERIFY(again.setAside().isEmpty());
    QCOMPARE(again.runs().size(), 1);
}

void tst_history::capPrunesOldestRunsNeverTheLast() {
    History history;
    QVERIFY(history.open(path()));
    history.setCap(10);
    QList<qint64> ids;
    for (int run = 0; run < 4; ++run) {
        const qint64 id = history.startRun({});
        ids << id;
        for (int row = 1; row <= (run == 3 ? 15 : 4); ++row)
            QVERIFY(history.addLabel(id, row, {QString::number(row), {}, {}, {}},
                                     QStringLiteral("J%1").arg(row), LabelState::Printed) > 0);
        QVERIFY(history.endRun(id, QStringLiteral("done")));
    }
    // The last run alone is beyond the cap: every other goes, it stays whole.
    const QList<printing::HistoryRun> runs = history.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].id, ids.last());
    QCOMPARE(history.labelCount(), 15);
}

void tst_history::runOfDeadProcessEndsCrashed() {
    qint64 id = 0;
    {
        History history;
        QVERIFY(history.open(path()));
        id = history.startRun({});
        QVERIFY(history.setRunRange(id, 1, 2));
        // Row 1 was to print 3 copies: the second was handed over when the program died.
        history.addLabel(id, 1, {}, QStringLiteral("a"), LabelState::Printed, {}, 3);
        history.addLabel(id, 1, {}, QStringLiteral("b"), LabelState::Sent, {}, 3);
    }
    // The run belongs to a process that has ended.
    QProcess p;
    p.start(QStringLiteral("true"));
    QVERIFY(p.waitForStarted());
    const qint64 pid = p.processId();
    QVERIFY(p.waitForFinished());
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    const QByteArray sql = "UPDATE runs SET pid=" + QByteArray::number(pid) + ";";
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    History history;
    QVERIFY(history.open(path()));
    QCOMPARE(history.run(id)->end, QStringLiteral("crashed"));
    const QList<printing::HistoryLabel> labels = history.labels(id);
    QCOMPARE(labels[0].state, LabelState::Printed);
    QCOMPARE(labels[1].state, LabelState::Unknown);
    // Its resume: the second copy, the third never made, and row 2, never reached.
    QList<qint64> rows;
    QList<bool> made;
    for (const printing::ResumeItem& item : history.toResume(id)) {
        rows << item.row;
        made << item.values.has_value();
    }
    QCOMPARE(rows, (QList<qint64>{1, 1, 2}));
    QCOMPARE(made, (QList<bool>{true, true, false}));
}

void tst_history::switchIsOffByDefault() {
    QVERIFY(!printing::historyOn(ts->services.settingsFolder));
    QVERIFY(printing::setHistoryOn(ts->services.settingsFolder, true));
    QVERIFY(printing::historyOn(ts->services.settingsFolder));
}

// A history written before labels kept their price line opens with its labels, which print their
// price as it is, and keeps the price line of the labels added since.
void tst_history::firstSchemaGainsPriceLine() {
    QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        const char* first = R"(
PRAGMA application_id=1347963976; PRAGMA user_version=1;
CREATE TABLE runs(
  id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT, workbook TEXT, sheet TEXT,
  query TEXT, printer TEXT, paper TEXT, first_row INTEGER, last_row INTEGER, end_state TEXT,
  pid INTEGER);
CREATE TABLE labels(
  id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, row INTEGER NOT NULL, barcode TEXT, item TEXT, name TEXT, price TEXT,
  copy INTEGER NOT NULL DEFAULT 1, job TEXT, state TEXT NOT NULL, reason TEXT);
INSERT INTO runs(id, started, ended, end_state) VALUES(1, '2026-12-01T10:00:00Z',
  '2026-12-01T10:01:00Z', 'done');
INSERT INTO labels(run, seq, row, barcode, item, name, price, job, state)
  VALUES(1, 1, 1, '4900000000017', '品1', '名1', '1000', 'J1', 'printed');
)";
        QCOMPARE(sqlite3_exec(db, first, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    History history;
    QVERIFY(history.open(path()));
    QVERIFY(history.setAside().isEmpty());
    const QList<printing::HistoryLabel> old = history.labels(1);
    QCOMPARE(old.size(), 1);
    const printing::LabelValues kept{QStringLiteral("4900000000017"),
                                     QStringLiteral("品1"),
                                     QStringLiteral("名1"),
                                     QStringLiteral("1000"),
                                     {}};
    QCOMPARE(old[0].values, kept);
    QVERIFY(old[0].values.label().priceLine.isEmpty());

    printing::LabelValues taxed = kept;
    taxed.priceLine = QStringLiteral("1,100円(税込)");
    const qint64 run = history.startRun({});
    QVERIFY(history.addLabel(run, 1, taxed, QStringLiteral("J2"), LabelState::Printed) > 0);
    QCOMPARE(history.labels(run).value(0).values, taxed);
    QCOMPARE(history.lastPrinted().value(kept.barcode), taxed);

    // Opened again nothing changes; the file says its schema.
    History again;
    QVERIFY(again.open(path()));
    QCOMPARE(again.labels(1).value(0).values, kept);
    QCOMPARE(again.labels(run).value(0).values, taxed);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    const int version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    QCOMPARE(version, 3);
}

QTEST_MAIN(tst_history)
#include "tst_history.moc"
