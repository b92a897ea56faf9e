/*
 * Keeps a print history in an SQLite file: each printing run is a row of runs, and each label
 * handed to the printer or held back is a row of labels whose state moves from sent to printed,
 * failed, cancelled or unknown. History::open must succeed before anything is recorded; while db_
 * is null the writers return success or 0 and the readers return empty results. HistoryRecorder
 * drives one run through startRun, addLabel, setState and endRun, keeping only the first failure's
 * message. endRun marks labels still sent as unknown and prunes old runs beyond the cap, and
 * toResume with labelsToResume rebuild from a run the labels left to print.
 */
#include "printing/History.h"

#include "datasource/RecordSource.h"
#include "printing/LabelContent.h"
#include "printing/RowCheck.h"
#include "settings/SettingsFile.h"

#include <sqlite3.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <csignal>

namespace pellix::printing {

// Field order barcode, item name, name, price, price line, the same order used when reading labels
// back.
LabelValues LabelValues::of(const LabelJob& label) {
    return {label.value, label.itemName, label.name, label.price, label.priceLine};
}

LabelJob LabelValues::label() const {
    // The label is rebuilt from the stored texts, then the stored price line replaces whatever
    // recordLabel derived, so a resumed or reprinted label shows the line it was recorded with.
    LabelJob job = recordLabel(datasource::Record::ofRow({barcode, itemName, name, price}));
    job.priceLine = priceLine;
    return job;
}

namespace {

// The database's mark: "PXLH".
constexpr int kApplicationId = 0x50584C48;
// Written as user_version at each successful open.
constexpr int kSchemaVersion = 3;
// While another process holds the write lock, statements wait up to ten seconds before failing as
// busy.
constexpr int kBusyTimeoutMs = 10000;

// Every statement is IF NOT EXISTS, so the schema runs on each open. Within a run, seq orders all
// labels and copy numbers a row's labels from 1; copies is the row's total copies, NULL when not
// known.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS runs(
  id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT, workbook TEXT, sheet TEXT,
  query TEXT, printer TEXT, paper TEXT, first_row INTEGER, last_row INTEGER, end_state TEXT,
  pid INTEGER);
CREATE TABLE IF NOT EXISTS labels(
  id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, row INTEGER NOT NULL, barcode TEXT, item TEXT, name TEXT, price TEXT,
  copy INTEGER NOT NULL DEFAULT 1, job TEXT, state TEXT NOT NULL, reason TEXT, price_line TEXT,
  copies INTEGER);
CREATE INDEX IF NOT EXISTS labels_run ON labels(run, seq);
CREATE INDEX IF NOT EXISTS labels_run_state ON labels(run, state);
CREATE INDEX IF NOT EXISTS labels_job ON labels(run, job);
CREATE INDEX IF NOT EXISTS labels_barcode ON labels(barcode, state, id);
)";

// A prepared statement, finalized when it goes.
class Statement {
  public:
    // When preparing fails s_ stays null, and step then returns SQLITE_MISUSE, so callers testing
    // for SQLITE_ROW or SQLITE_DONE see a failure.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return s_ != nullptr; }
    void bind(int i, const QString& text) {
        const QByteArray b = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because b is destroyed when bind
        // returns.
        sqlite3_bind_text(s_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(s_, i, v); }
    int step() { return s_ ? sqlite3_step(s_) : SQLITE_MISUSE; }
    QString text(int i) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, i)),
                                 sqlite3_column_bytes(s_, i));
    }
    qint64 integer(int i) const { return sqlite3_column_int64(s_, i); }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// Any other key, "sent" among them, reads as Sent.
LabelState stateFromKey(const QString& key) {
    if (key == u"printed") return LabelState::Printed;
    if (key == u"failed") return LabelState::Failed;
    if (key == u"cancelled") return LabelState::Cancelled;
    if (key == u"unknown") return LabelState::Unknown;
    return LabelState::Sent;
}

