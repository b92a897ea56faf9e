#pragma once

#include "platform/Barcode.h"
#include "platform/Result.h"

#include <QCoreApplication>
#include <QFont>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pellix::platform {
class PrinterSystem;
}

namespace pellix::printing {

class PrinterSurface;

// One label as a value: what the renderer draws, made from a record (its values and barcode) and
// laid out with the titles as they are when the label starts, the print position sizes and the
// base font. The runs, the windows' previews and checks and pellix-print all hand it over as is.
struct LabelJob {
    QString title1;    // printed in the header
    QString title2;    // printed in the label block
    QString value;     // the barcode value: the text of the text loop
    QString itemName;  // record field 1
    QString name;      // record field 2
    QString price;     // record field 3, printed as currency
    // The price line as the label content makes it (a tax-inclusive price in its form), printed
    // in place of the price as currency; empty: the price prints as currency.
    QString priceLine;
    // The label origin X and Y in millimetres and the text size adjustment Z in points, as the
    // texts the fields hold; the renderer reads them as numbers.
    QString originX;
    QString originY;
    QString sizeAdjustment;
    // Face and size of the label's texts until the renderer sets their sizes.
    QFont baseFont;
    // The barcode; none when the record gave no barcode, and then the label prints none.
    std::optional<platform::BarcodePicture> picture;
    // The title of the label's print job, as the printer's queue shows it.
    QString jobTitle = QStringLiteral("Pellix");
};

// Where the renderer shows how far a label has got: the progress window, behind this interface
// so that the renderer needs no window.
class LabelProgress {
  public:
    virtual ~LabelProgress() = default;
    // A label starts: the progress shows, empty, at once.
    virtual void started() = 0;
    // After a pass of the text loop: marks of the 25 of a whole label.
    virtual void advanced(int marks) = 0;
    // The label is done: printed, discarded or failed.
    virtual void finished() = 0;
};

// The control of the labels of a print run. One lives as long as the program, built by the
// composition root, so that the progress window's cancel button reaches the label in progress.
struct RunControl {
    // Set (-1) by the cancel button; cleared at the start of every label. A press that arrives
    // after the label's service point leaves the label printed; the run still reads the flag after
    // the label and stops.
    std::int16_t print_cancel = 0;
    // Where the label in progress shows its progress; nothing is shown when null.
    LabelProgress* progress = nullptr;
    // The one place where printing yields: services the event loop once, so that a press of the
    // cancel button is handled.
    std::function<void()> service = [] { QCoreApplication::processEvents(); };
    // How long a run may walk rows it does not print before the windows are serviced.
    qint64 walkServiceMs = 40;

    // The rows a run that stopped early (a cancel, labels that did not print) left to print, from
    // the first that did not print to the run's last; the partial form offers them when it opens
    // next, and takes them. A run starts with none.
    struct Resume {
        qint64 first = 0;
        qint64 last = 0;
    };
    std::optional<Resume> resume;

    // The cancel button.
    void cancel() { print_cancel = -1; }
};

// What became of a label: printed (handed to the printer), discarded by a cancel (nothing of it
// is printed), or failed with its cause (nothing of it is printed either).
struct LabelOutcome {
    enum class Fate { Printed, Discarded, Failed };
    Fate fate = Fate::Printed;
    Result failure;  // the cause of a failed label

    static LabelOutcome failed(Result cause) { return {Fate::Failed, std::move(cause)}; }
    bool printed() const { return fate == Fate::Printed; }
    // True unless the label failed.
    explicit operator bool() const { return fate != Fate::Failed; }
};

// The label origin X, Y (millimetres) and text size adjustment Z (points) as numbers.
struct Origin {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// Line height in millimetres (height of "5" in the base font), whole lines per page, and usable
// line width in millimetres; measured afresh for every label.
struct Measures {
    std::int32_t line_h = 0;
    std::int32_t page_lines = 0;
    std::int32_t max_w = 0;
};

// The label renderer: prints one label as one document.
namespace Module1 {

// Width the barcode picture is drawn at, in millimetres; on a printer it comes out as wide as
// whole dots per module allow (BarcodePicture::printedWidthMm).
inline constexpr double kBarcodeWidth = 32;

// Prints the label on the surface as a print job of the job's title. A failure (an origin, size
// adjustment or price that is not a number, a base font too small to measure, a document that
// cannot be printed) discards the label and comes back with its message. A cancel discards it
// too, and is no failure.
LabelOutcome print_label(const LabelJob& job, RunControl& run, PrinterSurface& printer);
// The same on the application printer.
LabelOutcome print_label(const LabelJob& job, RunControl& run, platform::PrinterSystem& printers);

// The steps of print_label.
Result print_setup(const LabelJob& job, PrinterSurface& printer, Measures& measures);
void print_header(const LabelJob& job, PrinterSurface& printer, const Origin& origin,
                  const Measures& measures);
// Fails with the cause, or answers whether the label was discarded by a cancel.
Result print_body(const LabelJob& job, RunControl& run, PrinterSurface& printer,
                  const Origin& origin, const Measures& measures, bool& discarded);

// The origin of the job's texts; fails (NotANumber) for a text that is not a finite number.
Result readOrigin(const LabelJob& job, Origin& origin);
// The origin moved by the printer's own calibration (kept per printer, on top of the position
// adjustments), by whole printer dots.
void calibrate(const PrinterSurface& printer, Origin& origin);
// The price as currency text with the locale's own decimals, grouping and symbol; nullopt when
// the text is not a number.
std::optional<QString> formatPrice(const QString& price, const QLocale& locale);
// The barcode digits as printed under the barcode, grouped as the symbol is read: 13 digits as
// 1, two blanks, 2 to 7, two blanks, 8 to 13; 8 digits as 1 to 4, two blanks, 5 to 8.
QString janText(const QString& digits);
// The number printed under the job's barcode: the digits the bars carry (a 12- or 7-digit value
// with its check digit), or the value's own digits when the label has no barcode.
QString janTextOf(const LabelJob& job);

}  // namespace Module1
}  // namespace pellix::printing
