#pragma once

// The print history: every run and each of its labels with the values it was made of and what
// became of it, kept in an SQLite database of the program's own in the user's data folder. A
// label's state is committed before the run reports it, so a kill at any moment loses no label
// that was reported printed. Recorded only while the history is switched on.

#include "platform/Result.h"
#include "printing/PrintRun.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace pellix::printing {

// The history's database as the environment names it: $XDG_DATA_HOME/pellix/history.sqlite, or
// ~/.local/share/pellix/history.sqlite when XDG_DATA_HOME is unset.
QString historyPathFromEnvironment();

// Whether the history is switched on in the settings folder (off when the file is missing or
// unreadable), and the switch.
bool historyOn(const QString& settingsFolder);
Result setHistoryOn(const QString& settingsFolder, bool on);

// Why a label of a run of labels made already did not print when the run stopped before it.
inline const QString kNotReachedReason = QStringLiteral("実行が途中で終わり、送られませんでした。");

// The labels the history keeps at most; when a run ends beyond it the oldest runs are removed
// whole, never the run that just ended.
inline constexpr qint64 kHistoryLabelCap = 2'000'000;

// What became of a label.
enum class LabelState {
    Sent,       // handed to the printer, its end not yet known
    Printed,    // reached the printer and printed
    Failed,     // the printer gave it up (reason: the printer's words)
    Cancelled,  // discarded or withdrawn by a cancel: not printed
    Unknown,    // handed over when the program ended without ending its run
};
QString stateText(LabelState state);  // in Japanese, for the operator
QString stateKey(LabelState state);   // the stored and tab-separated form

// The values a label was made of: its record's and the price line it printed instead of the
// price (empty: the price was printed as it is).
struct LabelValues {
    QString barcode;
    QString itemName;
    QString name;
    QString price;
    QString priceLine = {};
    bool operator==(const LabelValues&) const = default;
    // The values of a label as it is printed.
    static LabelValues of(const LabelJob& label);
    // The price as the label printed it.
    const QString& shownPrice() const { return priceLine.isEmpty() ? price : priceLine; }
    // The label these values print: the record's label with the price line printed.
    LabelJob label() const;
};

struct HistoryLabel {
    qint64 id = 0;
    qint64 run = 0;
    qint64 sequence = 0;  // 1 for the run's first label
    qint64 row = 0;
    LabelValues values;
    qint64 copy = 1;    // its number among the labels of its row in the run
    qint64 copies = 0;  // how many labels its row was to print in the run (0: not known)
    QString job;        // the job's title, by which its CUPS job or PDF file is found
    LabelState state = LabelState::Sent;
    QString reason;
};

// What a resume prints: a label made already, from the values it was made of, or the rows row to
// lastRow that the run never reached (no values), which are read again.
struct ResumeItem {
    qint64 row = 0;
    std::optional<LabelValues> values;
    qint64 lastRow = 0;
};

// The labels a resume takes at most; its run prints the allowance of them and keeps the rest as not
// reached, for its own resume.
inline constexpr qint64 kResumeLabelCap = 10'000;

struct HistoryRun {
    qint64 id = 0;
    QString started;  // ISO 8601, UTC
    QString ended;    // empty while it runs
    QString workbook;
    QString sheet;
    QString query;
    QString printer;
    QString paper;
    qint64 firstRow = 0;  // the rows the run was to print (0: not known)
    qint64 lastRow = 0;
    QString end;  // how it ended (RunEnd's name, or "crashed")
    qint64 printed = 0;
    qint64 notPrinted = 0;  // failed, cancelled or unknown
    qint64 labels = 0;
};

class History {
  public:
    History();
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens the database at path, making it and its folder when missing. A file that is no
    // database of the history (damaged, or another program's) is renamed beside it, never
    // deleted, and a new one started: setAside() then tells the operator so. Runs that another
    // process left unended while that process no longer runs end as "crashed", their labels
    // handed over becoming Unknown.
    Result open(const QString& path);
    bool isOpen() const { return db_ != nullptr; }
    // The message about a database set aside at open, empty when none was.
    const QString& setAside() const { return setAside_; }

