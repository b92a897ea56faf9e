#pragma once

// The print runs: the continuous run prints one label for every record of the worksheet from the
// first one; the partial run walks the records from the current one and prints those whose row
// number lies in the range the user typed. Both are shared by the print job forms and the
// command-line tool, which differ only in the RunHost they hand over.

#include "platform/Barcode.h"
#include "platform/MessageBoxes.h"
#include "platform/Result.h"
#include "printing/Module1.h"

#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pellix::datasource {
class RecordSource;
class WorkbookCache;
}  // namespace pellix::datasource
namespace pellix::platform {
class ApplicationPrinter;
class PrinterSystem;
}  // namespace pellix::platform

namespace pellix::datasource {
struct Record;
}

namespace pellix::printing {

struct RowProblem;
struct SheetChoice;

class PrinterSurface;
struct RunContext;
struct LabelContent;

// Labels one run may print: a job form starts every opening with this allowance.
inline constexpr qint64 kLabelAllowance = 300;

// Status captions of a run.
inline const QString kStatusPrinting = QStringLiteral("※ただ今印刷処理中!!");
inline const QString kStatusSpooling = QStringLiteral("※ただ今印刷スプール中!!");
inline const QString kStatusDone = QStringLiteral("※印刷処理終了!!");
inline const QString kStatusCancelled = QStringLiteral("※印刷を中止しました!!");
inline const QString kStatusLimit = QStringLiteral("※印刷枚数の上限に達しました!!");
inline const QString kStatusFailed = QStringLiteral("※印刷エラーで中断しました!!");

// Messages of a run.
inline const QString kEndPrompt = QStringLiteral("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。");
inline const QString kEndTitle = QStringLiteral("処理終了");
inline const QString kBadBoundsPrompt = QStringLiteral("行数が無効です");
inline const QString kBadBoundsTitle = QStringLiteral("ERROR");
inline QString reversedBoundsPrompt(qint64 first, qint64 last) {
    return QStringLiteral(
               "開始行 (%1) が終了行 (%2) より後になっています。\n"
               "印刷する行を小さい番号から順に指定してください。")
        .arg(first)
        .arg(last);
}
inline const QString kLimitTitle = QStringLiteral("印刷枚数の上限");
inline const QString kCancelTitle = QStringLiteral("印刷の中止");
inline const QString kFailureTitle = QStringLiteral("印刷エラー");
// The question before a run whose rows have faults, with the number of such rows.
QString faultyRowsPrompt(qint64 rows);
inline const QString kFaultyRowsTitle = QStringLiteral("印刷前の確認");
// A run that cannot start: its prompt with the cause, under kFailureTitle.
QString startFailurePrompt(const QString& cause);

// The partial run's source that cannot be opened: the title, and the prompt for a path that
// cannot be used (ErrorKind::PathUnusable; any other failure shows its own message).
inline const QString kPartialLoadTitle =
    QStringLiteral("設定エラー。データベースに接続できません。");
inline const QString kPartialPathPrompt = QStringLiteral(
    "ﾃﾞｰﾀﾍﾞｰｽまたは読み取りﾌｧｲﾙのﾊﾟｽが無効です。ﾃﾞｰﾀﾍﾞｰｽ設定またはﾌｧｲﾙの存在を確認してください。");

// The label of a record: its fields (an empty cell an empty text), its barcode made of the
// barcode value with the print values; a value that gives no barcode leaves the picture empty.
// It is laid out (laidOut) before it prints.
LabelJob recordLabel(const datasource::Record& record);

// The face and size of the labels' texts until the renderer sets their sizes.
QFont labelBaseFont();

// The two titles of the output layout.
struct LabelTitles {
    QString title1;  // printed in the header
    QString title2;  // printed in the label block
};

// Where a run takes its labels' titles from, as they are when each label starts: the output
// layout dialog's boxes in the windows (an edited title prints before it is saved), the output
// settings file for pellix-print. Fails when the titles cannot be had; the label is not printed.
class TitlesSource {
  public:
    virtual ~TitlesSource() = default;
    virtual Result titles(LabelTitles& titles) = 0;
};

// Titles fixed for a whole run.
class FixedTitles final : public TitlesSource {
  public:
    explicit FixedTitles(LabelTitles titles) : titles_(std::move(titles)) {}
    Result titles(LabelTitles& titles) override {
        titles = titles_;
        return Result::success();
    }

