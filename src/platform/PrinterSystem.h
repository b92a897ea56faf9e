#pragma once

#include "platform/Barcode.h"
#include "platform/Result.h"

#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace pellix::platform {

// Paper size code of a page whose width and height are set on their own.
inline constexpr int kUserDefinedPaper = 256;

// Whether a paper width or length is one a printer takes: 0.1 to 3276.7 mm, in tenths of a
// millimetre.
inline bool paperLengthFits(double mm) {
    // Lengths come and go through twips; a rounding error is no length of its own.
    constexpr double kSlack = 1e-6;
    return mm >= 0.1 - kSlack && mm <= 3276.7 + kSlack;
}

// The built-in printer that writes every document as a numbered PDF file.
inline const QString kPdfPrinterName = QStringLiteral("Pellix PDF");

// Environment variable naming the output folder of the built-in PDF printer.
inline constexpr const char* kPdfDirVariable = "PELLIX_PDF_DIR";

// The coded settings of the application printer. The codes are the device-mode codes that
// the print set-up dialog exchanges:
//  - PaperSize: Windows paper code (9 = A4, 256 = user-defined width and height)
//  - Orientation: 1 portrait, 2 landscape
//  - PaperBin: paper source (1 upper/only one, 2 lower, 3 middle, 4 manual, 5 envelope,
//    6 envelope manual, 7 automatic, 8 tractor, 9 small format, 10 large format,
//    11 large capacity, 14 cassette, 15 form source)
//  - PrintQuality: dots per inch when positive; -1 draft, -2 low, -3 medium, -4 high
//  - ColorMode: 1 monochrome, 2 colour
//  - Duplex: 1 simplex, 2 long edge, 3 short edge
//  - Zoom: scaling in per cent
enum class PrinterProperty {
    PaperSize,
    Orientation,
    PaperBin,
    PrintQuality,
    ColorMode,
    Duplex,
    Zoom
};

// One paper size of the application printer: its code and its page width and height in twips
// (portrait), or no size when the printer cannot report one for that code.
struct Paper {
    int code = 0;
    std::optional<QSizeF> twips;

    bool operator==(const Paper&) const = default;
};

// One print document on the application printer, open from its first page on. The painter
// works in device pixels with its origin at the top left of the printable area.
class PrintDocument {
  public:
    virtual ~PrintDocument() = default;
    virtual QPainter& painter() = 0;
    // Device pixels per inch.
    virtual double dotsPerInch() const = 0;
    // The printer's own dots in device pixels, which barcode bars are whole numbers of.
    virtual DotGrid dotGrid() const { return {}; }
    // Ends the current page and starts a new one; false when the device refuses.
    virtual bool newPage() = 0;
    // Ends the document and hands it to the printer; fails (DocumentFailed) with the reason.
    virtual Result finish() = 0;
    // Discards the document: nothing of it is printed or kept.
    virtual void discard() = 0;
};

// The installed printers, in enumeration order, and which of them is the application printer.
class PrinterList {
  public:
    virtual ~PrinterList() = default;

    // Device names of the installed printers in enumeration order.
    virtual QStringList installedPrinters() const = 0;
    // Paper codes that an installed printer accepts, ascending.
    virtual QList<int> acceptedPaperCodes(int index) const = 0;
    // The printer's own resolution in dots per inch of the installed printer at index, as the
    // printer states it (kDefaultPrinterDpi when it states none).
    virtual int printerDotsPerInch(int) const { return kDefaultPrinterDpi; }
    // Makes the installed printer at index the application printer, with that printer's own
    // default settings. Binding the printer that is already bound changes nothing.
    [[nodiscard]] virtual bool bind(int index) = 0;
};

// The application printer, which every print of the program uses: its names, its coded
// settings, its paper and its printable area. Reads answer nullopt and sets answer false when the
// printer cannot report or rejects the value; the property then keeps what it had.
class ApplicationPrinter {
  public:
    virtual ~ApplicationPrinter() = default;

    // The application printer's names.
    virtual std::optional<QString> deviceName() const = 0;
    virtual std::optional<QString> port() const = 0;

    // The application printer's coded settings.
    virtual std::optional<int> get(PrinterProperty property) const = 0;
    [[nodiscard]] virtual bool set(PrinterProperty property, int value) = 0;

    // The paper codes the application printer accepts, ascending, each with the size that width()
    // and height() would report once that code were set (for code 256, the page the printer has
    // now). Asking sets nothing: the printer keeps its paper.
    virtual QList<Paper> papers() const = 0;

