#include "platform/qt/RasterLabelWriter.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <unistd.h>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtGlobal>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// A driver's filters and its page header are told by its PPD alone, which the CUPS library reads
// through its PPD functions; the library marks them deprecated in favour of the destination
// functions, which tell neither.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace pellix::platform {

namespace {

constexpr const char* kCupsRaster = "application/vnd.cups-raster";
constexpr const char* kPwgRaster = "image/pwg-raster";

struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// A page header this writer can fill: one colour of 1 or 8 bits, black or white ink.
bool writable(const cups_page_header2_t& h) {
    const bool ink = h.cupsColorSpace == CUPS_CSPACE_K || h.cupsColorSpace == CUPS_CSPACE_W ||
                     h.cupsColorSpace == CUPS_CSPACE_SW;
    return ink && (h.cupsBitsPerColor == 1 || h.cupsBitsPerColor == 8) &&
           h.cupsColorOrder == CUPS_ORDER_CHUNKED;
}

// The source MIME type of a filter line: "SRC COST PROGRAM" (cupsFilter) or
// "SRC DST COST PROGRAM" (cupsFilter2).
QByteArray sourceOf(const char* line) {
    return QByteArray(line).trimmed().split(' ').value(0);
}

// The job's options as the CUPS library takes them.
struct Options {
    explicit Options(const QStringList& options) {
        for (const QString& option : options) {
            const qsizetype eq = option.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            count = cupsAddOption(option.left(eq).toUtf8().constData(),
                                  option.mid(eq + 1).toUtf8().constData(), count, &list);
        }
    }
    ~Options() { cupsFreeOptions(count, list); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    int count = 0;
    cups_option_t* list = nullptr;
};

}  // namespace

QString queueDocumentsText(QueueDocuments documents) {
    switch (documents) {
        case QueueDocuments::CupsRaster:
            return QStringLiteral("ラスター (CUPS)");
        case QueueDocuments::PwgRaster:
            return QStringLiteral("ラスター (PWG)");
        case QueueDocuments::Pdf:
            break;
    }
    return QStringLiteral("PDF");
}

struct RasterDriver::Driver {
    QueueDocuments documents = QueueDocuments::Pdf;
    std::unique_ptr<ppd_file_t, PpdCloser> ppd;

    // The driver's header of a page with the job's options, as its PPD describes it; false when
    // the PPD gives none.
    bool header(const QStringList& options, cups_page_header2_t& h) {
        Options o(options);
        ppdMarkDefaults(ppd.get());
        cupsMarkOptions(ppd.get(), o.count, o.list);
        std::memset(&h, 0, sizeof h);
        return cupsRasterInterpretPPD(&h, ppd.get(), o.count, o.list, nullptr) == 0;
    }
};

RasterDriver::RasterDriver() : d_(std::make_unique<Driver>()) {}
RasterDriver::~RasterDriver() = default;
RasterDriver::RasterDriver(RasterDriver&&) noexcept = default;
RasterDriver& RasterDriver::operator=(RasterDriver&&) noexcept = default;

QueueDocuments RasterDriver::documents() const {
    return d_ ? d_->documents : QueueDocuments::Pdf;
}

RasterDriver RasterDriver::of(const QString& queue) {
    RasterDriver driver;
    if (qEnvironmentVariableIsSet(kCupsPdfVariable)) return driver;
    const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData());
    if (!file) return driver;
    const QByteArray path(file);
    driver.d_->ppd.reset(ppdOpenFile(path.constData()));
    ::unlink(path.constData());
    ppd_file_t* ppd = driver.d_->ppd.get();
    if (!ppd) return driver;

    // As CUPS reads them: the cupsFilter2 lines when there are any, else the cupsFilter lines.
    bool cups = false;
    bool pwg = false;
    const bool second = ppdFindAttr(ppd, "cupsFilter2", nullptr) != nullptr;
    for (ppd_attr_t* a = ppdFindAttr(ppd, second ? "cupsFilter2" : "cupsFilter", nullptr); a;
         a = ppdFindNextAttr(ppd, second ? "cupsFilter2" : "cupsFilter", nullptr)) {
        if (!a->value) continue;
        const QByteArray source = sourceOf(a->value);
        cups = cups || source == kCupsRaster;
        pwg = pwg || (second && source == kPwgRaster);
    }
    const QueueDocuments documents = cups  ? QueueDocuments::CupsRaster
                                     : pwg ? QueueDocuments::PwgRaster
                                           : QueueDocuments::Pdf;
    cups_page_header2_t h;
    if (documents != QueueDocuments::Pdf && driver.d_->header({}, h) && writable(h))
        driver.d_->documents = documents;
    return driver;
}

