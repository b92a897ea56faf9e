#pragma once

// The choice made in the print set-up window, kept between runs of the program the way the
// printing system keeps a user's printer options, without changing what the user's other
// programs print with. A CUPS queue's options are its instance "QUEUE/pellix" in the user's
// lpoptions, written through the CUPS client library as lpoptions writes them; the user's default
// destination stays the one the user's lpoptions names (or none). The options of "Pellix PDF",
// which CUPS does not know, and which printer was chosen last are in the program's own file in
// the settings folder, read and written as the settings files are (bounded reading of a regular
// file, atomic replacement).

#include "platform/Result.h"

#include <QString>
#include <QStringList>

namespace pellix::platform {

// The instance of a CUPS queue that holds the program's options.
inline constexpr const char* kCupsInstance = "pellix";

// The options kept, each "name=value" as CUPS names them: media, orientation-requested,
// print-color-mode, sides, printer-resolution, and the driver's own options beyond paper
// (driverOptionNames()).
QStringList keptOptionNames();

// The kept options (keptOptionNames()) that a CUPS queue's instance of the program holds; none
// when it has no such instance or the server cannot be asked.
QStringList instanceOptionsOf(const QString& queue);

class KeptPrinterChoice {
  public:
    // Keeps in and reads from the settings folder; with an empty folder nothing is kept or read,
    // neither there nor in lpoptions.
    explicit KeptPrinterChoice(QString settingsFolder);

    // The printer chosen last; empty when none is kept or the file cannot be read.
    QString lastPrinter() const;
    // The options kept for the printer, each "name=value"; empty when none are kept. A queue's
    // are those its instance has, which start as the queue's own defaults.
    QStringList optionsOf(const QString& printer) const;
    // Keeps the options (those named by keptOptionNames()) as the printer's own and it as the
    // printer chosen last; fails (SettingsWrite) with a message naming what could not be written.
    Result keep(const QString& printer, const QStringList& options);

  private:
    QString folder_;
};

}  // namespace pellix::platform