QString now() {
    // UTC with milliseconds in ISO form, so the stamps sort correctly as text.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

}  // namespace

// Follows the XDG base directory rule: an unset, empty or relative XDG_DATA_HOME falls back to
// ~/.local/share; XDG_DATA_HOME=/data gives /data/pellix/history.sqlite.
QString historyPathFromEnvironment() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/pellix/history.sqlite");
}

// Only a first field of exactly "1" after trimming turns the history on; a missing or unreadable
// file reads as off.
bool historyOn(const QString& settingsFolder) {
    QStringList values;
    if (!settings::readRecord(settingsFolder, settings::historyFile(), values)) return false;
    return values.value(0).trimmed() == u"1";
}

Result setHistoryOn(const QString& settingsFolder, bool on) {
    return settings::writeRecord(settingsFolder, settings::historyFile(),
                                 {on ? QStringLiteral("1") : QStringLiteral("0")});
}

QString stateText(LabelState state) {
    switch (state) {
        case LabelState::Sent:
            return QStringLiteral("送信済み");
        case LabelState::Printed:
            return QStringLiteral("印刷済み");
        case LabelState::Failed:
            return QStringLiteral("失敗");
        case LabelState::Cancelled:
            return QStringLiteral("未印刷 (中止)");
        case LabelState::Unknown:
            return QStringLiteral("不明 (異常終了)");
    }
    return {};
}

// These keys are what labels.state holds; the SQL below matches them literally ('sent', 'printed',
// …) and stateFromKey reads them back, so renaming one breaks both.
QString stateKey(LabelState state) {
    switch (state) {
        case LabelState::Sent:
            return QStringLiteral("sent");
        case LabelState::Printed:
            return QStringLiteral("printed");
        case LabelState::Failed:
            return QStringLiteral("failed");
        case LabelState::Cancelled:
            return QStringLiteral("cancelled");
        case LabelState::Unknown:
            return QStringLiteral("unknown");
    }
    return {};
}

History::History() = default;

History::~History() {
    // sqlite3_close does nothing on a null handle, so a History that never opened can be
    // destroyed.
    sqlite3_close(db_);
}

Result History::exec(const char* sql) const {
    char* error = nullptr;
    // The message SQLite allocates is copied into m before sqlite3_free releases it.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString m = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        return Result::failure(ErrorKind::SettingsWrite,
                               QStringLiteral("印刷履歴 %1 に書き込めません。\n%2")
                                   .arg(QDir::toNativeSeparators(path_), m));
    }
    return Result::success();
}

// what is the verb put into the message; SQLite's text for the last failed call on db_ is
// appended.
Result History::failure(const QString& what) const {
    return Result::failure(ErrorKind::SettingsWrite,
                           QStringLiteral("印刷履歴 %1 を%2できません。\n%3")
                               .arg(QDir::toNativeSeparators(path_), what,
                                    QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "")));
}

