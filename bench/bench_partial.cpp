// The partial print job form's run of one row near the top of a large worksheet, on the program's
// own windows and printers: the time from pressing "印刷実行開始" to the end message, and the
// longest time the GUI thread went without servicing its events meanwhile (a timer that should
// fire every 5 ms measures the gaps). Message boxes are recorded instead of shown.
// Usage: bench_partial FIRST LAST   (settings from XDG_CONFIG_HOME)
// Prints: partial <ms> <longest block ms> <labels>
#include "app/AppServices.h"
#include "app/Windows.h"
#include "platform/MessageBoxes.h"
#include "printing/windows/F_CustInput2.h"
#include "shell/windowing/WindowRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

class NoBoxes final : public pellix::platform::MessageBoxes {
  public:
    void show(QWidget*, const QString& prompt, const QString& title, Icon) override {
        if (!atEnd) atEnd = clock->elapsed();
        last = title + QStringLiteral(": ") + prompt;
    }
    // A question before the run (rows with faults) is answered yes: the run prints.
    bool ask(QWidget*, const QString&, const QString&) override { return true; }
    QElapsedTimer* clock = nullptr;
    qint64 atEnd = 0;
    QString last;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_partial FIRST LAST\n");
        return 2;
    }
    using namespace pellix;
    app::AppServices real;
    NoBoxes boxes;
    platform::Services& s = real.services();
    platform::Services services{boxes,        s.osVersion,   s.urls,       s.printers,
                                s.printSetup, s.fileDialogs, s.defaultsDir};
    shell::WindowRegistry windows(services, real.printerChoice(), real.run());
    app::registerWindows(windows);
    auto* form = windows.show<printing::F_CustInput2>();
    if (!form) return 1;
    form->TextPP1->setText(QString::fromLocal8Bit(argv[1]));
    form->TextPP2->setText(QString::fromLocal8Bit(argv[2]));

    QElapsedTimer clock;
    boxes.clock = &clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticks.start();
    clock.start();
    form->Command3->click();
    const qint64 total = boxes.atEnd ? boxes.atEnd : clock.elapsed();
    // The gap up to the end message counts too.
    longest = std::max(longest, total - lastTick);
    std::printf("partial %lld %lld\n", static_cast<long long>(total),
                static_cast<long long>(longest));
    std::fprintf(stderr, "%s\n", qPrintable(boxes.last));
    return 0;
}