    // A new run; answers its id (0 on failure).
    qint64 startRun(const HistoryRun& run);
    Result setRunRange(qint64 run, qint64 firstRow, qint64 lastRow);
    // A label handed over, or discarded before it reached the printer; answers its id.
    // copies: how many labels its row is to print in the run (0: not known).
    qint64 addLabel(qint64 run, qint64 row, const LabelValues& values, const QString& job,
                    LabelState state, const QString& reason = {}, int copies = 0);
    // The state of the run's first label of that job title still sent (committed when this
    // returns); a label that did not print may also be one counted printed.
    Result setState(qint64 run, const QString& job, LabelState state, const QString& reason = {});
    Result setLabelState(qint64 label, LabelState state, const QString& reason = {});
    // Ends the run; labels still Sent become Unknown; runs beyond the cap are pruned.
    Result endRun(qint64 run, const QString& end);

    // Does what it is given in one transaction (one write to the disk).
    void inTransaction(const std::function<void()>& work);

    QList<HistoryRun> runs(qint64 limit = -1) const;
    std::optional<HistoryRun> run(qint64 id) const;
    QList<HistoryLabel> labels(qint64 run) const;
    // What a resume of the run prints, in order: each label of the run that did not print
    // (failed, cancelled, unknown), the copies of a row that were never made, and the spans of
    // rows of its range that it never reached. As many items as the run has labels, and one more
    // span for each.
    QList<ResumeItem> toResume(qint64 run) const;
    // The last run's id, 0 when there is none.
    qint64 lastRun() const;
    // The last label printed of each barcode value, by barcode.
    QHash<QString, LabelValues> lastPrinted() const;
    qint64 labelCount() const;

    // For tests and benchmarks: the cap in labels.
    void setCap(qint64 labels) { cap_ = labels; }

  private:
    Result exec(const char* sql) const;
    Result failure(const QString& what) const;
    void endCrashed();
    void prune(qint64 keptRun);

    sqlite3* db_ = nullptr;
    QString path_;
    QString setAside_;
    qint64 cap_ = kHistoryLabelCap;
};

// The labels a resume of the run prints, in order: the labels made already from their values,
// the rows never reached read from the run's workbook (up to its end) and made with the label
// content; rows of those that have a problem of the content are left out and told in skipped. At
// most kResumeLabelCap labels.
Result labelsToResume(const History& history, qint64 run, const LabelContent& content,
                      QList<StoredLabel>& labels, QList<RowProblem>& skipped);

// The name a run's end is stored under.
QString runEndKey(RunEnd end);

// Records a run into the history: handed to a run through its context by the form or the command
// that starts it, with what it knows of the run (workbook, sheet, query).
class HistoryRecorder final : public RunRecorder {
  public:
    HistoryRecorder(History& history, HistoryRun run) : history_(history), run_(std::move(run)) {}
    qint64 runId() const { return id_; }
    // The first failure to write the history, empty when there was none.
    const QString& problem() const { return problem_; }

    void started(const QString& printer, const QString& paper) override;
    void range(qint64 first, qint64 last) override;
    void rowCopies(qint64 row, int copies) override;
    void handedOver(qint64 row, const LabelJob& data, const QString& job) override;
    void discarded(qint64 row, const LabelJob& data, const QString& job) override;
    void notReached(const QList<StoredLabel>& labels) override;
    void printed(const QString& job) override;
    void notPrinted(const QString& job, bool failed, const QString& reason) override;
    void ended(const RunOutcome& outcome) override;

  private:
    void note(const Result& r);
    History& history_;
    HistoryRun run_;
    qint64 id_ = 0;
    qint64 copiesRow_ = 0;  // the row whose copies are known, and their number
    int copies_ = 0;
    QString problem_;
};

}  // namespace pellix::printing