// Any earlier database is closed and setAside_ cleared first, so after a failed open db_ is null
// and every later call is inert. The loop tries twice: if the file found is not this history, it
// is renamed aside and the second pass creates a new one.
Result History::open(const QString& path) {
    sqlite3_close(db_);
    db_ = nullptr;
    path_ = path;
    setAside_.clear();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Result::failure(ErrorKind::SettingsWrite,
                               QStringLiteral("印刷履歴のフォルダー %1 を作成できません。")
                                   .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QByteArray p = QFile::encodeName(path);
        if (sqlite3_open_v2(p.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            Result r = failure(QStringLiteral("開く"));
            // sqlite3_open_v2 can leave a handle even when it fails, and that handle must still be
            // closed.
            sqlite3_close(db_);
            db_ = nullptr;
            return r;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // Whether the file is this program's history: its mark, or an empty new database.
        bool ours = false;
        {
            Statement s(db_, "PRAGMA application_id");
            if (s.ok() && s.step() == SQLITE_ROW) {
                const int id = int(s.integer(0));
                // Application id 0 with no schema objects is a new, empty database and is taken
                // over; id 0 with tables, or any other id, belongs to another program.
                if (id == kApplicationId) {
                    ours = true;
                } else if (id == 0) {
                    Statement t(db_, "SELECT count(*) FROM sqlite_master");
                    ours = t.ok() && t.step() == SQLITE_ROW && t.integer(0) == 0;
                }
            }
        }
        // Its schema must read (a damaged file fails here); a full check of every page would
        // cost a second per million labels at every start.
        if (ours) {
            // Reading the schema is the check that the file is not damaged.
            Statement q(db_, "SELECT count(*) FROM sqlite_master");
            ours = q.ok() && q.step() == SQLITE_ROW;
        }
        if (ours) {
            // WAL lets readers work while a run writes; foreign_keys is per connection and is what
            // makes the labels' ON DELETE CASCADE act.
            if (Result r = exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                                "PRAGMA foreign_keys=ON;");
                !r)
                return r;
            // BEGIN IMMEDIATE takes the write lock at once, so schema creation, the added columns
            // and the mark commit or roll back together, and a second process starting at the same
            // time waits on the busy timeout.
            if (Result r = exec("BEGIN IMMEDIATE"); !r) return r;
            Result r = exec(kSchema);
            // A history of an earlier schema gains the price line and the row's copies; its
            // labels have none (their row's copies are not known).
            for (const char* column : {"price_line TEXT", "copies INTEGER"}) {
                if (!r) break;
                // The column's name is its first word: "price_line TEXT" gives "price_line".
                const QString name = QString::fromLatin1(column).section(u' ', 0, 0);
                Statement c(db_, "SELECT count(*) FROM pragma_table_info('labels') WHERE name=?");
                c.bind(1, name);
                // Added only when the labels table lists no column of that name, so opening a
                // current file again changes nothing.
                if (c.ok() && c.step() == SQLITE_ROW && c.integer(0) == 0)
                    r = exec((QByteArray("ALTER TABLE labels ADD COLUMN ") + column).constData());
            }
            if (r)
                r = exec(QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2;")
                             .arg(kApplicationId)
                             .arg(kSchemaVersion)
                             .toUtf8()
                             .constData());
            if (!r) {
                (void)exec("ROLLBACK");
                return r;
            }
            if (Result c = exec("COMMIT"); !c) return c;
            // Runs only after the schema is committed, since endRun needs the tables.
            endCrashed();
            return Result::success();
        }
        // Not the history: set aside under a name of its own, and start anew.
        sqlite3_close(db_);
        db_ = nullptr;
        // Local time down to milliseconds, so two files set aside in the same second still get
        // different names.
        const QString aside =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(path, aside))
            return Result::failure(
                ErrorKind::SettingsWrite,
                QStringLiteral("印刷履歴 %1 は壊れているか、別のプログラムのファイルです。"
                               "別の名前に変更できなかったため、印刷履歴は記録されません。")
                    .arg(QDir::toNativeSeparators(path)));
        // Journal files are moved with the main file so the new database does not find the old
        // file's WAL; a failed move here is ignored.
        for (const char* suffix : {"-wal", "-shm"})
            if (QFile::exists(path + QLatin1String(suffix)))
                (void)QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
        // The notice stays in setAside_ after the second pass succeeds; open clears it only at its
        // next start.
        setAside_ = QStringLiteral(
                        "印刷履歴 %1 は壊れているか、別のプログラムのファイルでした。\n"
                        "%2 に名前を変えて残し、新しい印刷履歴を始めました。")
                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside));
    }
    // Reached only when the new file made on the second pass still fails the checks.
    return failure(QStringLiteral("作成"));
}

