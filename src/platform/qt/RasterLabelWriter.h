#pragma once

// Printer-ready raster for CUPS queues whose driver takes it: each label drawn on the printer's own
// dots and handed to the queue as CUPS raster or PWG raster, so that the queue's filter turns it
// into printer data without rasterising a PDF first.

#include "platform/PrinterSystem.h"
#include "platform/qt/PdfLabelWriter.h"

#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pellix::platform {

// What a CUPS queue's documents are sent as.
enum class QueueDocuments {
    Pdf,         // PDF, which the queue's filters rasterise
    CupsRaster,  // application/vnd.cups-raster, which the driver's own filter takes
    PwgRaster,   // image/pwg-raster, which an IPP Everywhere queue sends on as it is
};

// Set in the environment, every CUPS queue gets PDF, whatever its driver takes.
inline constexpr const char* kCupsPdfVariable = "PELLIX_CUPS_PDF";

// The name of a way of sending, as `pellix-print printers` shows it.
QString queueDocumentsText(QueueDocuments documents);

// What a queue's driver takes, read from the queue's PPD through the CUPS library: raster when one
// of its filters (cupsFilter, cupsFilter2) starts from CUPS raster or PWG raster in a form this
// writer makes (1 or 8 bits of black or grey a dot), else PDF. A queue without a PPD takes PDF, and
// so does every queue while PELLIX_CUPS_PDF is set.
class RasterDriver {
  public:
    RasterDriver();
    ~RasterDriver();
    RasterDriver(RasterDriver&&) noexcept;
    RasterDriver& operator=(RasterDriver&&) noexcept;

    // Asks the queue of the CUPS server the client library reaches.
    static RasterDriver of(const QString& queue);

    QueueDocuments documents() const;
    bool takesRaster() const { return documents() != QueueDocuments::Pdf; }

  private:
    friend class RasterDocumentMaker;
    struct Driver;
    std::unique_ptr<Driver> d_;
};

// Hands the bytes of one document to the queue, with its MIME type.
using SendDocument = std::function<Result(const QByteArray& bytes, const char* format)>;

// Opens a document drawn at dpi on the printable area of the layout, straight on the printer's
// dots, whose pages go to send as one raster document of the driver's form once it ends; the
// writer makes and sends it in the order of the label documents. pagePoints is the exact size of
// the driver's paper when it is one of the driver's sizes; options are the job's ("name=value").
// Answers false, with no document, when the driver takes no raster for this page and these
// options, so that the caller sends PDF.
bool openRasterDocument(RasterDriver& driver, const QPageLayout& layout, int dpi,
                        std::optional<QSizeF> pagePoints, const QStringList& options,
                        SendDocument send, PdfLabelWriter& writer,
                        std::unique_ptr<PrintDocument>& document);

}  // namespace pellix::platform
