#pragma once

// The calibration label: what the operator measures with a ruler to find how far a printer puts
// its labels from where they belong. On the current paper: a frame at the printable area, rulers
// in millimetres along its top and left edges with a tick every 0.5 mm, a cross at the label
// origin as the printer's calibration places it, and the values now set.

#include "platform/Result.h"

#include <QPointF>
#include <QStringList>

namespace pellix::printing {

class PrinterSurface;

// Prints the calibration label as one document titled "Pellix 校正ラベル"; originMm is the label
// origin of the position adjustments (millimetres from the printable area's corner), lines the
// texts printed beside the cross. Fails (DocumentFailed) when the document cannot be printed.
Result printCalibrationLabel(PrinterSurface& printer, QPointF originMm, const QStringList& lines);

}  // namespace pellix::printing
