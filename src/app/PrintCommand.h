#pragma once

// The printing commands of pellix-print (all, range): the job forms' own runs, hosted without
// windows, with the settings the windows read.

#include "datasource/DatabaseSettings.h"
#include "platform/Result.h"
#include "printing/LabelContent.h"
#include "printing/PrintRun.h"

#include <QElapsedTimer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace pellix::datasource {
class RecordSource;
}
namespace pellix::platform {
struct Services;
}

namespace pellix::cli {

// What a command-line run prints with: the workbook and query of the database settings, the
// titles of the output settings file and the print position sizes.
struct PrintSettings {
    datasource::DatabaseSettings database;
    printing::LabelTitles titles;
    std::array<QString, 3> positions;
    // The label content: as kept in the settings folder, with the call's options over it.
    printing::LabelContent content;
};

// Reads the three settings files of the settings folder; fails with the message that names the
// file.
Result readPrintSettings(const QString& folder, PrintSettings& settings);
// Reads the titles and the print position sizes only, for a run whose database settings come
// from elsewhere (the command line's workbook options).
Result readLabelSettings(const QString& folder, PrintSettings& settings);

// Where a command-line run reports: each printed label (row number and barcode value) and each
// message that a window would show in a box.
struct RunReport {
    std::function<void(qint64 row, const printing::LabelJob& data)> printed;
    std::function<void(const QString& prompt, const QString& title)> message;
    // The print history the run is recorded in; none when it is not kept.
    printing::RunRecorder* recorder = nullptr;
    // The label sheet the run lays its labels on, which gets the next free position; none: one
    // label a document.
    printing::SheetChoice* sheet = nullptr;
};

// The printer of a command-line run is the application printer, bound before the run; it is the
// run's printer choice, so no dialog opens.
class CommandLineRun final : public printing::RunHost {
  public:
    CommandLineRun(platform::Services& services, RunReport report);
    ~CommandLineRun() override;

    bool choosePrinter() override;
    Result reapplyPrinter() override;
    void status(const QString&) override {}
    void countdown(qint64) override {}
    void printed(qint64 row, const printing::LabelJob& data) override;
    void message(const QString& prompt, const QString& title,
                 platform::MessageBoxes::Icon) override;
    void walking() override;
    // Nobody is asked without windows: a stop (a signal) during the wait for the printer's queue
    // withdraws what has not printed.
    bool withdrawWaiting(qint64) override { return true; }

  private:
    QElapsedTimer sinceService_;
    struct Choice;
    platform::Services& services_;
    RunReport report_;
    std::unique_ptr<Choice> choice_;
};

// `pellix-print all`: the continuous run over the settings' workbook, drawn on surface.
printing::RunOutcome printAll(platform::Services& services, printing::RunControl& control,
                              printing::PrinterSurface& surface, const PrintSettings& settings,
                              const RunReport& report);

// `pellix-print range`: the partial run over the open source from its current record.
printing::RunOutcome printRange(platform::Services& services, printing::RunControl& control,
                                printing::PrinterSurface& surface, const PrintSettings& settings,
                                const RunReport& report, datasource::RecordSource& source,
                                const QString& first, const QString& last);

// `pellix-print resume` and `reprint`: the labels of the print history, from their stored values.
printing::RunOutcome printLabels(platform::Services& services, printing::RunControl& control,
                                 printing::PrinterSurface& surface, const PrintSettings& settings,
                                 const RunReport& report,
                                 const QList<printing::StoredLabel>& labels);

}  // namespace pellix::cli
