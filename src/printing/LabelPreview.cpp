#include "printing/LabelPreview.h"

#include "platform/PrinterSystem.h"
#include "printing/QPainterSurface.h"
#include "printing/SheetPlacement.h"

#include <QPainter>
#include <cmath>
#include <utility>

namespace pellix::printing {

namespace {

constexpr double kMmPerInch = 25.4;

// A document drawn into an image of the printable area at the preview's resolution, the
// painter's origin at its top left corner as on a printed document. Bars and rules lie on the
// printer's dots (the grid), as on the printer's own documents. Only the first page is kept;
// the image is handed to the sink when the document ends, and dropped when it is discarded.
class ImageDocument final : public platform::PrintDocument {
  public:
    ImageDocument(QSize size, double dpi, platform::DotGrid grid, QImage& out)
        : image_(size, QImage::Format_RGB32), dpi_(dpi), grid_(grid), out_(out) {
        image_.fill(Qt::white);
        begin(image_);
    }
    ~ImageDocument() override { end(); }

    QPainter& painter() override { return painter_; }
    double dotsPerInch() const override { return dpi_; }
    platform::DotGrid dotGrid() const override { return grid_; }
    bool newPage() override {
        // The pages after the first are drawn and not kept.
        end();
        if (later_.isNull()) later_ = QImage(image_.size(), QImage::Format_RGB32);
        begin(later_);
        return true;
    }
    Result finish() override {
        end();
        out_ = std::move(image_);
        return Result::success();
    }
    void discard() override { end(); }

  private:
    void end() {
        if (painter_.isActive()) painter_.end();
    }
    void begin(QImage& image) {
        // Fonts take their pixel sizes from the image's resolution.
        const int dpm = int(std::lround(dpi_ / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        painter_.begin(&image);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }

    QImage image_;
    QImage later_;
    double dpi_;
    platform::DotGrid grid_;
    QImage& out_;
    QPainter painter_;
};

// Opens image documents of the printable area.
class ImageDocuments final : public platform::DocumentSink {
  public:
    ImageDocuments(QSize size, double dpi, platform::DotGrid grid)
        : size_(size), dpi_(dpi), grid_(grid) {}
    Result openDocument(const QString&,
                        std::unique_ptr<platform::PrintDocument>& document) override {
        document = std::make_unique<ImageDocument>(size_, dpi_, grid_, printed);
        return Result::success();
    }
    QImage printed;  // the first page of the last document ended

  private:
    QSize size_;
    double dpi_;
    platform::DotGrid grid_;
};

// The application printer's own resolution, which barcode bars are whole dots of.
int printerDpi(const platform::PrinterSystem& printers) {
    const qsizetype index =
        printers.installedPrinters().indexOf(printers.deviceName().value_or(QString()));
    return index >= 0 ? printers.printerDotsPerInch(int(index)) : platform::kDefaultPrinterDpi;
}

}  // namespace

PreviewPage previewLabel(const LabelJob& job, platform::PrinterSystem& printers, double dpi) {
    PreviewPage page;
    page.dpi = dpi;
    page.pageMm = printers.pageSizeMm();
    page.printableMm = printers.printableRectMm();
    auto px = [dpi](double mm) { return int(std::lround(mm / kMmPerInch * dpi)); };
    page.image = QImage(std::max(1, px(page.pageMm.width())), std::max(1, px(page.pageMm.height())),
                        QImage::Format_RGB32);
    const int dpm = int(std::lround(dpi / 0.0254));
    page.image.setDotsPerMeterX(dpm);
    page.image.setDotsPerMeterY(dpm);
    page.image.fill(Qt::white);

    // The printer's dots start at the page's corner; the document's origin is the printable
    // area's.
    const QPointF margin = page.printableMm.topLeft() / kMmPerInch * dpi;
    const platform::DotGrid grid{dpi / printerDpi(printers), -margin};
    const QSize area(std::max(1, px(page.printableMm.width())),
                     std::max(1, px(page.printableMm.height())));
    ImageDocuments documents(area, dpi, grid);
    QPainterSurface surface(printers, documents);
    RunControl run;
    run.service = [] {};  // a preview yields nowhere and cannot be cancelled
    page.outcome = Module1::print_label(job, run, surface);
    if (!documents.printed.isNull()) {
        QPainter p(&page.image);
        p.drawImage(QPointF(px(page.printableMm.left()), px(page.printableMm.top())),
                    documents.printed);
    }
    return page;
}

QImage previewSheet(const SheetLayout& sheet, const QList<SheetLabel>& labels,
                    platform::PrinterSystem& printers, double dpi, LabelOutcome* outcome) {
    auto px = [dpi](double mm) { return mm / kMmPerInch * dpi; };
    QImage page(std::max(1, int(std::lround(px(sheet.sheetMm.width())))),
                std::max(1, int(std::lround(px(sheet.sheetMm.height())))), QImage::Format_RGB32);
    const int dpm = int(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    page.fill(Qt::white);
    // Each label measured and drawn on its cell, as the run's placement shows the printer.
    SheetPlacement cells(printers, sheet, 1);
    QPainter p(&page);
    for (const SheetLabel& label : labels) {
        if (label.position < 1 || label.position > sheet.labels()) continue;
        const PreviewPage cell = previewLabel(label.job, cells, dpi);
        if (!cell.outcome && outcome) *outcome = cell.outcome;
        const QRectF at = sheet.cell(label.position);
        p.drawImage(QPointF(std::round(px(at.left())), std::round(px(at.top()))), cell.image);
    }
    return page;
}

}  // namespace pellix::printing
