#pragma once
// A run's host without windows: it takes the printer as it is, answers every question with yes
// and keeps what it was told.

#include "printing/PrintRun.h"

#include <QStringList>

namespace pellix::test {

class QuietHost final : public printing::RunHost {
  public:
    bool choosePrinter() override { return true; }
    Result reapplyPrinter() override { return Result::success(); }
    void status(const QString&) override {}
    void countdown(qint64) override {}
    void message(const QString& prompt, const QString&, platform::MessageBoxes::Icon) override {
        shown << prompt;
    }
    QStringList shown;
};

}  // namespace pellix::test
