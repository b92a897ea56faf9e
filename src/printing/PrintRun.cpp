#include "printing/PrintRun.h"

#include "datasource/RecordSource.h"
#include "platform/Fonts.h"
#include "platform/PaperNames.h"
#include "platform/PrinterSystem.h"
#include "printer/OutputSettings.h"
#include "printing/LabelContent.h"
#include "printing/RowCheck.h"
#include "printing/SheetPlacement.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <deque>

namespace pellix::printing {

using Icon = platform::MessageBoxes::Icon;

QFont labelBaseFont() {
    return platform::namedFont(platform::kPGothic, 9);
}

LabelJob recordLabel(const datasource::Record& record) {
    LabelJob label;
    label.value = record.barcode().value_or(QString());
    label.itemName = record.itemName().value_or(QString());
    label.name = record.name().value_or(QString());
    label.price = record.price().value_or(QString());
    const QString& value = label.value;
    // The barcode text is single-byte; a value that is not digits gives no barcode, and then
    // the label prints none rather than an earlier record's.
    platform::PictureSlot slot;
    // A value longer than any symbol the label carries is not handed to the barcode layer at all.
    // The print values: modules of 5 pixels, bars 25 pixels high, quiet zones kept.
    if (value.size() <= platform::kLongestBarcodeValue)
        (void)platform::BarcodeCopy((QStringLiteral("JAN-") + value).toLatin1(), 5, 25, 1, slot);
    label.picture = slot.picture;
    return label;
}

LabelJob laidOut(LabelJob label, const LabelTitles& titles, const std::array<QString, 3>& positions,
                 const QFont& baseFont) {
    label.title1 = titles.title1;
    label.title2 = titles.title2;
    label.originX = positions[0];
    label.originY = positions[1];
    label.sizeAdjustment = positions[2];
    label.baseFont = baseFont;
    return label;
}

QString jobTitle(qint64 row, const LabelJob& label) {
    return QStringLiteral("Pellix %1 %2").arg(row).arg(label.value);
}

LabelOutcome printLabel(qint64 row, const LabelJob& label, const LabelLayout& layout,
                        RunControl& control, PrinterSurface& surface) {
    LabelTitles titles;
    if (Result r = layout.titles.titles(titles); !r) return LabelOutcome::failed(r);
    LabelJob job = laidOut(label, titles, layout.positions, layout.baseFont);
    job.jobTitle = jobTitle(row, label);
    return Module1::print_label(job, control, surface);
}

QString startFailurePrompt(const QString& cause) {
    return QStringLiteral("印刷を開始できませんでした。\n\n原因: %1").arg(cause);
}

QString faultyRowsPrompt(qint64 rows) {
    return QStringLiteral(
               "%1 行に問題があります。バーコードのないラベルや重なった文字のラベルになるか、"
               "その行で印刷が止まります。\n\nこのまま印刷しますか？")
        .arg(rows);
}

std::optional<qint64> rowBound(const QString& text) {
    bool ok = false;
    // What an input method types: full-width digits and blanks become their plain forms.
    const qint64 v = text.normalized(QString::NormalizationForm_KC).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

namespace {

// The name of a paper code as the print set-up window lists it; empty for a code that names no
// page.
QString paperName(int code) {
    const QPageSize::PageSizeId id = QPageSize::id(code);
    if (code != platform::kUserDefinedPaper && id == QPageSize::Custom) return QString();
    return platform::paperName(QPageSize(id));
}

}  // namespace

Result applyStoredPaper(platform::ApplicationPrinter& printer, const QString& yoshi) {
    // Every run starts from the settings kept with the printer, whatever an earlier run set.
    printer.restoreKeptSettings();
    bool number = false;
    const int code = yoshi.trimmed().toInt(&number);
    if (!number || yoshi.trimmed() == printer::kNoFixedPaper) return Result::success();
    bool applied = false;
    if (code == platform::kUserDefinedPaper)
        applied = printer.get(platform::PrinterProperty::PaperSize) == code;
    else
        applied = printer.set(platform::PrinterProperty::PaperSize, code);
    if (applied) return Result::success();
    const QString name = paperName(code);
    const QString paper =
        name.isEmpty() ? QString::number(code) : QStringLiteral("%1 (%2)").arg(code).arg(name);
    QString message = QStringLiteral(
                          "用紙設定の用紙コード %1 をこのプリンターでは使えません。\n"
                          "プリンター: %2")
                          .arg(paper, printer.deviceName().value_or(QString()));
    if (code == platform::kUserDefinedPaper)
        message += QStringLiteral("\nユーザー定義サイズがプリンターに設定されていません。");
    message += QStringLiteral("\n「プリンター設定」で用紙を選び直してください。");
    return Result::failure(ErrorKind::PaperRefused, message);
}

void applyRunPaper(platform::ApplicationPrinter& printer, const QString& settingsFolder) {
    printer::OutputSettings settings;
    if (!printer::readOutputSettings(settingsFolder, settings) || settings.printerChosenPerRun())
        return;
    (void)applyStoredPaper(printer, settings.yoshi);
}

namespace {

// One run: what both runs share, step by step.
class Run {
  public:
    Run(RunHost& host, RunContext& context) : host_(host), c_(context), control_(context.control) {}
    ~Run() {
        if (c_.recorder) c_.recorder->ended(outcome_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The count-down starts at the allowance; the cancel of an earlier run is forgotten.
    void start(qint64 allowance) {
        cancelled_ = false;
        control_.print_cancel = 0;
        control_.resume.reset();
        allowance_ = allowance;
        setCountdown(allowance);
    }

    // The start every run shares: the count-down, the settings, the printer choice and the
    // first status caption; false when the run ends here.
    bool begin(qint64 allowance, printer::OutputSettings& settings) {
        start(allowance);
        if (!readSettings(settings) || !readContent() || !choosePrinter()) return false;
        if (c_.recorder)
            c_.recorder->started(c_.printers.deviceName().value_or(QString()),
                                 perRun_ ? QString() : settings.yoshi);
        host_.status(kStatusPrinting);
        return true;
    }

    void setCountdown(qint64 value) {
        countdown_ = value;
        host_.countdown(value);
    }

    // Reads the connection setting; true when a printer is chosen per run. A settings file that
    // cannot be read fails the run.
    bool readSettings(printer::OutputSettings& settings) {
        if (Result r = printer::readOutputSettings(c_.settingsFolder, settings); !r) {
            fail(0, r);
            return false;
        }
        host_.connection(settings.printer);
        perRun_ = settings.printerChosenPerRun();
        // On the usual printer every label prints on the stored paper; a paper the printer
        // cannot take stops the run before its first label.
        if (!perRun_) {
            if (Result r = c_.printers.chosenPrinterReady(); !r) {
                fail(0, r);
                return false;
            }
            if (Result r = applyStoredPaper(c_.printers, settings.yoshi); !r) {
                fail(0, r);
                return false;
            }
        }
        return true;
    }

    // The label content of the run: the context's, or the one kept in the settings folder.
    bool readContent() {
        if (c_.content) {
            content_ = *c_.content;
            return true;
        }
        if (Result r = readLabelContent(c_.settingsFolder, content_); !r) return fail(0, r);
        return true;
    }

    // Binds the label content to the source's columns; false (reported) when one is missing.
    bool bindContent(const datasource::RecordSource& source) {
        if (Result r = columns_.bind(content_, source.columnNames()); !r) return fail(0, r);
        return true;
    }

    // The label of the source's current row (an empty cell an empty text, its barcode made)
    // with its copies, told to the host.
    RowLabel fillRow(qint64 row, const datasource::RecordSource& source) {
        RowLabel r = RowLabel::of(columns_, row, rowValues(source));
        host_.filled(r.label);
        return r;
    }

    // The printer choice of a run that asks for one; false when it was not confirmed.
    bool choosePrinter() {
        if (!perRun_) return true;
        if (host_.choosePrinter()) return true;
        outcome_.end = RunEnd::NotConfirmed;
        return false;
    }

    // Prints the label of a row; false when the run stops (a failure, which was reported).
    bool print(qint64 row, const LabelJob& data) {
        if (perRun_) {
            if (Result r = host_.reapplyPrinter(); !r) return fail(row, r);
        }
        host_.printing();
        const LabelOutcome label = printLabel(row, data, c_.layout, control_, c_.surface);
        // A press of the cancel button during the label ends the run after it: the count-down
        // stands at 1 and falls to 0 with this label.
        if (control_.print_cancel) {
            cancelled_ = true;
            setCountdown(1);
        }
        if (!label) return fail(row, label.failure);
        if (!label.printed() && discardedRow_ == 0) discardedRow_ = row;
        if (!label.printed() && c_.recorder) c_.recorder->discarded(row, data, jobTitle(row, data));
        // A label whose cancel arrived in time was discarded: it was not printed. One handed over
        // is reported once it has reached the printer (its file is written, its job accepted).
        if (label.printed()) {
            if (c_.recorder) c_.recorder->handedOver(row, data, jobTitle(row, data));
            waiting_.push_back({row, data, c_.printers.handedOver()});
            reportReached();
            titles_.insert(jobTitle(row, data), row);
        }
        return true;
    }

    // Reports the labels handed over that have reached the printer since, in order.
    void reportReached() {
        const std::uint64_t reached = c_.printers.reachedPrinter();
        while (!waiting_.empty() && waiting_.front().document <= reached) {
            ++outcome_.printed;
            lastPrinted_ = std::max(lastPrinted_, waiting_.front().row);
            if (c_.recorder)
                c_.recorder->printed(jobTitle(waiting_.front().row, waiting_.front().data));
            host_.printed(waiting_.front().row, waiting_.front().data);
            host_.progress(outcome_.printed, total_);
            waiting_.pop_front();
        }
    }

    // Waits until every label handed over has reached the printer or failed, and reports those
    // that reached it; answers the first failure among them.
    // While it waits for the printer's queue the host shows how many labels wait there, and a
    // cancel asks whether to withdraw them.
    Result settle() {
        platform::QueueWait watch;
        watch.waiting = [this](qint64 labels) { host_.waitingForQueue(labels); };
        watch.withdraw = [this](qint64 labels) {
            if (!control_.print_cancel) return false;
            control_.print_cancel = 0;
            if (!host_.withdrawWaiting(labels)) return false;
            cancelled_ = true;
            return true;
        };
        c_.printers.setQueueWait(std::move(watch));
        Result answer = c_.printers.flush();
        c_.printers.setQueueWait({});
        reportReached();
        return answer;
    }

    // The first row the run was to print that did not print, with the labels handed over that did
    // not print after all (lost among them): where a run that stopped early can start again.
    qint64 restartRow(qint64 lostFirst = 0) const {
        qint64 row = lastPrinted_ > 0 ? lastPrinted_ + 1 : firstRow_;
        if (discardedRow_ > 0) row = std::min(row, discardedRow_);
        if (lostFirst > 0) row = std::min(row, lostFirst);
        return row;
    }

    // Keeps the rows left to print for the partial form, and says how to go on.
    QString resumeText(qint64 lostFirst = 0) {
        const qint64 row = restartRow(lostFirst);
        if (lastRow_ > 0 && row > lastRow_) {
            control_.resume.reset();
            return {};
        }
        control_.resume = RunControl::Resume{row, lastRow_ > 0 ? lastRow_ : row};
        return QStringLiteral("%1行目から再開できます。").arg(row);
    }

    // A cancel ends the run: how many labels printed and where to start again.
    void cancelledEnd() {
        if (Result r = settle(); !r) {
            fail(outcome_.row, r);
            return;
        }
        waiting_.clear();
        outcome_.end = RunEnd::Cancelled;
        if (lostLabels()) return;
        host_.status(kStatusCancelled);
        host_.message(QStringLiteral("印刷を中止しました。\n%1枚印刷しました。%2")
                          .arg(outcome_.printed)
                          .arg(resumeText()),
                      kCancelTitle, Icon::Information);
    }

    // A failure stops the run: the status line and a message that names the row and the cause.
    // The labels handed over before it are settled first, so that the message names the first
    // row whose label is lost, with its cause, and counts only the labels that came out.
    bool fail(qint64 row, Result failure) {
        if (Result earlier = settle(); !earlier) failure = earlier;
        if (!waiting_.empty()) {
            row = waiting_.front().row;
            waiting_.clear();
        }
        // Labels handed over before it that did not print after all are told in the same message.
        const NotPrinted lost = takeNotPrinted();
        outcome_.end = RunEnd::Failed;
        outcome_.row = row;
        outcome_.failure = failure;
        host_.status(kStatusFailed);
        QString prompt = startFailurePrompt(failure.message);
        if (row > 0) {
            QStringList summary = lost.summary;
            const QString resume = resumeText(lost.first > 0 ? std::min(lost.first, row) : row);
            if (!resume.isEmpty()) summary << resume;
            prompt = QStringLiteral(
                         "%1行目のラベルを印刷できませんでした。印刷を中断しました。\n%2\n\n"
                         "原因: %3")
                         .arg(row)
                         .arg(summary.join(u'\n'), failure.message);
            if (!lost.causes.isEmpty()) prompt += u'\n' + lost.causes;
        }
        host_.message(prompt, kFailureTitle, Icon::Critical);
        return false;
    }

    // The checks at the top of an iteration; true when the run stops here. The count-down ends
    // the run when the cancel button set it, or (countsEveryRow) when it is used up.
    bool stopsBefore(qint64 row, bool countdownEnds) {
        outcome_.row = row;
        // A cancel pressed during a label, or between labels while the run walks on, ends the run
        // at the next row.
        if (cancelled_ || control_.print_cancel) {
            cancelled_ = true;
            outcome_.end = RunEnd::Cancelled;
            return true;
        }
        if (host_.stopRequested()) {
            outcome_.end = RunEnd::Stopped;
            return true;
        }
        if (countdownEnds && countdown_ <= 0) {
            allowanceUsed();
            return true;
        }
        return false;
    }

    void allowanceUsed() {
        if (Result r = settle(); !r) {
            fail(outcome_.row, r);
            return;
        }
        if (lostLabels()) return;
        outcome_.end = RunEnd::AllowanceUsed;
        host_.status(kStatusLimit);
        // A run that started with less than the whole allowance used up what an earlier run
        // of the same form left: that is what it names, beside the limit.
        const QString prompt = allowance_ >= kLabelAllowance
                                   ? QStringLiteral(
                                         "1回の印刷で印刷できるラベルの上限 (%1枚) "
                                         "に達したため、印刷を終了しました。\n"
                                         "今回印刷したラベル: %2枚")
                                         .arg(kLabelAllowance)
                                         .arg(outcome_.printed)
                                   : QStringLiteral(
                                         "この画面で印刷できるラベルの残り (%1枚) "
                                         "を使い切ったため、印刷を終了しました。\n"
                                         "1回の印刷で印刷できるラベルの上限は%2枚です。"
                                         "画面を閉じて開き直すと%2枚に戻ります。\n"
                                         "今回印刷したラベル: %3枚")
                                         .arg(allowance_)
                                         .arg(kLabelAllowance)
                                         .arg(outcome_.printed);
        host_.message(prompt, kLimitTitle, Icon::Exclamation);
    }

    // The records are exhausted: every document handed over is finished first, so that a
    // failure of the last ones is reported as such rather than as the end.
    void exhausted(qint64 row) {
        if (cancelled_ || control_.print_cancel) {
            cancelled_ = true;
            outcome_.row = row;
            cancelledEnd();
            return;
        }
        if (Result r = settle(); !r) {
            fail(row, r);
            return;
        }
        if (lostLabels()) return;
        outcome_.end = RunEnd::Exhausted;
        host_.status(kStatusDone);
        host_.message(
            content_.active()
                ? kEndPrompt + u'\n' + contentEndText(printedRows_, outcome_.printed, skippedRows_)
                : kEndPrompt,
            kEndTitle, Icon::Information);
    }

    // A run that stops early finishes the documents it handed over too; a failure among them
    // is reported.
    void stopped() {
        if (outcome_.end == RunEnd::Cancelled) {
            cancelledEnd();
            return;
        }
        if (Result r = settle(); !r && outcome_.end != RunEnd::Failed) fail(outcome_.row, r);
        waiting_.clear();
        (void)lostLabels();
    }

    // The labels handed over that did not print after all (given up, still waiting in a queue,
    // withdrawn by a cancel, lost with their queue), taken from the printer and no longer counted:
    // how many, the first one's row, the lines of a message that counts what printed and each
    // kind of those (with the queues they wait in), and each one's row and reason.
    struct NotPrinted {
        qint64 count = 0;
        qint64 first = 0;
        QStringList summary;
        QString causes;
    };
    NotPrinted takeNotPrinted() {
        NotPrinted np;
        const QList<platform::LostDocument> lost = c_.printers.takeLostDocuments();
        using Fate = platform::LostDocument::Fate;
        QStringList lines;
        QHash<Fate, qint64> count;
        QStringList waitingQueues;
        for (const platform::LostDocument& d : lost) {
            const qint64 row = titles_.value(d.title, 0);
            if (c_.recorder) c_.recorder->notPrinted(d.title, d.fate == Fate::Failed, d.reason);
            if (row > 0 && (np.first == 0 || row < np.first)) np.first = row;
            lines << (row > 0 ? QStringLiteral("%1行目: %2").arg(row).arg(d.reason) : d.reason);
            ++count[d.fate];
            if (d.fate == Fate::Waiting && !waitingQueues.contains(d.queue))
                waitingQueues << d.queue;
        }
        np.count = lost.size();
        outcome_.printed = std::max<qint64>(0, outcome_.printed - np.count);
        np.summary << QStringLiteral("印刷したラベル: %1枚").arg(outcome_.printed);
        if (const qint64 n = count.value(Fate::Waiting))
            np.summary << QStringLiteral(
                              "プリンター %1 のキューで待っているラベル (まだ印刷されて"
                              "いません): %2枚")
                              .arg(waitingQueues.join(QStringLiteral("、")))
                              .arg(n);
        if (const qint64 n = count.value(Fate::Withdrawn))
            np.summary << QStringLiteral("取り消したラベル: %1枚").arg(n);
        if (const qint64 n = count.value(Fate::QueueGone))
            np.summary << QStringLiteral("キューと共に失われたラベル: %1枚").arg(n);
        if (const qint64 n = count.value(Fate::Failed))
            np.summary << QStringLiteral("プリンターで印刷されなかったラベル: %1枚").arg(n);
        np.causes = lines.join(u'\n');
        return np;
    }

    // Labels the printer took that did not print are not counted, and the operator is told how
    // many of each kind, each one's row and reason, and where to start again. True when there
    // were such.
    bool lostLabels() {
        NotPrinted lost = takeNotPrinted();
        if (lost.count == 0) return false;
        const QString resume = resumeText(lost.first);
        if (!resume.isEmpty()) lost.summary << resume;
        if (cancelled_) {
            outcome_.end = RunEnd::Cancelled;
            host_.status(kStatusCancelled);
            host_.message(QStringLiteral("印刷を中止しました。\n%1\n\n詳細:\n%2")
                              .arg(lost.summary.join(u'\n'), lost.causes),
                          kCancelTitle, Icon::Exclamation);
            return true;
        }
        if (outcome_.end != RunEnd::Failed) {
            outcome_.end = RunEnd::Failed;
            outcome_.row = lost.first;
            outcome_.failure = Result::failure(ErrorKind::DocumentFailed, lost.causes);
        }
        host_.status(kStatusFailed);
        host_.message(
            QStringLiteral("%1枚のラベルがプリンターで印刷されませんでした。\n%2\n\n原因:\n%3")
                .arg(lost.count)
                .arg(lost.summary.join(u'\n'), lost.causes),
            kFailureTitle, Icon::Critical);
        return true;
    }

    void countDown() { setCountdown(countdown_ - 1); }

    // What a run does after a record: go on to the next one, stop (the source is closed), stop
    // and leave the source open at this record, or end as when the records are exhausted (a
    // range whose last row is done).
    enum class Step { Next, Stop, Leave, Done };

    // The run stops between two copies of a row's label: the row is where it starts again.
    Step cutShort(qint64 row) {
        if (discardedRow_ == 0 || row < discardedRow_) discardedRow_ = row;
        return Step::Stop;
    }

    // Walks the records from the source's current one, row 1 first: the checks at the top of
    // each iteration, then each(row, record), then the next record. A source that ends gives
    // the run its normal end.
    template <class Each>
    void walk(datasource::RecordSource& source, bool countdownEnds, Each each) {
        for (qint64 row = 1;; ++row) {
            if (source.atEnd()) {
                source.close();
                exhausted(row);
                return;
            }
            host_.walked(row);
            host_.walking();
            if (stopsBefore(row, countdownEnds)) break;
            const Step step = each(row, source.record());
            if (step == Step::Leave) return;
            if (step == Step::Stop) break;
            if (step == Step::Done) {
                source.close();
                exhausted(row);
                return;
            }
            if (Result r = source.moveNext(); !r) {
                fail(row + 1, r);
                break;
            }
        }
        source.close();
        stopped();
    }

    RunHost& host_;
    RunContext& c_;
    RunControl& control_;
    RunOutcome outcome_;
    // Labels handed over that have not yet reached the printer, oldest first, each with the
    // number of its document.
    struct Waiting {
        qint64 row = 0;
        LabelJob data;
        std::uint64_t document = 0;
    };
    std::deque<Waiting> waiting_;
    // The job title of every label the run printed, with its row.
    QHash<QString, qint64> titles_;
    qint64 allowance_ = 0;
    // The count-down of labels still allowed, and whether the cancel button was pressed.
    qint64 countdown_ = 0;
    bool cancelled_ = false;
    // Labels the run is to print (0: not known), its first and last row (0: not known), the last
    // row printed and the first row whose label a cancel discarded.
    qint64 total_ = 0;
    qint64 firstRow_ = 1;
    qint64 lastRow_ = 0;
    qint64 lastPrinted_ = 0;
    qint64 discardedRow_ = 0;
    bool perRun_ = false;
    // The label content, bound to the source's columns; rows that printed labels, rows left out
    // for a problem of their content.
    LabelContent content_;
    ContentColumns columns_;
    qint64 printedRows_ = 0;
    qint64 skippedRows_ = 0;
};

}  // namespace

RunOutcome runContinuous(RunHost& host, RunContext& handed, const QString& path,
                         const QString& queryText, qint64& allowance) {
    // On a label sheet the labels go to its cells.
    SheetRun sheeted(handed);
    RunContext& context = sheeted.context();
    Run run(host, context);
    printer::OutputSettings settings;
    if (!run.begin(allowance, settings)) return run.outcome_;
    host.paper(settings.yoshi);
    host.status(kStatusSpooling);

    datasource::RecordSource source;
    datasource::RecordSource::Options options;
    options.workbooks = context.workbooks;
    if (Result r = source.open(path, queryText, options); !r) {
        run.fail(0, r);
        return run.outcome_;
    }
    if (!run.bindContent(source)) return run.outcome_;
    // The rows the allowance lets the run print are checked on a source of their own.
    if (host.checksRows()) {
        datasource::RecordSource checked;
        LabelTitles titles;
        QList<RowProblem> problems;
        Result r = checked.open(path, queryText);
        if (r) r = context.layout.titles.titles(titles);
        if (r)
            r = checkRows(checked, run.content_, titles, context.layout.positions,
                          context.layout.baseFont, context.surface, std::nullopt, allowance,
                          problems);
        if (!r) {
            run.fail(0, r);
            return run.outcome_;
        }
        host.rowsChecked(problems);
        if (const qint64 rows = faultyRows(problems); rows > 0 && !host.printFaultyRows(rows)) {
            run.outcome_.end = RunEnd::Declined;
            host.status(kStatusCancelled);
            return run.outcome_;
        }
        // The labels this run prints: the rows the allowance reaches, counted on the checked
        // source.
        // The rows they are on, the last of which is the run's last row.
        qint64 rows = 0;
        run.lastRow_ = 0;
        if (checked.rewind())
            for (qint64 row = 1; rows < allowance && !checked.atEnd(); ++row) {
                const RowLabel r = RowLabel::of(run.columns_, row, rowValues(checked));
                rows += r.skipped() ? 0 : std::min<qint64>(r.copies, allowance - rows);
                run.lastRow_ = row;
                if (!checked.moveNext()) break;
            }
        run.total_ = rows;
    } else {
        run.total_ = std::max<qint64>(allowance, 0);
        run.lastRow_ = run.total_;
    }
    if (context.recorder) context.recorder->range(1, run.lastRow_);
    host.progress(0, run.total_);
    using Step = Run::Step;
    run.walk(source, true, [&](qint64 row, const datasource::Record&) {
        const RowLabel label = run.fillRow(row, source);
        // A row with a problem of its label content prints none.
        if (label.skipped()) {
            ++run.skippedRows_;
            return Step::Next;
        }
        if (context.recorder) context.recorder->rowCopies(row, label.copies);
        // Each copy of the row's label is one label of the allowance.
        for (int copy = 0; copy < label.copies; ++copy) {
            if (copy > 0 && run.stopsBefore(row, true)) return run.cutShort(row);
            // The allowance falls before the label prints, so that a cancelled label counts too.
            if (--allowance < 0) {
                allowance = 0;
                run.allowanceUsed();
                return Step::Stop;
            }
            if (!run.print(row, label.label)) return Step::Stop;
            run.countDown();
        }
        if (label.copies > 0) ++run.printedRows_;
        return Step::Next;
    });
    return run.outcome_;
}

RunOutcome runPartial(RunHost& host, RunContext& handed, datasource::RecordSource& source,
                      const QString& first, const QString& last) {
    // On a label sheet the labels go to its cells.
    SheetRun sheeted(handed);
    RunContext& context = sheeted.context();
    Run run(host, context);
    printer::OutputSettings settings;
    if (!run.begin(kLabelAllowance, settings)) return run.outcome_;
    source.restartTimeLimit();  // the walk's time limit starts after the printer choice
    if (!run.bindContent(source)) {
        source.close();
        return run.outcome_;
    }

    // The rows of the range are checked before the first label.
    const std::optional<qint64> from = rowBound(first);
    const std::optional<qint64> to = rowBound(last);
    if (host.checksRows() && from && to && *from <= *to) {
        if (const qint64 rows = host.faultyRowsOfRange(context, *from, *to);
            rows > 0 && !host.printFaultyRows(rows)) {
            run.outcome_.end = RunEnd::Declined;
            host.status(kStatusCancelled);
            return run.outcome_;
        }
    }

    if (from && to && *from <= *to) {
        run.firstRow_ = std::max<qint64>(*from, 1);
        run.lastRow_ = *to;
        run.total_ = std::clamp<qint64>(*to - run.firstRow_ + 1, 0, kLabelAllowance);
        // With copies per row the labels are counted on a first pass over the range: each row's
        // copies, none of a row left out, up to the allowance. When the pass fails the total is
        // not known (0) and the walk tells the failure.
        if (!run.content_.copiesColumn.isEmpty()) {
            qint64 labels = 0;
            bool counted = true;
            for (qint64 row = 1; row <= *to && labels < kLabelAllowance && !source.atEnd(); ++row) {
                if (row >= run.firstRow_) {
                    const RowLabel r = RowLabel::of(run.columns_, row, rowValues(source));
                    labels +=
                        r.skipped() ? 0 : std::min<qint64>(r.copies, kLabelAllowance - labels);
                }
                if (!source.moveNext()) {
                    counted = false;
                    break;
                }
            }
            if (Result r = source.rewind(); !r) {
                source.close();
                run.fail(run.firstRow_, r);
                return run.outcome_;
            }
            run.total_ = counted ? labels : 0;
        }
        if (context.recorder) context.recorder->range(run.firstRow_, run.lastRow_);
        host.progress(0, run.total_);
    }
    // Rows outside the range are walked without counting down, so a range far down the sheet is
    // reached; only the labels printed count.
    using Step = Run::Step;
    run.walk(source, false, [&](qint64 row, const datasource::Record&) {
        const RowLabel label = run.fillRow(row, source);
        const std::optional<qint64> from = rowBound(first);
        const std::optional<qint64> to = rowBound(last);
        if (!from || !to) {
            run.outcome_.end = RunEnd::BadBounds;
            host.message(kBadBoundsPrompt, kBadBoundsTitle, Icon::Exclamation);
            return Step::Leave;
        }
        // A range that runs backwards would walk every row and print none.
        if (*from > *to) {
            run.outcome_.end = RunEnd::ReversedBounds;
            host.message(reversedBoundsPrompt(*from, *to), kBadBoundsTitle, Icon::Exclamation);
            return Step::Leave;
        }
        if (*from <= row && *to >= row && label.skipped()) ++run.skippedRows_;
        if (*from <= row && *to >= row && !label.skipped()) {
            if (context.recorder) context.recorder->rowCopies(row, label.copies);
            // Each copy of the row's label is one label of the allowance.
            for (int copy = 0; copy < label.copies; ++copy) {
                if (copy > 0 && run.stopsBefore(row, false)) return run.cutShort(row);
                if (run.countdown_ <= 0) {
                    run.allowanceUsed();
                    return Step::Stop;
                }
                if (!run.print(row, label.label)) return Step::Stop;
                run.countDown();
            }
            if (label.copies > 0) ++run.printedRows_;
        }
        // The range is done after its last row: the rows after it are not walked.
        return row >= *to ? Step::Done : Step::Next;
    });
    return run.outcome_;
}

RunOutcome runLabels(RunHost& host, RunContext& handed, const QList<StoredLabel>& labels) {
    // On a label sheet the labels go to its cells.
    SheetRun sheeted(handed);
    RunContext& context = sheeted.context();
    Run run(host, context);
    printer::OutputSettings settings;
    if (!run.begin(kLabelAllowance, settings)) return run.outcome_;
    run.content_ = {};  // the labels were made already
    run.total_ = std::min<qint64>(labels.size(), kLabelAllowance);
    if (!labels.isEmpty()) run.firstRow_ = labels.first().row;
    if (context.recorder) context.recorder->range(0, 0);
    host.progress(0, run.total_);
    for (qsizetype k = 0; k < labels.size(); ++k) {
        const StoredLabel& label = labels[k];
        // The labels of one row that follow one another are its copies.
        if (context.recorder && (k == 0 || labels[k - 1].row != label.row)) {
            qsizetype copies = 1;
            while (k + copies < labels.size() && labels[k + copies].row == label.row) ++copies;
            context.recorder->rowCopies(label.row, int(std::min<qsizetype>(copies, INT_MAX)));
        }
        host.walked(label.row);
        host.walking();
        // The labels a run that stops does not reach are kept as not printed, so that its
        // resume prints them.
        const auto leftOut = [&] {
            if (context.recorder) context.recorder->notReached(labels.mid(k));
        };
        if (run.stopsBefore(label.row, true)) {
            leftOut();
            run.stopped();
            return run.outcome_;
        }
        host.filled(label.data);
        if (!run.print(label.row, label.data)) {
            leftOut();
            return run.outcome_;
        }
        run.countDown();
    }
    run.exhausted(labels.isEmpty() ? 0 : labels.last().row);
    return run.outcome_;
}

}  // namespace pellix::printing