namespace {

// Appends what the raster library writes to a byte array.
ssize_t appendTo(void* ctx, unsigned char* buffer, size_t length) {
    static_cast<QByteArray*>(ctx)->append(reinterpret_cast<const char*>(buffer), qsizetype(length));
    return ssize_t(length);
}

Result notMade() {
    return Result::failure(ErrorKind::DocumentFailed,
                           QStringLiteral("ラスターデータを作成できません。"));
}

// Writes the pages, each drawn on the printable area and placed at offset on the page of the
// header, as one raster document: each dot black where the drawing is darker than mid grey (1
// bit), else its grey (8 bits), in the header's ink.
Result writeRaster(const std::vector<QImage>& pages, const QPoint& offset,
                   const cups_page_header2_t& header, bool pwg, QByteArray& out) {
    out.clear();
    cups_raster_t* raster = cupsRasterOpenIO(
        appendTo, &out, pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE_COMPRESSED);
    if (!raster) return notMade();
    const bool black = header.cupsColorSpace == CUPS_CSPACE_K;
    const bool bits = header.cupsBitsPerColor == 1;
    const int width = int(header.cupsWidth);
    const int height = int(header.cupsHeight);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    bool ok = true;
    for (const QImage& drawn : pages) {
        cups_page_header2_t h = header;
        ok = ok && cupsRasterWriteHeader2(raster, &h);
        const QImage grey = drawn.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; ok && y < height; ++y) {
            // White paper where nothing is drawn.
            std::fill(line.begin(), line.end(), black ? 0x00 : 0xff);
            const int row = y - offset.y();
            if (row >= 0 && row < grey.height()) {
                const uchar* in = grey.constScanLine(row);
                const int from = std::max(0, offset.x());
                const int to = std::min(width, offset.x() + grey.width());
                for (int x = from; x < to; ++x) {
                    const uchar g = in[x - offset.x()];
                    if (bits) {
                        const bool dark = g < 128;
                        const unsigned char bit = 0x80 >> (x % 8);
                        if (dark == black)
                            line[std::size_t(x / 8)] |= bit;
                        else
                            line[std::size_t(x / 8)] &= uchar(~bit);
                    } else {
                        line[std::size_t(x)] = black ? uchar(255 - g) : g;
                    }
                }
            }
            ok = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) ==
                 header.cupsBytesPerLine;
        }
    }
    cupsRasterClose(raster);
    if (!ok) {
        out.clear();
        return notMade();
    }
    return Result::success();
}

// A document drawn straight on the printer's dots: each page an image of the printable area at
// the printer's resolution, written as raster by the label writer once the document ends.
class RasterDocument final : public PrintDocument {
  public:
    RasterDocument(const QSize& area, const QPoint& offset, int dpi,
                   const cups_page_header2_t& header, bool pwg, SendDocument send,
                   PdfLabelWriter& writer)
        : area_(area),
          offset_(offset),
          dpi_(dpi),
          header_(header),
          pwg_(pwg),
          send_(std::move(send)),
          writer_(writer) {
        begin();
    }
    ~RasterDocument() override {
        if (painter_.isActive()) painter_.end();
    }
    bool started() const { return painter_.isActive(); }
    QPainter& painter() override { return painter_; }
    double dotsPerInch() const override { return dpi_; }
    DotGrid dotGrid() const override { return {1.0, -QPointF(offset_)}; }
    bool newPage() override {
        // The painter goes on with its state on the next page, as on a PDF writer.
        const QPen pen = painter_.pen();
        const QBrush brush = painter_.brush();
        const QFont font = painter_.font();
        const QTransform transform = painter_.transform();
        const QPainter::RenderHints hints = painter_.renderHints();
        const bool clipping = painter_.hasClipping();
        const QPainterPath clip = painter_.clipPath();
        painter_.end();
        begin();
        if (!painter_.isActive()) return false;
        painter_.setPen(pen);
        painter_.setBrush(brush);
        painter_.setFont(font);
        painter_.setRenderHints(hints);
        if (clipping) painter_.setClipPath(clip);
        painter_.setTransform(transform);
        return true;
    }
    Result finish() override {
        painter_.end();
        const Result handedOver = writer_.submitMade(
            [send = std::move(send_), format = pwg_ ? kPwgRaster : kCupsRaster](
                const QByteArray& bytes) { return send(bytes, format); },
            [pages = std::move(pages_), offset = offset_, header = header_, pwg = pwg_](
                QByteArray& bytes) { return writeRaster(pages, offset, header, pwg, bytes); });
        if (!handedOver) return handedOver;
        // A print job's own failure comes back with its own label.
        return writer_.flush();
    }
    void discard() override {
        if (painter_.isActive()) painter_.end();
        pages_.clear();
    }

