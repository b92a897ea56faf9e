#pragma once

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), taken as the cancel button of a
// print run rather than ending the program where it stands.

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace pellix::cli {

// While it lives, each of the signals calls stop (with the signal's number) on the thread that
// runs the event loop, the next time it handles its events: the handler itself only writes the
// number into a pipe, which is all a signal handler may safely do, and the event loop reads it.
// The handlers that were there before come back when it goes.
class StopSignals final : public QObject {
  public:
    explicit StopSignals(std::function<void(int)> stop,
                         std::initializer_list<int> numbers = {SIGTERM, SIGINT, SIGHUP});
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The last signal received; 0 before any.
    int received() const { return received_; }

  private:
    void readPipe();

    std::function<void(int)> stop_;
    std::vector<std::pair<int, struct sigaction>> previous_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace pellix::cli
