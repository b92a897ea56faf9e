#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellix::platform {

// Print jobs on the queues of the CUPS server that the CUPS client library reaches (CUPS_SERVER,
// the client configuration, else the local server). Each call opens its own connection, so that
// any thread may make it.

// The resolution the queue states as its default (IPP printer-resolution-default), in dots per
// inch; nullopt when it states none or cannot be asked.
std::optional<int> cupsQueueResolution(const QString& queue);

// Hands one finished PDF document to the queue as a job of its own with the title and the
// options ("name=value"): the job is created, the document sent and the job closed. A stopped
// queue, a queue that refuses the job and a server that cannot be reached fail (DocumentFailed)
// with a message that names the queue and the reason CUPS gives; no job is left behind then.
Result sendToCups(const QString& queue, const QString& title, const QStringList& options,
                  const QByteArray& pdf);

}  // namespace pellix::platform
