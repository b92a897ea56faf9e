#pragma once

#include "platform/PrinterSystem.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace pellix::platform {

// Print jobs on the queues of the CUPS server that the CUPS client library reaches (CUPS_SERVER,
// the client configuration, else the local server). Each call opens its own connection, so that
// any thread may make it.

// The resolution the queue states as its default (IPP printer-resolution-default), in dots per
// inch; nullopt when it states none or cannot be asked.
std::optional<int> cupsQueueResolution(const QString& queue);

// The paper sizes of a queue's driver, as the queue states them (IPP media-supported, which CUPS
// lists in the driver's order): each size's PWG media name and its portrait size in millimetres.
struct CupsMediaSize {
    QString media;
    QSizeF mm;
};
struct CupsMedia {
    QList<CupsMediaSize> sizes;
    QString defaultMedia;             // the driver's default size (media-default)
    std::optional<QSizeF> customMin;  // the range of custom page sizes the driver takes, if any
    std::optional<QSizeF> customMax;
};
// nullopt when the queue cannot be asked.
std::optional<CupsMedia> cupsQueueMedia(const QString& queue);

// Hands one finished document to the queue as a job of its own with the title and the options
// ("name=value"): the job is created, the document sent and the job closed; job (when given)
// receives the job's id. The document is PDF unless format names its MIME type. A stopped queue, a
// queue that refuses the job and a server that cannot be reached fail (DocumentFailed) with a
// message that names the queue and the reason CUPS gives; no job is left behind then.
Result sendToCups(const QString& queue, const QString& title, const QStringList& options,
                  const QByteArray& pdf, int* job = nullptr, const char* format = nullptr);

// The jobs a run handed to CUPS, followed until they leave the queue. CUPS accepts a job before
// its filters and its device run; a job they give up (aborted, stopped, or completed with
// errors) printed nothing. add() may be called from any thread.
class CupsJobFollower {
  public:
    void add(const QString& queue, int job, const QString& title);
    // Waits until every job added has left its queue (completed, aborted, cancelled or stopped),
    // is held, its queue is stopped (the job waits there for the operator), or the bound has
    // passed with no job leaving; service runs between the polls, and watch is told how many jobs
    // still wait and asked whether to withdraw them. Answers the jobs that did not print (given
    // up, still waiting, withdrawn, lost with their queue), each with its reason, and forgets
    // every job added.
    QList<LostDocument> wait(const std::function<void()>& service, std::chrono::milliseconds bound,
                             const QueueWait& watch = {});

  private:
    struct Job {
        QString queue;
        int id = 0;
        QString title;
    };
    QMutex mutex_;
    QList<Job> jobs_;
};

}  // namespace pellix::platform
