#pragma once

#include "platform/PrinterSystem.h"

#include <functional>
#include <memory>

namespace pellix::platform {

// Printers through Qt PrintSupport: the CUPS queues in CUPS's order, then the built-in
// "Pellix PDF". The application printer starts as the printer chosen last in the print set-up
// window when it is still installed, else CUPS's default queue, else "Pellix PDF". Binding a
// printer gives it the settings kept for it (KeptPrinterChoice: a queue's instance "QUEUE/pellix"
// in lpoptions, the settings folder's file for "Pellix PDF"), else its own defaults. Every document
// is drawn into a recording on the thread that prints; when it ends, worker threads turn it into
// its PDF and hand it on in the order the documents ended: "Pellix PDF" stores it as the next
// numbered file of its folder (written under a hidden temporary name, renamed when complete and on
// the disk), a CUPS queue receives it as a print job of its own through the CUPS client library,
// titled as the document was opened, with the paper, duplex and colour settings and the queue's
// own options chosen for it (darkness, print rate and the like) as job options. A
// discarded document goes nowhere.
//
// The finish() of a CUPS document waits until its job has been accepted or refused, so that a
// queue that refuses the job, a stopped queue or a CUPS server that went away fails that very
// label. "Pellix PDF" draws the next label meanwhile, so a failure to write a label's file (a
// folder that cannot be made or written, a full disk) comes back later: from the finish() of a
// later document or from flush(), whichever comes first, once, with a message that names the
// folder or the file. After such a failure no later document is written until it has been
// answered, and the documents that ended before it was answered are dropped, so the folder never
// holds a later label of the run without the earlier ones. flush() waits until every document
// that ended has been written or dropped; a run calls it at its end. reachedPrinter() tells a run
// which of its labels are in their files or accepted as jobs, so that it reports only those.
// finish() of a "Pellix PDF" document waits only while several ended documents are still unwritten.
// While finish() or flush() waits, the wait service (setWaitService) runs every few milliseconds.
// flush() also follows the run's CUPS jobs until they leave the queue (a minute at most while none
// leaves, not for a held job or a stopped queue), telling the run's queue wait how many still wait
// and withdrawing them when it asks; a job that did not print (given up by CUPS's filters or
// device, held, in a stopped queue or still queued when the wait ends, withdrawn, lost with its
// queue) is answered by takeLostDocuments().
//
// A CUPS queue's paper codes are its driver's sizes: Windows codes for Windows papers, 257 up for
// the driver's own sizes, in its order, and 256 when it takes custom sizes; a job names its paper
// as the driver does (its PWG media name, or Custom.WxHmm).
//
// A queue whose driver takes CUPS raster or PWG raster (RasterLabelWriter) gets each document as
// raster drawn on its own dots rather than as PDF: the queue's filter makes printer data of it
// without rasterising a PDF.
//
// The barcode's dots: a CUPS queue's resolution is its IPP printer-resolution-default (300 dpi
// when it states none), asked when the queue is bound; "Pellix PDF" prints at the resolution it
// writes at.
class QtPrinterSystem final : public PrinterSystem {
  public:
    // Keeps the set-up window's choice in and reads it from the settings folder and lpoptions;
    // with no folder nothing is kept or read, and every printer binds with its own defaults.
    explicit QtPrinterSystem(const QString& settingsFolder = {});
    ~QtPrinterSystem() override;

    QStringList installedPrinters() const override;
    QList<int> acceptedPaperCodes(int index) const override;
    bool bind(int index) override;

    std::optional<QString> deviceName() const override;
    std::optional<QString> port() const override;

    std::optional<int> get(PrinterProperty property) const override;
    bool set(PrinterProperty property, int value) override;

    QList<Paper> papers() const override;
    std::optional<double> width() const override;
    std::optional<double> height() const override;
    bool setWidth(double twips) override;
    bool setHeight(double twips) override;

    Result keepChoice() override;
    void restoreKeptSettings() override;
    Result chosenPrinterReady() const override;
    QPointF calibratedOrigin(QPointF originMm) const override;
    QStringList driverOptions() const override;
    void setDriverOptions(const QStringList& options) override;
    // Keeps the application printer's present settings as its own for the rest of this process
    // only, in place of those kept between runs; nothing is written (a command line's options).
    void keepForThisProcess();

    QSizeF printableAreaMm() const override;
    QSizeF pageSizeMm() const override;
    QRectF printableRectMm() const override;
    double dotsPerInch() const override;
    int printerDotsPerInch(int index) const override;
    // How the documents of the installed printer at index are sent, in Japanese: raster on the
    // printer's dots (CUPS or PWG) for a queue whose driver takes it, else PDF.
    QString documentsText(int index) const;
    Result openDocument(const QString& title, std::unique_ptr<PrintDocument>& document) override;
    Result flush() override;
    std::uint64_t handedOver() const override;
    std::uint64_t reachedPrinter() const override;
    QList<LostDocument> takeLostDocuments() override;
    void setQueueWait(QueueWait watch) override;

    // Runs while a document is handed over or flush() waits, every few milliseconds, on the
    // waiting thread: the program services its event loop there, so that the windows keep
    // repainting and the cancel button keeps working. None by default.
    void setWaitService(std::function<void()> service);

  private:
    struct State;
    bool setPaperSide(double twips, Qt::Orientation side);
    // Binds the printer at index with its own defaults, then the settings kept for it.
    void bindAnew(int index);
    // Applies kept settings ("name=value" as CUPS names them); one the printer rejects is left.
    void applyKept(const QStringList& options);
    bool applyMedia(const QString& media);
    std::unique_ptr<State> s_;
};

}  // namespace pellix::platform