  private:
    void begin() {
        QImage page(area_, QImage::Format_RGB32);
        const int perMetre = int(std::lround(dpi_ / 0.0254));
        page.setDotsPerMeterX(perMetre);
        page.setDotsPerMeterY(perMetre);
        page.fill(Qt::white);
        pages_.push_back(std::move(page));
        painter_.begin(&pages_.back());
    }

    QSize area_;
    QPoint offset_;
    int dpi_;
    cups_page_header2_t header_;
    bool pwg_;
    SendDocument send_;
    PdfLabelWriter& writer_;
    std::vector<QImage> pages_;
    QPainter painter_;
};

}  // namespace

// Fills the page header for a driver.
class RasterDocumentMaker {
  public:
    static bool header(RasterDriver& driver, const QPageLayout& layout, int dpi,
                       std::optional<QSizeF> pagePoints, const QStringList& options,
                       cups_page_header2_t& h) {
        RasterDriver::Driver& d = *driver.d_;
        if (d.documents == QueueDocuments::Pdf || !d.header(options, h) || !writable(h))
            return false;
        const QSizeF points = pagePoints.value_or(QSizeF(layout.fullRectPoints().size()));
        if (d.documents == QueueDocuments::PwgRaster) {
            // The PWG form of the driver's ink, on the page's media.
            const char* type = h.cupsColorSpace == CUPS_CSPACE_K
                                   ? (h.cupsBitsPerColor == 1 ? "black_1" : "black_8")
                                   : "sgray_8";
            pwg_media_t* media = pwgMediaForSize(int(std::lround(points.width() * 2540 / 72)),
                                                 int(std::lround(points.height() * 2540 / 72)));
            if (!media || !cupsRasterInitPWGHeader(&h, media, type, dpi, dpi, "one-sided", nullptr))
                return false;
        } else {
            h.HWResolution[0] = h.HWResolution[1] = unsigned(dpi);
            h.PageSize[0] = unsigned(std::lround(points.width()));
            h.PageSize[1] = unsigned(std::lround(points.height()));
            h.cupsPageSize[0] = float(points.width());
            h.cupsPageSize[1] = float(points.height());
            const QRectF area = layout.paintRect(QPageLayout::Point);
            h.ImagingBoundingBox[0] = unsigned(std::lround(area.left()));
            h.ImagingBoundingBox[1] = unsigned(std::lround(points.height() - area.bottom()));
            h.ImagingBoundingBox[2] = unsigned(std::lround(area.right()));
            h.ImagingBoundingBox[3] = unsigned(std::lround(points.height() - area.top()));
            h.cupsImagingBBox[0] = float(area.left());
            h.cupsImagingBBox[1] = float(points.height() - area.bottom());
            h.cupsImagingBBox[2] = float(area.right());
            h.cupsImagingBBox[3] = float(points.height() - area.top());
            h.Margins[0] = h.ImagingBoundingBox[0];
            h.Margins[1] = h.ImagingBoundingBox[1];
            h.NumCopies = 1;
            // The page on the printer's dots.
            h.cupsWidth = unsigned(std::lround(points.width() * dpi / 72));
            h.cupsHeight = unsigned(std::lround(points.height() * dpi / 72));
        }
        h.cupsBitsPerPixel = h.cupsBitsPerColor;
        h.cupsNumColors = 1;
        h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
        return h.cupsWidth > 0 && h.cupsHeight > 0;
    }
};

bool openRasterDocument(RasterDriver& driver, const QPageLayout& layout, int dpi,
                        std::optional<QSizeF> pagePoints, const QStringList& options,
                        SendDocument send, PdfLabelWriter& writer,
                        std::unique_ptr<PrintDocument>& document) {
    cups_page_header2_t h;
    if (!RasterDocumentMaker::header(driver, layout, dpi, pagePoints, options, h)) return false;
    const QRect area = layout.paintRectPixels(dpi);
    auto raster = std::make_unique<RasterDocument>(area.size(), area.topLeft(), dpi, h,
                                                   driver.documents() == QueueDocuments::PwgRaster,
                                                   std::move(send), writer);
    if (!raster->started()) return false;
    document = std::move(raster);
    return true;
}

}  // namespace pellix::platform
