#include "app/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace pellix::cli {

namespace {

// The pipe from the handler to the event loop: read end, write end. One per process.
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to handle: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> stop, std::initializer_list<int> numbers)
    : stop_(std::move(stop)) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPipe(); });
    for (int s : numbers) {
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before = {};
        if (::sigaction(s, &action, &before) == 0) previous_.emplace_back(s, before);
    }
}

StopSignals::~StopSignals() {
    for (const auto& [s, before] : previous_) ::sigaction(s, &before, nullptr);
}

void StopSignals::readPipe() {
    unsigned char bytes[16];
    ssize_t n = 0;
    int last = 0;
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
    if (last == 0) return;
    received_ = last;
    if (stop_) stop_(last);
}

}  // namespace pellix::cli
