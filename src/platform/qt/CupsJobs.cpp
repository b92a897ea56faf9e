/*
 * Talks to the CUPS server over IPP, with each public call opening its own connection, which the
 * unique_ptr wrappers close on every return path. The queue queries ask for a few printer
 * attributes and turn them into sizes or a resolution. sendToCups first makes sure the queue is
 * not stopped, then creates the job, streams the document and closes it, and on a failure after
 * creation it cancels the job over a fresh connection. CupsJobFollower gathers job ids under a
 * mutex, and wait takes all of them at once and polls each job until it settles, its queue stops,
 * the operator withdraws or progress stalls past the bound. Jobs that did not print are returned
 * as LostDocument entries with Japanese reasons.
 */
#include "platform/qt/CupsJobs.h"

#include "platform/MessageText.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

namespace pellix::platform {

namespace {

// Milliseconds a connection may take to open.
constexpr int kConnectMs = 30000;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// Connects in blocking mode to the server and port that the client library is configured for, over
// any address family, giving up after kConnectMs. On failure it returns null, and sendToCups then
// reports errno in the system's words.
Http connectToServer() {
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             kConnectMs, nullptr));
}

QString lastError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// Why a request on the connection failed: a connection that broke (the server stopped or
// restarted) in the system's words in Japanese, otherwise CUPS's own reason.
QString requestError(http_t* http) {
    // A nonzero httpError is a socket failure given as an errno value. Zero, or no connection at
    // all, falls through to the text CUPS keeps for the last failed request.
    if (const int error = http ? httpError(http) : 0)
        return QStringLiteral("CUPSサーバー %1 との接続が切れました（%2）。")
            .arg(QString::fromLocal8Bit(cupsServer()), systemErrorText(error));
    return lastError();
}

// A queue's state reasons as an operator reads them: the usual keywords in Japanese, the others
// as CUPS gives them.
QString stateReasonsText(const QStringList& keywords) {
    // The keys are the keywords without their severity suffix, which the loop strips before the
    // lookup.
    static const QHash<QString, QString> known{
        {QStringLiteral("paused"), QStringLiteral("一時停止されています")},
        {QStringLiteral("offline"), QStringLiteral("オフラインです")},
        {QStringLiteral("media-empty"), QStringLiteral("用紙がありません")},
        {QStringLiteral("media-needed"), QStringLiteral("用紙がありません")},
        {QStringLiteral("media-jam"), QStringLiteral("用紙が詰まっています")},
        {QStringLiteral("cover-open"), QStringLiteral("カバーが開いています")},
        {QStringLiteral("door-open"), QStringLiteral("扉が開いています")},
        {QStringLiteral("marker-supply-empty"), QStringLiteral("インクまたはリボンがありません")},
        {QStringLiteral("toner-empty"), QStringLiteral("トナーがありません")},
        {QStringLiteral("connecting-to-device"), QStringLiteral("プリンター本体に接続しています")},
        {QStringLiteral("shutdown"), QStringLiteral("プリンター本体の電源が切れています")},
    };
    QStringList texts;
    // The keyword is taken by value so chop edits a copy. For example "media-empty-error" becomes
    // "media-empty" and maps to 用紙がありません. "media-needed-warning" yields the same text, so it is
    // listed only once. An unknown "foo-report" becomes "CUPS の状態: foo".
    for (QString keyword : keywords) {
        for (const char* suffix : {"-error", "-warning", "-report"})
            if (keyword.endsWith(QLatin1String(suffix))) keyword.chop(qsizetype(qstrlen(suffix)));
        if (keyword.isEmpty() || keyword == QLatin1String("none")) continue;
        const QString text = known.value(keyword, QStringLiteral("CUPS の状態: %1").arg(keyword));
        if (!texts.contains(text)) texts << text;
    }
    return texts.join(QStringLiteral("、"));
}

Result failed(const QString& message) {
    return Result::failure(ErrorKind::DocumentFailed, message);
}