    // Width and height of the paper in twips (1440 to the inch), as the paper code lists them
    // (portrait). Setting either makes the paper user-defined (code 256).
    virtual std::optional<double> width() const = 0;
    virtual std::optional<double> height() const = 0;
    [[nodiscard]] virtual bool setWidth(double twips) = 0;
    [[nodiscard]] virtual bool setHeight(double twips) = 0;

    // Size of the printable area in millimetres, in the current orientation.
    virtual QSizeF printableAreaMm() const = 0;
    // The page in millimetres in the current orientation, and the printable area on it with the
    // page's top left corner at (0, 0); a printer that tells no margins prints to the page's edge.
    virtual QSizeF pageSizeMm() const { return printableAreaMm(); }
    virtual QRectF printableRectMm() const { return {QPointF(0, 0), printableAreaMm()}; }
    // Resolution of the application printer's documents, in dots per inch.
    virtual double dotsPerInch() const = 0;

    // The choice made in the print set-up window, kept between runs of the program: each
    // printer's own settings, which binding it gives it, and which printer was chosen last, which
    // is the application printer at start. A printer system that keeps nothing answers success.
    // Keeps the application printer's present settings as its own and it as the printer chosen
    // last; fails (SettingsWrite) with a message that names what could not be kept.
    virtual Result keepChoice() { return Result::success(); }
    // A label's origin in millimetres from the printable area's corner as this printer's
    // calibration places it (moved by whole printer dots); where it is when none is kept.
    virtual QPointF calibratedOrigin(QPointF originMm) const { return originMm; }
    // The printer's own options beyond paper, each "name=value" as its queue names them (see
    // PrinterChoice::options); a printer that offers none answers none and takes none.
    virtual QStringList driverOptions() const { return {}; }
    virtual void setDriverOptions(const QStringList&) {}
    // Gives the application printer the settings kept for it, or its own defaults when none are
    // kept.
    virtual void restoreKeptSettings() {}
    // Whether the application printer is the one the operator chose last; fails (PrinterUnknown)
    // with a message that names that printer when it could not be bound (not installed, or its
    // server cannot be reached), so that nothing prints elsewhere unasked.
    virtual Result chosenPrinterReady() const { return Result::success(); }
};

// A document a printer took that did not print: its title as it was opened, the printer's reason,
// what became of it and the queue it went to.
struct LostDocument {
    enum class Fate {
        Failed,     // the printer gave it up
        Waiting,    // still in its queue when the wait ended (held, or the queue is stopped)
        Withdrawn,  // withdrawn from the queue by the operator's cancel
        QueueGone,  // lost with its queue (the queue was removed, or cannot be asked)
    };
    QString title;
    QString reason;
    Fate fate = Fate::Failed;
    QString queue;
};

// What a run's wait for the printer's jobs tells and asks, at every look at them: how many of its
// documents still wait in a queue, and whether to withdraw them (true: withdrawn, they print
// nothing and come back as Withdrawn).
struct QueueWait {
    std::function<void(qint64 waiting)> waiting;
    std::function<bool(qint64 waiting)> withdraw;
};

// Where print documents go: each opened on the application printer and handed on when it ends.
class DocumentSink {
  public:
    virtual ~DocumentSink() = default;

    // Opens a document on the application printer into document, as a print job of that title;
    // fails (DocumentFailed) with the reason when it cannot be started.
    virtual Result openDocument(const QString& title, std::unique_ptr<PrintDocument>& document) = 0;
    // Waits until every document handed over has been written or handed to the printer;
    // answers the first failure not yet reported. A run calls it before it reports its end.
    virtual Result flush() { return Result::success(); }
    // Documents are numbered from 1 in the order they are handed over (their finish()). The
    // number of the last document handed over, and of the last one that reached the printer (its
    // file under its name, its job accepted). Documents reach it in order; a failed one and those
    // handed over before its failure was answered never do. A sink that hands each document on
    // within finish() answers both with the same number.
    virtual std::uint64_t handedOver() const { return 0; }
    virtual std::uint64_t reachedPrinter() const { return handedOver(); }
    // The documents the printer took and that did not print, as the last flush() found them; each
    // is answered once.
    virtual QList<LostDocument> takeLostDocuments() { return {}; }
    // What flush() tells and asks while it waits for the printer's jobs; none by default.
    virtual void setQueueWait(QueueWait) {}
};

// The printers of the program, as one service: each caller takes the part it uses.
class PrinterSystem : public PrinterList, public ApplicationPrinter, public DocumentSink {};

}  // namespace pellix::platform
