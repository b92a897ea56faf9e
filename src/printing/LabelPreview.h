#pragma once

// A label as it will come out of the application printer, drawn on a screen image: the renderer
// prints it on the same printer surface as a printed label, whose documents are images here.

#include "printing/Module1.h"
#include "printing/SheetLayout.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

namespace pellix::platform {
class PrinterSystem;
}

namespace pellix::printing {

// One page of the application printer at a resolution.
struct PreviewPage {
    // The page, white, with what the label prints on its first page.
    QImage image;
    double dpi = 0;
    // The page and its printable area in millimetres, in the current orientation.
    QSizeF pageMm;
    QRectF printableMm;
    // What became of the label: a failure (a price that is not a number, ...) prints nothing.
    LabelOutcome outcome;

    // A length in millimetres in the image's pixels.
    double pixels(double mm) const { return mm / 25.4 * dpi; }
};

// The label of the job on the application printer's paper, drawn at dpi by the renderer; the
// label's barcode bars stay whole dots of the printer, as they print.
PreviewPage previewLabel(const LabelJob& job, platform::PrinterSystem& printers, double dpi);

// A label of a label sheet: its position on the sheet (1 … labels) and the label.
struct SheetLabel {
    int position = 1;
    LabelJob job;
};

// The sheet's page at dpi, white, with each label drawn in its cell as a run on the sheet prints
// it; the outcome of the last label that did not print, if any.
QImage previewSheet(const SheetLayout& sheet, const QList<SheetLabel>& labels,
                    platform::PrinterSystem& printers, double dpi, LabelOutcome* outcome = nullptr);

}  // namespace pellix::printing
