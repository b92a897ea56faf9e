/*
 * Reads the settings a command-line print run needs and runs the job forms' printing routines
 * through a host that has no windows. readPrintSettings reads the database settings and then hands
 * over to readLabelSettings, which reads the output settings and the print positions; each step
 * stops at the first failed read. printAll, printRange and printLabels each build a CommandLineRun
 * host and a RunContext from the same settings and report, then pass both to one printing routine.
 * CommandLineRun keeps the saved printer choice for the run, forwards printed labels and messages
 * to the report's callbacks, and lets the event loop run while rows are walked.
 */
#include "app/PrintCommand.h"

#include "datasource/RecordSource.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/OutputSettings.h"
#include "printer/PrintPositions.h"
#include "printer/PrinterSetup.h"

#include <QCoreApplication>

namespace pellix::cli {

// The database settings are read first; if they fail, the label settings are never read and the
// database Result is returned unchanged.
Result readPrintSettings(const QString& folder, PrintSettings& settings) {
    if (Result r = datasource::DatabaseSettings::read(folder, settings.database); !r) return r;
    return readLabelSettings(folder, settings);
}

// Titles and positions are written into settings only after both reads succeed, so a failed read
// leaves them as they were.
Result readLabelSettings(const QString& folder, PrintSettings& settings) {
    printer::OutputSettings output;
    if (Result r = printer::readOutputSettings(folder, output); !r) return r;
    printer::PrintPositions positions;
    if (Result r = printer::PrintPositions::read(folder, positions); !r) return r;
    settings.titles = {output.title1, output.title2};
    // The loop runs over the three slots of settings.positions, and positions.sizes is read at the
    // same index for each slot.
    for (std::size_t i = 0; i < settings.positions.size(); ++i)
        settings.positions[i] = printer::usableAdjustment(positions.sizes[i]);
    return Result::success();
}

// Holds the saved printer choice behind a pointer, so the header needs no printer setup types.
struct CommandLineRun::Choice {
    printer::PrinterSetup::SavedPrinterChoice saved;
};

CommandLineRun::CommandLineRun(platform::Services& services, RunReport report)
    : services_(services), report_(std::move(report)), choice_(std::make_unique<Choice>()) {}

CommandLineRun::~CommandLineRun() = default;

// Records the printer that is bound now as the run's choice instead of asking the user; true when
// saving it succeeded.
bool CommandLineRun::choosePrinter() {
    return bool(printer::PrinterSetup::SavePrinterChoice(services_, choice_->saved));
}

// Restores the saved choice and then saves it again, so choice_->saved follows the printer now
// bound; a failed restore returns at once without saving.
Result CommandLineRun::reapplyPrinter() {
    bool bound = false;
    if (Result r = printer::PrinterSetup::RestorePrinterChoice(services_, choice_->saved, bound);
        !r)
        return r;
    return printer::PrinterSetup::SavePrinterChoice(services_, choice_->saved);
}

// Without a printed callback in the report, the label is not reported anywhere.
void CommandLineRun::printed(qint64 row, const printing::LabelJob& data) {
    if (report_.printed) report_.printed(row, data);
}

// The icon is dropped; only the prompt and title reach the report's message callback, if one is
// set.
void CommandLineRun::message(const QString& prompt, const QString& title,
                             platform::MessageBoxes::Icon) {
    if (report_.message) report_.message(prompt, title);
}

// Events are processed at most once every 40 ms. The first call starts the timer and returns,
// because 0 ms have passed. Calls at 10, 20 and 30 ms return as well, and the first call at 40 ms
// or later processes events and restarts the timer.
void CommandLineRun::walking() {
    // A signal that stops the run is handled by the event loop, also while the run walks rows it
    // does not print.
    if (!sinceService_.isValid()) sinceService_.start();
    if (sinceService_.elapsed() < 40) return;
    QCoreApplication::processEvents();
    sinceService_.restart();
}

namespace {

// The context refers to titles and points at settings.content, so both must outlive the run; each
// caller keeps them in its own frame for the whole call.
printing::RunContext context(platform::Services& services, printing::RunControl& control,
                             printing::PrinterSurface& surface, printing::TitlesSource& titles,
                             const PrintSettings& settings, const RunReport& report) {
    printing::RunContext rc{
        services.printers, surface, control, services.settingsFolder,
        printing::LabelLayout{titles, settings.positions, printing::labelBaseFont()}};
    rc.recorder = report.recorder;
    rc.sheet = report.sheet;
    rc.content = &settings.content;
    return rc;
}

}  // namespace

printing::RunOutcome printAll(platform::Services& services, printing::RunControl& control,
                              printing::PrinterSurface& surface, const PrintSettings& settings,
                              const RunReport& report) {
    // The host lives only for this call, so a printer choice saved during one run does not carry
    // over to the next.
    CommandLineRun host(services, report);
    printing::FixedTitles titles(settings.titles);
    printing::RunContext rc = context(services, control, surface, titles, settings, report);
    // The continuous run is capped by the label allowance, passed as a local variable.
    qint64 allowance = printing::kLabelAllowance;
    // The workbook and query come from the database settings; runContinuous is given them rather
    // than an open source.
    return printing::runContinuous(host, rc, settings.database.db, settings.database.queryText(),
                                   allowance);
}

// The source is already open, and the partial run starts from its current record; first and last
// are passed through as the text the user gave.
printing::RunOutcome printRange(platform::Services& services, printing::RunControl& control,
                                printing::PrinterSurface& surface, const PrintSettings& settings,
                                const RunReport& report, datasource::RecordSource& source,
                                const QString& first, const QString& last) {
    CommandLineRun host(services, report);
    printing::FixedTitles titles(settings.titles);
    printing::RunContext rc = context(services, control, surface, titles, settings, report);
    return printing::runPartial(host, rc, source, first, last);
}

// Prints the given stored labels through the same host and context as the other two runs.
printing::RunOutcome printLabels(platform::Services& services, printing::RunControl& control,
                                 printing::PrinterSurface& surface, const PrintSettings& settings,
                                 const RunReport& report,
                                 const QList<printing::StoredLabel>& labels) {
    CommandLineRun host(services, report);
    printing::FixedTitles titles(settings.titles);
    printing::RunContext rc = context(services, control, surface, titles, settings, report);
    return printing::runLabels(host, rc, labels);
}

}  // namespace pellix::cli
