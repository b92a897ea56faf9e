#pragma once

#include "platform/Result.h"

#include <QString>

namespace pellix::printer {

// The paper field's value for "no paper is fixed" (the printer is chosen at every run).
inline const QString kNoFixedPaper = QStringLiteral("999");

// How the print runs reach the printer.
enum class Connection {
    Standalone,    // the printer and paper fixed in the printer settings dialog
    ChosenPerRun,  // another or a network-shared printer, chosen in the print set-up dialog
};

// The output settings file read once: the four values as stored, in the file's order (a dialog
// writes back the fields it does not edit as read again at its save), and what they mean, read
// here and nowhere else.
struct OutputSettings {
    QString title1;
    QString title2;
    QString yoshi;    // paper code, "999" for no fixed paper
    QString printer;  // connection type: "0" standalone, "1" the other type

    // Whether a print run asks for the printer at its start and applies it before every label:
    // only for exactly "1".
    bool printerChosenPerRun() const { return printer == QLatin1String("1"); }
    // The connection type the connection type dialog shows: a value that starts with a number
    // other than 0 ("2", " 1 ") is the other type; 0, an empty value or text is standalone.
    Connection connection() const;

    bool operator==(const OutputSettings&) const = default;
};

// Reads the output settings file of the settings folder `folder`. Fails with a message that names
// the file when it is missing or cannot be decoded, has a header other than its four columns, or a
// value record shorter than its header record.
Result readOutputSettings(const QString& folder, OutputSettings& values);

// Rewrites the output settings file whole with the four values.
Result writeOutputSettings(const QString& folder, const OutputSettings& values);

}  // namespace pellix::printer