// A run without an end belongs to a process that stopped if its pid is not this process and
// kill(pid, 0) finds no such process; EPERM means the process exists under another user, so its
// run counts as live. A pid of 0 or less counts as stopped.
void History::endCrashed() {
    // Runs of processes that no longer run, left unended.
    QList<qint64> crashed;
    {
        // The ids are collected first and ended only after this statement is finalized, so endRun
        // does not update the runs table while it is still being read.
        Statement s(db_, "SELECT id, pid FROM runs WHERE ended IS NULL");
        while (s.step() == SQLITE_ROW) {
            const pid_t pid = pid_t(s.integer(1));
            if (pid == getpid()) continue;
            if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) continue;
            crashed << s.integer(0);
        }
    }
    for (qint64 id : crashed) (void)endRun(id, QStringLiteral("crashed"));
}

// Returns the new run's id, or 0 when nothing could be written. ended stays NULL and the pid is
// this process's, which is how endCrashed tells a live run from an abandoned one.
qint64 History::startRun(const HistoryRun& run) {
    if (!db_) return 0;
    Statement s(db_,
                "INSERT INTO runs(started, workbook, sheet, query, printer, paper, first_row, "
                "last_row, pid) VALUES(?,?,?,?,?,?,?,?,?)");
    s.bind(1, run.started.isEmpty() ? now() : run.started);
    s.bind(2, run.workbook);
    s.bind(3, run.sheet);
    s.bind(4, run.query);
    s.bind(5, run.printer);
    s.bind(6, run.paper);
    s.bind(7, run.firstRow);
    s.bind(8, run.lastRow);
    s.bind(9, qint64(getpid()));
    if (s.step() != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

// The work runs even when no transaction began (no database, or BEGIN failed); its statements then
// commit one by one. A failed COMMIT is ignored.
void History::inTransaction(const std::function<void()>& work) {
    const bool began = db_ && exec("BEGIN IMMEDIATE");
    work();
    if (began) (void)exec("COMMIT");
}

Result History::setRunRange(qint64 run, qint64 firstRow, qint64 lastRow) {
    if (!db_) return Result::success();
    Statement s(db_, "UPDATE runs SET first_row=?, last_row=? WHERE id=?");
    s.bind(1, firstRow);
    s.bind(2, lastRow);
    s.bind(3, run);
    return s.step() == SQLITE_DONE ? Result::success() : failure(QStringLiteral("更新"));
}

// seq and copy are computed inside the insert: seq is one past the run's highest, copy one past
// the count of the run's labels for this row, so a row with two labels already gets copy 3. copies
// 0 is stored as NULL. Returns the new label's id, or 0.
qint64 History::addLabel(qint64 run, qint64 row, const LabelValues& values, const QString& job,
                         LabelState state, const QString& reason, int copies) {
    if (!db_) return 0;
    Statement s(db_,
                "INSERT INTO labels(run, seq, row, barcode, item, name, price, copy, job, state, "
                "reason, price_line, copies) VALUES(?1, (SELECT coalesce(max(seq), 0) + 1 FROM "
                "labels WHERE run=?1), ?2, ?3, ?4, ?5, ?6, (SELECT count(*) + 1 FROM labels WHERE "
                "run=?1 AND row=?2), ?7, ?8, ?9, ?10, nullif(?11, 0))");
    s.bind(1, run);
    s.bind(2, row);
    s.bind(3, values.barcode);
    s.bind(4, values.itemName);
    s.bind(5, values.name);
    s.bind(6, values.price);
    s.bind(7, job);
    s.bind(8, stateKey(state));
    s.bind(9, reason);
    s.bind(10, values.priceLine);
    s.bind(11, qint64(copies));
    if (s.step() != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

// If no label matches, the UPDATE changes nothing and still reports success.
Result History::setState(qint64 run, const QString& job, LabelState state, const QString& reason) {
    if (!db_) return Result::success();
    // The copies of a row share their job title and reach the printer in the order they were
    // handed over: the first of them still sent is the one that reached it. Those that did not
    // print after all are the last handed over (they waited in the queue), counted printed or not.
    Statement s(db_,
                state == LabelState::Printed
                    ? "UPDATE labels SET state=?1, reason=?2 WHERE id=(SELECT id FROM labels WHERE "
                      "run=?3 AND job=?4 AND state='sent' ORDER BY id LIMIT 1)"
                    : "UPDATE labels SET state=?1, reason=?2 WHERE id=(SELECT id FROM labels WHERE "
                      "run=?3 AND job=?4 AND state IN ('sent','printed') ORDER BY id DESC LIMIT "
                      "1)");
    s.bind(1, stateKey(state));
    s.bind(2, reason);
    s.bind(3, run);
    s.bind(4, job);
    return s.step() == SQLITE_DONE ? Result::success() : failure(QStringLiteral("更新"));
}

// Updates one label by its id, whatever its state.
Result History::setLabelState(qint64 label, LabelState state, const QString& reason) {
    if (!db_) return Result::success();
    Statement s(db_, "UPDATE labels SET state=?, reason=? WHERE id=?");
    s.bind(1, stateKey(state));
    s.bind(2, reason);
    s.bind(3, label);
    return s.step() == SQLITE_DONE ? Result::success() : failure(QStringLiteral("更新"));
}

// Labels still sent when the run ends have no known outcome and become unknown; then the run gets
// its end time and end key, and old runs are pruned with this one kept. The steps are not one
// transaction.
Result History::endRun(qint64 run, const QString& end) {
    if (!db_) return Result::success();
    {
        Statement s(db_, "UPDATE labels SET state='unknown' WHERE run=? AND state='sent'");
        s.bind(1, run);
        if (s.step() != SQLITE_DONE) return failure(QStringLiteral("更新"));
    }
    Statement s(db_, "UPDATE runs SET ended=?, end_state=? WHERE id=?");
    s.bind(1, now());
    s.bind(2, end);
    s.bind(3, run);
    if (s.step() != SQLITE_DONE) return failure(QStringLiteral("更新"));
    prune(run);
    return Result::success();
}

// Deletes whole runs, lowest id first and never keptRun, until at most cap_ labels remain; each
// run's labels and row go in one transaction. count is reduced by the deleted run's label count
// instead of being read again. Stops without error when only keptRun is left, or on any failure.
void History::prune(qint64 keptRun) {
    qint64 count = labelCount();
    while (count > cap_) {
        Statement oldest(db_,
                         "SELECT id, (SELECT count(*) FROM labels WHERE run=runs.id) FROM "
                         "runs WHERE id<>? ORDER BY id LIMIT 1");
        oldest.bind(1, keptRun);
        if (oldest.step() != SQLITE_ROW) return;
        const qint64 id = oldest.integer(0);
        const qint64 n = oldest.integer(1);
        if (!exec("BEGIN IMMEDIATE")) return;
        Statement l(db_, "DELETE FROM labels WHERE run=?");
        l.bind(1, id);
        Statement r(db_, "DELETE FROM runs WHERE id=?");
        r.bind(1, id);
        if (l.step() != SQLITE_DONE || r.step() != SQLITE_DONE) {
            (void)exec("ROLLBACK");
            return;
        }
        if (!exec("COMMIT")) return;
        count -= n;
    }
}

namespace {

// The runs with their counts, each count read from the index of labels by run and state alone.
const char* const kRunColumns =
    "SELECT r.id, r.started, coalesce(r.ended,''), coalesce(r.workbook,''), "
    "coalesce(r.sheet,''), coalesce(r.query,''), coalesce(r.printer,''), coalesce(r.paper,''), "
    "coalesce(r.first_row,0), coalesce(r.last_row,0), coalesce(r.end_state,''), "
    "(SELECT count(*) FROM labels WHERE run=r.id AND state='printed'), "
    "(SELECT count(*) FROM labels WHERE run=r.id AND state IN ('failed','cancelled','unknown')), "
    "(SELECT count(*) FROM labels WHERE run=r.id) FROM runs r ";

// Column positions are those of kRunColumns; a change to either must be made in both.
HistoryRun runOf(const Statement& s) {
    HistoryRun r;
    r.id = s.integer(0);
    r.started = s.text(1);
    r.ended = s.text(2);
    r.workbook = s.text(3);
    r.sheet = s.text(4);
    r.query = s.text(5);
    r.printer = s.text(6);
    r.paper = s.text(7);
    r.firstRow = s.integer(8);
    r.lastRow = s.integer(9);
    r.end = s.text(10);
    r.printed = s.integer(11);
    r.notPrinted = s.integer(12);
    r.labels = s.integer(13);
    return r;
}

}  // namespace

// Newest runs first, at most limit of them.
QList<HistoryRun> History::runs(qint64 limit) const {
    QList<HistoryRun> list;
    if (!db_) return list;
    const QByteArray sql = QByteArray(kRunColumns) + "ORDER BY r.id DESC LIMIT ?";
    Statement s(db_, sql.constData());
    s.bind(1, limit);
    while (s.step() == SQLITE_ROW) list << runOf(s);
    return list;
}

std::optional<HistoryRun> History::run(qint64 id) const {
    if (!db_) return std::nullopt;
    const QByteArray sql = QByteArray(kRunColumns) + "WHERE r.id=?";
    Statement s(db_, sql.constData());
    s.bind(1, id);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    return runOf(s);
}

// Labels of one run in seq order; NULL texts read as empty and NULL copies as 0.
QList<HistoryLabel> History::labels(qint64 run) const {
    QList<HistoryLabel> list;
    if (!db_) return list;
    Statement s(
        db_,
        "SELECT id, run, seq, row, coalesce(barcode,''), coalesce(item,''), "
        "coalesce(name,''), coalesce(price,''), copy, coalesce(job,''), state, "
        "coalesce(reason,''), coalesce(price_line,''), coalesce(copies,0) FROM labels WHERE "
        "run=? ORDER BY seq");
    s.bind(1, run);
    while (s.step() == SQLITE_ROW) {
        HistoryLabel l;
        l.id = s.integer(0);
        l.run = s.integer(1);
        l.sequence = s.integer(2);
        l.row = s.integer(3);
        // Same order as LabelValues::of; the price line is column 12, after the reason.
        l.values = {s.text(4), s.text(5), s.text(6), s.text(7), s.text(12)};
        l.copy = s.integer(8);
        l.job = s.text(9);
        l.state = stateFromKey(s.text(10));
        l.reason = s.text(11);
        l.copies = s.integer(13);
        list << l;
    }
    return list;
}

// Rows with labels give their labels not printed, plus any copies never made; rows between them in
// the run's range give spans to reread. Example: range 3 to 8 with labels for rows 4 and 6 gives
// span 3–3, row 4, span 5–5, row 6, span 7–8.
QList<ResumeItem> History::toResume(qint64 id) const {
    QList<ResumeItem> items;
    const std::optional<HistoryRun> r = run(id);
    if (!r) return items;
    const QList<HistoryLabel> all = labels(id);
    // The labels of each row in the order they were made, and the rows in the order first made.
    QList<qint64> order;
    QHash<qint64, QList<const HistoryLabel*>> byRow;
    for (const HistoryLabel& l : all) {
        auto& list = byRow[l.row];
        if (list.isEmpty()) order << l.row;
        list << &l;
    }
    // A row's labels that did not print, and the copies of it that were never made.
    const auto addRow = [&](qint64 row) {
        const QList<const HistoryLabel*>& list = byRow[row];
        for (const HistoryLabel* l : list)
            if (l->state != LabelState::Printed) items << ResumeItem{row, l->values};
        // When the row's last label says 3 copies but only 2 labels exist, one more item is added
        // with that label's values; copies 0 (not known) adds none. list is never empty, since
        // each row in order has at least one label.
        for (qint64 k = list.size(); k < list.last()->copies; ++k)
            items << ResumeItem{row, list.last()->values};
    };
    // A range of 0 to 0 is how startRun recorded a run without one.
    if (r->firstRow == 0 && r->lastRow == 0) {
        // A run of labels made already (a resume or a reprint) knows no range: what it did
        // not print is what it recorded so.
        for (qint64 row : order) addRow(row);
        return items;
    }
    qint64 first = r->firstRow;
    qint64 last = r->lastRow;
    // The range is widened to take in every row that has labels; a first of 0 is taken as not set.
    for (qint64 row : order) {
        if (first == 0 || row < first) first = row;
        last = std::max(last, row);
    }
    // The rows with labels in order, and the spans between them that the run never reached.
    std::sort(order.begin(), order.end());
    // Spans never start below row 1.
    qint64 next = std::max<qint64>(first, 1);
    for (qint64 row : order) {
        if (row < next) continue;
        if (row > next) items << ResumeItem{next, std::nullopt, row - 1};
        addRow(row);
        next = row + 1;
    }
    if (next <= last) items << ResumeItem{next, std::nullopt, last};
    return items;
}

// The highest run id, or 0 when there are no runs.
qint64 History::lastRun() const {
    if (!db_) return 0;
    Statement s(db_, "SELECT coalesce(max(id),0) FROM runs");
    return s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

// Read in id order, so a later printed label of the same barcode replaces an earlier one: each
// barcode maps to its latest printed values.
QHash<QString, LabelValues> History::lastPrinted() const {
    QHash<QString, LabelValues> last;
    if (!db_) return last;
    Statement s(db_,
                "SELECT barcode, coalesce(item,''), coalesce(name,''), coalesce(price,''), "
                "coalesce(price_line,'') FROM labels WHERE state='printed' ORDER BY id");
    while (s.step() == SQLITE_ROW)
        last.insert(s.text(0), {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    return last;
}

qint64 History::labelCount() const {
    if (!db_) return 0;
    Statement s(db_, "SELECT count(*) FROM labels");
    return s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

// labels and skipped are cleared at the start and again on any failure, so an error never leaves a
// partial list. A run that does not exist gives success with both lists empty.
Result labelsToResume(const History& history, qint64 id, const LabelContent& content,
                      QList<StoredLabel>& labels, QList<RowProblem>& skipped) {
    labels.clear();
    skipped.clear();
    const std::optional<HistoryRun> run = history.run(id);
    if (!run) return Result::success();
    const QList<ResumeItem> items = history.toResume(id);
    // The workbook is opened when a span of rows is to be read, and walked forward once: the
    // items are in the order of their rows.
    std::optional<datasource::RecordSource> source;
    ContentColumns columns;
    qint64 at = 1;  // the source's current row
    for (const ResumeItem& item : items) {
        if (labels.size() >= kResumeLabelCap) break;
        if (item.values) {
            labels << StoredLabel{item.row, item.values->label()};
            continue;
        }
        // The workbook is opened only once, and only when a span of rows is to be read; its
        // columns are bound to the content at the same time.
        if (!source) {
            source.emplace();
            Result r = source->open(run->workbook, run->query);
            if (r) r = columns.bind(content, source->columnNames());
            if (!r) {
                labels.clear();
                skipped.clear();
                return r;
            }
        }
        for (qint64 row = item.row; row <= item.lastRow && labels.size() < kResumeLabelCap; ++row) {
            // Moves forward only; since the items are in row order, no later span needs an earlier
            // row.
            while (at < row && !source->atEnd()) {
                if (Result r = source->moveNext(); !r) {
                    labels.clear();
                    skipped.clear();
                    return r;
                }
                ++at;
            }
            // The rows past the workbook's end are none.
            if (source->atEnd()) break;
            RowLabel::of(columns, row, rowValues(*source)).addTo(row, labels, skipped);
        }
    }
    // The cap is checked before each item or row, so the list is trimmed here in case the last
    // additions went past it.
    if (labels.size() > kResumeLabelCap) labels.resize(kResumeLabelCap);
    return Result::success();
}

// The key stored in runs.end_state; Exhausted is stored as "done". endCrashed stores "crashed",
// which no RunEnd gives.
QString runEndKey(RunEnd end) {
    switch (end) {
        case RunEnd::NotConfirmed:
            return QStringLiteral("not-confirmed");
        case RunEnd::Declined:
            return QStringLiteral("declined");
        case RunEnd::Exhausted:
            return QStringLiteral("done");
        case RunEnd::AllowanceUsed:
            return QStringLiteral("allowance-used");
        case RunEnd::Cancelled:
            return QStringLiteral("cancelled");
        case RunEnd::Stopped:
            return QStringLiteral("stopped");
        case RunEnd::BadBounds:
            return QStringLiteral("bad-bounds");
        case RunEnd::ReversedBounds:
            return QStringLiteral("reversed-bounds");
        case RunEnd::Failed:
            return QStringLiteral("failed");
    }
    return {};
}

void HistoryRecorder::note(const Result& r) {
    // Only the first failure's message is kept; later ones are dropped.
    if (!r && problem_.isEmpty()) problem_ = r.message;
}

void HistoryRecorder::started(const QString& printer, const QString& paper) {
    run_.printer = printer;
    run_.paper = paper;
    // An id of 0 turns off all further recording for this run, since each method below checks id_
    // first.
    id_ = history_.startRun(run_);
    if (id_ == 0)
        note(Result::failure(ErrorKind::SettingsWrite,
                             QStringLiteral("印刷履歴に実行を記録できません。")));
}

void HistoryRecorder::range(qint64 first, qint64 last) {
    if (id_) note(history_.setRunRange(id_, first, last));
}

// Only the row named last gets its copies recorded; labels of other rows store 0, read back as not
// known.
void HistoryRecorder::rowCopies(qint64 row, int copies) {
    copiesRow_ = row;
    copies_ = copies;
}

// Recorded as sent under the job title; printed and notPrinted later find it by that title.
// addLabel's result is not noted.
void HistoryRecorder::handedOver(qint64 row, const LabelJob& data, const QString& job) {
    if (id_)
        history_.addLabel(id_, row, LabelValues::of(data), job, LabelState::Sent, {},
                          row == copiesRow_ ? copies_ : 0);
}

// Recorded as cancelled at once, without a reason.
void HistoryRecorder::discarded(qint64 row, const LabelJob& data, const QString& job) {
    if (id_)
        history_.addLabel(id_, row, LabelValues::of(data), job, LabelState::Cancelled, {},
                          row == copiesRow_ ? copies_ : 0);
}

void HistoryRecorder::notReached(const QList<StoredLabel>& labels) {
    if (!id_ || labels.isEmpty()) return;
    // One transaction for them all: a long list of labels is kept at once.
    history_.inTransaction([&] {
        for (const StoredLabel& label : labels)
            history_.addLabel(id_, label.row, LabelValues::of(label.data), {},
                              LabelState::Cancelled, kNotReachedReason,
                              label.row == copiesRow_ ? copies_ : 0);
    });
}

// setState marks the earliest label of this job still sent.
void HistoryRecorder::printed(const QString& job) {
    if (id_) note(history_.setState(id_, job, LabelState::Printed));
}

// failed chooses Failed over Cancelled; setState marks the latest label of the job sent or
// printed.
void HistoryRecorder::notPrinted(const QString& job, bool failed, const QString& reason) {
    if (id_)
        note(history_.setState(id_, job, failed ? LabelState::Failed : LabelState::Cancelled,
                               reason));
}

// Ends the run with the outcome's key; this also marks the run's unresolved labels unknown and
// prunes old runs.
void HistoryRecorder::ended(const RunOutcome& outcome) {
    if (id_) note(history_.endRun(id_, runEndKey(outcome.end)));
}

}  // namespace pellix::printing