Result cannotSend(const QString& queue, const QString& reason) {
    return failed(
        QStringLiteral("プリンタ %1 に印刷データを送れませんでした。%2").arg(queue, reason));
}

// The queue's attributes of the names; nullptr (the reason in cupsLastErrorString) when the
// server cannot be reached or does not know the queue.
Ipp printerAttributes(http_t* http, const QString& queue,
                      const std::initializer_list<const char*>& names) {
    // HTTP_URI_CODING_ALL percent-encodes the queue name into the /printers/ path, so names with
    // spaces or non-ASCII characters still form a valid URI.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(names.size()), nullptr, names.begin());
    // The request is freed by the call.
    Ipp response(cupsDoRequest(http, request, "/"));
    // IPP statuses above IPP_STATUS_OK_CONFLICTING are errors. The three successful statuses (ok,
    // ignored-or-substituted, conflicting) all count as an answer, and a failed response is freed
    // as the function returns.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return nullptr;
    return response;
}

// The texts of an attribute, every value.
QStringList textsOf(ipp_t* ipp, const char* name) {
    QStringList out;
    // IPP_TAG_ZERO matches any value tag. A missing attribute gives an empty list.
    ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    for (int i = 0; a && i < ippGetCount(a); ++i)
        out << QString::fromUtf8(ippGetString(a, i, nullptr));
    return out;
}

// The size a PWG media name stands for, in millimetres; nullopt for a name that gives none.
std::optional<QSizeF> sizeOfMedia(const QString& name) {
    // pwg_media_t holds its sizes in hundredths of a millimetre, so 21000 × 29700 becomes 210 ×
    // 297 mm. A name CUPS does not know gives null.
    const pwg_media_t* m = pwgMediaForPWG(name.toUtf8().constData());
    if (!m || m->width <= 0 || m->length <= 0) return std::nullopt;
    return QSizeF(m->width / 100.0, m->length / 100.0);
}

// Milliseconds between two looks at the jobs a run follows.
constexpr int kPollMs = 40;

}  // namespace

std::optional<CupsMedia> cupsQueueMedia(const QString& queue) {
    const Http http = connectToServer();
    if (!http) return std::nullopt;
    const Ipp attrs = printerAttributes(http.get(), queue, {"media-supported", "media-default"});
    if (!attrs) return std::nullopt;
    CupsMedia media;
    const QStringList defaults = textsOf(attrs.get(), "media-default");
    // value(0) gives an empty string when the queue states no default.
    media.defaultMedia = defaults.value(0);
    for (const QString& name : textsOf(attrs.get(), "media-supported")) {
        const std::optional<QSizeF> size = sizeOfMedia(name);
        if (!size) continue;
        // The custom_min_ and custom_max_ entries bound the custom page range and are not sizes
        // that can be chosen.
        if (name.startsWith(QLatin1String("custom_min_")))
            media.customMin = size;
        else if (name.startsWith(QLatin1String("custom_max_")))
            media.customMax = size;
        else
            media.sizes << CupsMediaSize{name, *size};
    }
    // A range needs both ends, so when only one is stated neither is reported.
    if (!media.customMin || !media.customMax) media.customMin = media.customMax = std::nullopt;
    return media;
}

