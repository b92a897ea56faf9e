#include "platform/qt/CupsJobs.h"

#include "platform/MessageText.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>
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

Http connectToServer() {
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             kConnectMs, nullptr));
}

QString lastError() {
    return QString::fromUtf8(cupsLastErrorString());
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
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(names.size()), nullptr, names.begin());
    // The request is freed by the call.
    Ipp response(cupsDoRequest(http, request, "/"));
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return nullptr;
    return response;
}

}  // namespace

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
    const int dpi = units == IPP_RES_PER_CM ? int(x * 2.54 + 0.5) : x;
    if (dpi <= 0) return std::nullopt;
    return dpi;
}

Result sendToCups(const QString& queue, const QString& title, const QStringList& options,
                  const QByteArray& pdf) {
    const Http http = connectToServer();
    if (!http)
        return failed(
            QStringLiteral("プリンタ %1 に印刷データを送れませんでした。"
                           "CUPSサーバー %2 に接続できません。%3")
                .arg(queue, QString::fromLocal8Bit(cupsServer()), systemErrorText(errno)));
    const QByteArray name = queue.toUtf8();

    // A stopped queue would take the job and keep it: the label would not print, and nobody
    // would be told.
    const Ipp state = printerAttributes(
        http.get(), queue, {"printer-state", "printer-state-message", "printer-state-reasons"});
    if (!state) return cannotSend(queue, lastError());
    if (ippGetInteger(ippFindAttribute(state.get(), "printer-state", IPP_TAG_ENUM), 0) ==
        IPP_PSTATE_STOPPED) {
        QString reason = QString::fromUtf8(ippGetString(
            ippFindAttribute(state.get(), "printer-state-message", IPP_TAG_ZERO), 0, nullptr));
        if (reason.isEmpty())
            reason = QString::fromUtf8(ippGetString(
                ippFindAttribute(state.get(), "printer-state-reasons", IPP_TAG_ZERO), 0, nullptr));
        return failed(
            QStringLiteral("プリンタ %1 は停止しているため、印刷データを送れませんでした。%2")
                .arg(queue, reason));
    }

    int count = 0;
    cups_option_t* list = nullptr;
    for (const QString& option : options) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        count = cupsAddOption(option.left(eq).toUtf8().constData(),
                              option.mid(eq + 1).toUtf8().constData(), count, &list);
    }
    const int job =
        cupsCreateJob(http.get(), name.constData(), title.toUtf8().constData(), count, list);
    cupsFreeOptions(count, list);
    if (job <= 0) return cannotSend(queue, lastError());

    const auto abandon = [&] {
        const QString reason = lastError();
        // The job is withdrawn, so that no empty job waits in the queue.
        (void)cupsCancelJob2(http.get(), name.constData(), job, 0);
        return cannotSend(queue, reason);
    };
    if (cupsStartDocument(http.get(), name.constData(), job, "label.pdf", CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return abandon();
    if (cupsWriteRequestData(http.get(), pdf.constData(), std::size_t(pdf.size())) !=
        HTTP_STATUS_CONTINUE)
        return abandon();
    if (cupsFinishDocument(http.get(), name.constData()) > IPP_STATUS_OK_CONFLICTING)
        return abandon();
    return Result::success();
}

}  // namespace pellix::platform
