#include "printing/CalibrationLabel.h"

#include "platform/Fonts.h"
#include "printing/PrinterSurface.h"

#include <cmath>

namespace pellix::printing {

Result printCalibrationLabel(PrinterSurface& printer, QPointF originMm, const QStringList& lines) {
    printer.JobTitle(QStringLiteral("Pellix 校正ラベル"));
    printer.Font(platform::kGothic, 6, false, false);
    printer.ScaleMode(6);
    printer.DrawWidth(1);
    const double w = printer.ScaleWidth();
    const double h = printer.ScaleHeight();
    // The frame, on the printable area's edges.
    printer.Line(0, 0, w, 0);
    printer.Line(w, 0, w, h);
    printer.Line(w, h, 0, h);
    printer.Line(0, h, 0, 0);
    // The rulers: a tick every 0.5 mm, longer each millimetre, longer again every 5 mm, numbered
    // every 10 mm.
    const auto tick = [](int halves) {
        return halves % 20 == 0 ? 3.0 : halves % 10 == 0 ? 2.0 : halves % 2 == 0 ? 1.2 : 0.6;
    };
    for (int i = 1; i * 0.5 < w; ++i) printer.Line(i * 0.5, 0, i * 0.5, tick(i));
    for (int i = 1; i * 0.5 < h; ++i) printer.Line(0, i * 0.5, tick(i), i * 0.5);
    for (int mm = 10; mm < w - 3; mm += 10) {
        printer.CurrentX(mm + 0.3);
        printer.CurrentY(3);
        printer.Print(QString::number(mm));
    }
    for (int mm = 10; mm < h - 2; mm += 10) {
        printer.CurrentX(3.3);
        printer.CurrentY(mm - 1);
        printer.Print(QString::number(mm));
    }
    // The cross at the label origin, as the printer's calibration places it.
    const QPointF o = printer.CalibratedOrigin(originMm);
    printer.DrawWidth(1);
    printer.Line(o.x() - 3, o.y(), o.x() + 3, o.y());
    printer.Line(o.x(), o.y() - 3, o.x(), o.y() + 3);
    // The values now set, beside the cross where they fit, else under the rulers.
    double y = o.y() + 1;
    const double x = o.x() + 20 < w ? o.x() + 1.5 : 5;
    if (y + 3 * lines.size() > h) y = 5;
    for (const QString& line : lines) {
        printer.CurrentX(x);
        printer.CurrentY(y);
        printer.Print(line);
        y += printer.TextHeight(line);
    }
    return printer.EndDoc();
}

}  // namespace pellix::printing