std::optional<int> cupsQueueResolution(const QString& queue) {
    const Http http = connectToServer();
    if (!http) return std::nullopt;
    const Ipp attrs = printerAttributes(http.get(), queue, {"printer-resolution-default"});
    if (!attrs) return std::nullopt;
    ipp_attribute_t* a =
        ippFindAttribute(attrs.get(), "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!a) return std::nullopt;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(a, 0, &y, &units);
    // Only the horizontal resolution is used. Dots per centimetre are converted and rounded, so
    // 118 becomes 118 × 2.54 + 0.5 = 300.22, which truncates to 300 dpi.
    const int dpi = units == IPP_RES_PER_CM ? int(x * 2.54 + 0.5) : x;
    if (dpi <= 0) return std::nullopt;
    return dpi;
}

Result sendToCups(const QString& queue, const QString& title, const QStringList& options,
                  const QByteArray& pdf, int* jobId, const char* format) {
    const Http http = connectToServer();
    if (!http)
        return failed(
            QStringLiteral("プリンタ %1 に印刷データを送れませんでした。"
                           "CUPSサーバー %2 に接続できません。%3")
                .arg(queue, QString::fromLocal8Bit(cupsServer()), systemErrorText(errno)));
    // The UTF-8 name is kept in a variable because its constData is passed to every call below,
    // including those made by abandon.
    const QByteArray name = queue.toUtf8();

    // A stopped queue would take the job and keep it: the label would not print, and nobody
    // would be told.
    const Ipp state = printerAttributes(
        http.get(), queue, {"printer-state", "printer-state-message", "printer-state-reasons"});
    // A null answer means the server cannot be reached or does not know the queue. requestError
    // tells the two apart by whether the socket failed.
    if (!state) return cannotSend(queue, requestError(http.get()));
    if (ippGetInteger(ippFindAttribute(state.get(), "printer-state", IPP_TAG_ENUM), 0) ==
        IPP_PSTATE_STOPPED) {
        // The server's own state message is preferred. When it is empty, the state-reason keywords
        // are turned into readable text instead.
        QString reason = QString::fromUtf8(ippGetString(
            ippFindAttribute(state.get(), "printer-state-message", IPP_TAG_ZERO), 0, nullptr));
        if (reason.isEmpty())
            reason = stateReasonsText(textsOf(state.get(), "printer-state-reasons"));
        return failed(
            QStringLiteral("プリンタ %1 は停止しているため、印刷データを送れませんでした。%2")
                .arg(queue, reason));
    }

    int count = 0;
    cups_option_t* list = nullptr;
    // "media=A4" adds the option media with value A4. Entries with no '=' (such as "duplex") or an
    // empty name (such as "=x") are skipped. cupsAddOption returns the new count and may
    // reallocate the list.
    for (const QString& option : options) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        count = cupsAddOption(option.left(eq).toUtf8().constData(),
                              option.mid(eq + 1).toUtf8().constData(), count, &list);
    }
    const int job =
        cupsCreateJob(http.get(), name.constData(), title.toUtf8().constData(), count, list);
    cupsFreeOptions(count, list);
    // A job id of zero or less means the server refused to create the job, so there is nothing to
    // cancel.
    if (job <= 0) return cannotSend(queue, requestError(http.get()));

    // The reason is read before the cancel, because the cancel request would replace the last
    // error. If the cancel also fails, the message adds the job id so the operator can delete the
    // job by hand.
    const auto abandon = [&] {
        const QString reason = requestError(http.get());
        // The job is withdrawn, so that no empty job waits in the queue: on a connection of its
        // own, since the one of the document may be the one that broke.
        const Http again = connectToServer();
        if (again &&
            cupsCancelJob2(again.get(), name.constData(), job, 0) <= IPP_STATUS_OK_CONFLICTING)
            return cannotSend(queue, reason);
        return cannotSend(
            queue, QStringLiteral("%1\nジョブ %2 を取り消せませんでした。CUPSサーバーが動いてから、"
                                  "キューから削除してください。")
                       .arg(reason)
                       .arg(job));
    };
    // A document in the default format goes in as "label.pdf", one in a given format as "label".
    // The final argument marks it as the last document, so the job closes once it is finished.
    if (cupsStartDocument(http.get(), name.constData(), job, format ? "label" : "label.pdf",
                          format ? format : CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return abandon();
    // The whole buffer is written in a single call. Any status other than CONTINUE means the
    // server stopped taking data.
    if (cupsWriteRequestData(http.get(), pdf.constData(), std::size_t(pdf.size())) !=
        HTTP_STATUS_CONTINUE)
        return abandon();
    if (cupsFinishDocument(http.get(), name.constData()) > IPP_STATUS_OK_CONFLICTING)
        return abandon();
    // The caller's id is written only once the job has been fully handed over.
    if (jobId) *jobId = job;
    return Result::success();
}

void CupsJobFollower::add(const QString& queue, int job, const QString& title) {
    // add may run on any thread while the poll is going on, which is why jobs_ is guarded.
    const QMutexLocker lock(&mutex_);
    jobs_ << Job{queue, job, title};
}

QList<LostDocument> CupsJobFollower::wait(const std::function<void()>& service,
                                          std::chrono::milliseconds bound, const QueueWait& watch) {
    QList<Job> open;
    {
        const QMutexLocker lock(&mutex_);
        // Swapping empties jobs_, so jobs added during this wait belong to the next one, and the
        // lock is not held while polling.
        open.swap(jobs_);
    }
    QList<LostDocument> lost;
    if (open.isEmpty()) return lost;
    using Fate = LostDocument::Fate;
    const auto notPrinted = [&lost](const Job& job, Fate fate, const QString& reason) {
        lost << LostDocument{job.title, reason, fate, job.queue};
    };
    const Http http = connectToServer();
    // Without the server no job can be followed: none of them is known to have printed.
    if (!http) {
        for (const Job& job : std::as_const(open))
            notPrinted(job, Fate::Waiting,
                       QStringLiteral("CUPSサーバー %1 に接続できないため、プリンタ %2 のジョブ %3 "
                                      "が印刷されたか確かめられません。")
                           .arg(QString::fromLocal8Bit(cupsServer()), job.queue)
                           .arg(job.id));
        return lost;
    }
    // The timer restarts whenever a job settles, so the bound limits time without progress rather
    // than the total wait.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (!open.isEmpty()) {
        QStringList stoppedQueues;
        // i advances only when a job stays. removeAt shifts the next job into slot i.
        for (qsizetype i = 0; i < open.size();) {
            const Job& job = open[i];
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            char uri[HTTP_MAX_URI];
            httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                             "/jobs/%d", job.id);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
            static const char* const names[] = {"job-state", "job-state-reasons",
                                                "job-printer-state-message"};
            ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          int(std::size(names)), nullptr, names);
            const Ipp response(cupsDoRequest(http.get(), request, "/"));
            // printerAttributes also fails when the server cannot be reached, so a broken
            // connection reports the job as QueueGone. A job that is unknown while its queue
            // answers is dropped silently as printed.
            if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
                // A job the server no longer knows has left the queue: printed, unless its queue
                // went away with it.
                if (!printerAttributes(http.get(), job.queue, {"printer-state"}))
                    notPrinted(job, Fate::QueueGone,
                               QStringLiteral("プリンタ %1 が CUPS から削除され、ジョブ %2 "
                                              "は印刷されずに失われました。")
                                   .arg(job.queue)
                                   .arg(job.id));
                open.removeAt(i);
                continue;
            }
            const int state =
                ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
            if (state == IPP_JSTATE_HELD) {
                // A held job waits until someone releases it: no wait of ours ends that.
                notPrinted(job, Fate::Waiting,
                           QStringLiteral("プリンタ %1 のジョブ %2 は保留されています。")
                               .arg(job.queue)
                               .arg(job.id));
                open.removeAt(i);
                continue;
            }
            // Pending and processing jobs are still under way and stay for the next pass. Held
            // jobs were handled just above.
            if (state < IPP_JSTATE_STOPPED) {
                ++i;
                continue;
            }
            const QStringList reasons = textsOf(response.get(), "job-state-reasons");
            const bool withErrors =
                std::any_of(reasons.begin(), reasons.end(), [](const QString& r) {
                    // Examples are "job-completed-with-errors", "document-format-error" and
                    // "job-aborted-by-system".
                    return r.contains(QLatin1String("error")) ||
                           r == QLatin1String("job-aborted-by-system");
                });
            // Stopped, cancelled and aborted jobs, and completed jobs with an error reason, count
            // as failed. Only a clean completion leaves silently as printed.
            if (state != IPP_JSTATE_COMPLETED || withErrors) {
                QString reason = textsOf(response.get(), "job-printer-state-message").value(0);
                const QString keywords = reasons.join(QStringLiteral(", "));
                // A message "Out of paper" with the keyword "job-stopped" gives "Out of paper
                // (job-stopped)".
                reason =
                    reason.isEmpty() ? keywords : QStringLiteral("%1 (%2)").arg(reason, keywords);
                notPrinted(job, Fate::Failed,
                           QStringLiteral("プリンタ %1 の CUPS がジョブ %2 を印刷せずに終えました。"
                                          "CUPS の理由: %3")
                               .arg(job.queue)
                               .arg(job.id)
                               .arg(reason));
            }
            open.removeAt(i);
            // This is reached only by jobs whose state settled. The unknown-job and held branches
            // leave without restarting the timer.
            sinceProgress.restart();
        }
        if (open.isEmpty()) break;
        // Jobs of a stopped queue wait there until the operator starts it again.
        for (const Job& job : std::as_const(open)) {
            // Each queue is asked about at most once per pass, however many jobs it holds.
            if (stoppedQueues.contains(job.queue)) continue;
            const Ipp state = printerAttributes(http.get(), job.queue, {"printer-state"});
            // A queue that cannot be asked is not counted as stopped, so its jobs keep being
            // polled.
            if (state && ippGetInteger(ippFindAttribute(state.get(), "printer-state", IPP_TAG_ENUM),
                                       0) == IPP_PSTATE_STOPPED)
                stoppedQueues << job.queue;
        }
        open.removeIf([&](const Job& job) {
            if (!stoppedQueues.contains(job.queue)) return false;
            notPrinted(job, Fate::Waiting,
                       QStringLiteral("プリンタ %1 は停止しているため、ジョブ %2 "
                                      "はキューで待っています。")
                           .arg(job.queue)
                           .arg(job.id));
            return true;
        });
        if (open.isEmpty()) break;
        // Called on every pass that still has jobs open, after the jobs that settled or were
        // stopped have been removed.
        if (watch.waiting) watch.waiting(open.size());
        // Each remaining job is reported as Withdrawn whether or not its cancel succeeded, because
        // the cancel's status is ignored.
        if (watch.withdraw && watch.withdraw(open.size())) {
            // The operator's cancel: what has not printed yet is withdrawn.
            for (const Job& job : std::as_const(open)) {
                (void)cupsCancelJob2(http.get(), job.queue.toUtf8().constData(), job.id, 0);
                notPrinted(job, Fate::Withdrawn,
                           QStringLiteral("プリンタ %1 のジョブ %2 を取り消しました。")
                               .arg(job.queue)
                               .arg(job.id));
            }
            open.clear();
            break;
        }
        // The bound is in milliseconds and the message gives whole seconds, so a bound of 90000
        // shows as 90.
        if (sinceProgress.elapsed() > bound.count()) {
            for (const Job& job : std::as_const(open))
                notPrinted(job, Fate::Waiting,
                           QStringLiteral("プリンタ %1 のジョブ %2 は %3 秒待っても印刷されず、"
                                          "キューで待っています。")
                               .arg(job.queue)
                               .arg(job.id)
                               .arg(bound.count() / 1000));
            break;
        }
        QElapsedTimer pause;
        pause.start();
        // For about kPollMs the caller's service runs roughly every 5 ms, so its work keeps going
        // between polls.
        while (pause.elapsed() < kPollMs) {
            if (service) service();
            QThread::msleep(5);
        }
    }
    // The jobs are listed in the order they settled, not in the order they were added.
    return lost;
}

}  // namespace pellix::platform
