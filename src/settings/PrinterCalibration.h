#pragma once

// Each printer's calibration, kept in the program's own file of the settings folder
// (calibrationFile()): how far its labels are moved across and down, in tenths of a millimetre,
// and how much their positions are scaled across and down, in tenths of a per cent, on top of the
// print position adjustments. A printer with none kept is not calibrated: its labels are where
// the adjustments put them.

#include "platform/Result.h"

#include <QPointF>
#include <QString>
#include <optional>

namespace pellix::settings {

struct PrinterCalibration {
    int across = 0;       // 0.1 mm, right
    int down = 0;         // 0.1 mm, down
    int scaleAcross = 0;  // 0.1 %
    int scaleDown = 0;    // 0.1 %

    bool isNone() const { return across == 0 && down == 0 && scaleAcross == 0 && scaleDown == 0; }
    bool operator==(const PrinterCalibration&) const = default;
};

// The ranges, in tenths: offsets -10.0 to +10.0 mm, scales -2.0 to +2.0 %.
inline constexpr int kCalibrationOffsetLimit = 100;
inline constexpr int kCalibrationScaleLimit = 20;

// A value as typed ("0.8", "-0.4", "+1"): in tenths when it is a number of at most one decimal
// within -limit to +limit tenths; nullopt otherwise.
std::optional<int> tenthsOf(const QString& text, int limit);
// Tenths as text with one decimal and a sign ("+0.8", "-0.4", "0.0").
QString tenthsText(int tenths);

// A label's origin in millimetres from the printable area's corner, moved by the calibration on a
// printer of that many dots per inch: scaled about the corner and offset, each move rounded to
// the printer's whole dots, so that the label's bars stay on whole dots.
QPointF calibratedOrigin(const PrinterCalibration& calibration, QPointF originMm, double dpi);

// The printer's calibration; none when none is kept, or the file is missing or unreadable.
PrinterCalibration calibrationOf(const QString& folder, const QString& printer);
// Keeps the printer's calibration (none removes its entry), the other printers' as they were;
// fails (SettingsWrite) with a message naming the file.
Result keepCalibration(const QString& folder, const QString& printer,
                       const PrinterCalibration& calibration);

}  // namespace pellix::settings