  private:
    LabelTitles titles_;
};

// What every label of a run prints besides its record: the titles, the print position sizes as
// stored (origin X and Y in millimetres, size adjustment in points) and the base font.
struct LabelLayout {
    TitlesSource& titles;
    std::array<QString, 3> positions;
    QFont baseFont = labelBaseFont();
};

// The record's label laid out with the titles, the print position sizes and the base font.
LabelJob laidOut(LabelJob label, const LabelTitles& titles, const std::array<QString, 3>& positions,
                 const QFont& baseFont);

// Prints the label of the record at a row number: laid out with the layout, with the job title
// "Pellix <row> <barcode>". The one way a label of a run is printed, from the windows and from
// pellix-print alike.
LabelOutcome printLabel(qint64 row, const LabelJob& label, const LabelLayout& layout,
                        RunControl& control, PrinterSurface& surface);

// A row bound as typed: a whole number, blanks around it allowed, full-width digits and blanks
// as an input method types them too; nullopt for anything else, the empty text included.
std::optional<qint64> rowBound(const QString& text);

// How a run ended.
enum class RunEnd {
    NotConfirmed,    // the printer dialog was not confirmed: nothing happened
    Declined,        // rows with faults were found and the user chose not to print: nothing printed
    Exhausted,       // every record was walked; the end message was shown
    AllowanceUsed,   // the label allowance was used up; the user was told
    Cancelled,       // the cancel button of the progress window
    Stopped,         // the host asked the run to stop (its form closes)
    BadBounds,       // a row bound is not a whole number; the user was told
    ReversedBounds,  // the first row bound lies after the last; the user was told
    Failed,          // a failure stopped the run; the user was told with the row and the cause
};

struct RunOutcome {
    RunEnd end = RunEnd::Exhausted;
    qint64 printed = 0;  // labels printed by this run
    qint64 row = 0;      // the row the run stopped at (a failure's row), 0 before the first
    Result failure;      // what stopped a failed run
};

// What a run asks of the form or the tool that runs it.
class RunHost {
  public:
    virtual ~RunHost() = default;
    // The printer choice at the start of a run whose output settings ask for one; true when a
    // printer was confirmed.
    virtual bool choosePrinter() = 0;
    // Applies the chosen printer again before a label of such a run (its paper, custom size and
    // colour included).
    virtual Result reapplyPrinter() = 0;
    // The connection setting read at the start of a run ("1": a printer is chosen per run).
    virtual void connection(const QString&) {}
    // The status line.
    virtual void status(const QString& caption) = 0;
    // The count-down of labels still allowed changed.
    virtual void countdown(qint64 value) = 0;
    // The paper setting read at the start of a continuous run.
    virtual void paper(const QString&) {}
    // The run stands on the record of this row number (1 for the first record it walks).
    virtual void walked(qint64) {}
    // Called for every record walked: a host with windows lets them answer now and then (the
    // cancel button, menus, repaints) while the run walks rows it does not print.
    virtual void walking() {}
    // The label of the record the run stands on, barcode made, before any test of it.
    virtual void filled(const LabelJob&) {}
    // The label of the record last filled is about to print.
    virtual void printing() {}
    // A label of this row was handed to the printer (not cancelled).
    virtual void printed(qint64, const LabelJob&) {}
    // Labels printed so far of the labels the run prints (0: not known).
    virtual void progress(qint64 /*printed*/, qint64 /*total*/) {}
    // The run waits for the printer's queue, where this many of its labels are not yet printed.
    virtual void waitingForQueue(qint64 /*labels*/) {}
    // The cancel was pressed while labels wait in the printer's queue: true withdraws them.
    virtual bool withdrawWaiting(qint64 /*labels*/) { return false; }
    // A message box.
    virtual void message(const QString& prompt, const QString& title,
                         platform::MessageBoxes::Icon icon) = 0;
    // Whether the rows the run will print are checked before the first label; when they are and
    // some would print a wrong label or stop the run, printFaultyRows asks whether to print
    // (true: print them all).
    virtual bool checksRows() const { return false; }
    // The problems the check before a continuous run found, before it asks.
    virtual void rowsChecked(const QList<RowProblem>&) {}
    virtual bool printFaultyRows(qint64 /*rows*/) { return true; }
    // The number of rows from..to (row 1: where the partial run starts) that would print a wrong
    // label or stop the run, for a host that checks rows and holds them.
    virtual qint64 faultyRowsOfRange(const RunContext&, qint64 /*from*/, qint64 /*to*/) {
        return 0;
    }
    // True when the run is to stop after the current label (its form is closing).
    virtual bool stopRequested() const { return false; }
};

// A label to print again: its row and the label data it was made of.
struct StoredLabel {
    qint64 row = 0;
    LabelJob data;
};

// What a run tells the print history, beside what it tells its host: each call is made before
// the host hears of the same label, so what the host reports is already recorded.
class RunRecorder {
  public:
    virtual ~RunRecorder() = default;
    // The run starts on this printer and paper (empty: the kept paper), to print the rows
    // first..last (0: not known).
    virtual void started(const QString& /*printer*/, const QString& /*paper*/) {}
    virtual void range(qint64 /*first*/, qint64 /*last*/) {}
    // The labels that follow, up to the next call, are the copies of that row's label: that many.
    virtual void rowCopies(qint64 /*row*/, int /*copies*/) {}
    // A label was handed to the printer under its job title, or a cancel discarded it.
    virtual void handedOver(qint64 /*row*/, const LabelJob&, const QString& /*job*/) {}
    virtual void discarded(qint64 /*row*/, const LabelJob&, const QString& /*job*/) {}
    // A run of labels made already stops before these: they were never handed over.
    virtual void notReached(const QList<StoredLabel>& /*labels*/) {}
    // The label of that job title reached the printer and counts as printed.
    virtual void printed(const QString& /*job*/) {}
    // The label of that job title did not print after all: withdrawn or lost (cancelled), or
    // given up by the printer with its reason (failed).
    virtual void notPrinted(const QString& /*job*/, bool /*failed*/, const QString& /*reason*/) {}
    // The run ended so.
    virtual void ended(const RunOutcome&) {}
};

// What a run works with: the printers, whose application printer takes the stored paper of a run
// on the usual printer and whose document sink the run asks at the end to finish every document
// handed over, the surface its labels are drawn on, the run control with the cancel, and the
// layout of its labels.
struct RunContext {
    platform::PrinterSystem& printers;
    PrinterSurface& surface;
    RunControl& control;
    // The settings folder whose output settings file the run reads.
    QString settingsFolder;
    LabelLayout layout;
    // Where the continuous run finds the workbook its form read; none reads it anew.
    datasource::WorkbookCache* workbooks = nullptr;
    // The print history, when it is kept.
    RunRecorder* recorder = nullptr;
    // The label sheet the labels are laid on, several to a document, from its start position; the
    // run hands back the next free position in it. None: one label a document.
    SheetChoice* sheet = nullptr;
    // The label content of the run (copies per row, taxed prices); none: as kept in the settings
    // folder (see LabelContent.h).
    const LabelContent* content = nullptr;
};

// Sets the paper that the stored paper code names on the application printer, for a run on the
// usual printer, over the settings kept with the printer (its own defaults when none are kept).
// No code ("_", empty, "999" or any text that is no number) takes the paper kept with the
// printer; code 256 takes the user-defined size kept with it. A code the printer does not
// accept, or 256 on a printer whose kept paper is no user-defined size, fails with a message that
// names the printer and the code.
Result applyStoredPaper(platform::ApplicationPrinter& printer, const QString& yoshi);
// Sets the application printer as a run on the usual printer will, with the stored paper of the
// output settings in the folder, so that a preview and a check show the page the run prints on.
// Nothing changes when the printer is chosen per run, and nothing is reported: the run reports a
// paper it cannot use.
void applyRunPaper(platform::ApplicationPrinter& printer, const QString& settingsFolder);

// The continuous run over the workbook at path with the query text. allowance is the form's
// label allowance, decreased by every label and kept between runs.
RunOutcome runContinuous(RunHost& host, RunContext& context, const QString& path,
                         const QString& queryText, qint64& allowance);

// The partial run over the open source from its current record on, printing the rows from
// first to last (as typed); at most kLabelAllowance labels. The run ends after the range's last
// row, as at the end of the records. The source is closed when the run
// stops early (allowance, cancel, stop, failure) and left open at its current record when a
// bound is not a whole number or the bounds are reversed.
RunOutcome runPartial(RunHost& host, RunContext& context, datasource::RecordSource& source,
                      const QString& first, const QString& last);

// The run over labels already made (a resume or a reprint from the print history): each label in
// order, as the continuous run prints a record's label, with its count-down, cancel and end;
// at most kLabelAllowance labels.
RunOutcome runLabels(RunHost& host, RunContext& context, const QList<StoredLabel>& labels);

}  // namespace pellix::printing
