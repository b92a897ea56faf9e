/*
 * Draws labels on the application printer through its document sink. Drawing calls open a document
 * lazily through ensureDocument, convert the current unit to device pixels and keep the first
 * failure for EndDoc to answer. Text is measured on a one-pixel image at the document's
 * resolution, or the printer's before a document exists, so measuring and printing agree. Font
 * measures are cached per font and resolution, and text widths and ink boxes per text, so that a
 * run or a check measuring the same texts again pays once.
 */
#include "printing/QPainterSurface.h"

#include "platform/Barcode.h"
#include "platform/Fonts.h"
#include "platform/PrinterSystem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pellix::printing {

namespace {
constexpr double kMmPerInch = 25.4;
// The thinnest rule, in millimetres.
constexpr double kMinRuleMm = 0.25;
// The most texts whose measures are kept per font: every title, price and line a run repeats,
// while a check of many rows, whose names and values differ, holds no more than this.
constexpr qsizetype kKeptTexts = 4096;
// The most fonts whose measures are kept: a label's few sizes at a few size adjustments. A
// surface that lives through many adjustments starts afresh past it.
constexpr std::size_t kKeptFonts = 32;

// Answers the kept measure of the text, or measures it and keeps it; at kKeptTexts entries the
// whole table is emptied first, so it never grows past that bound.
template <typename T>
T measured(QHash<QString, T>& kept, const QString& text, auto measure) {
    if (const auto at = kept.constFind(text); at != kept.constEnd()) return *at;
    if (kept.size() >= kKeptTexts) kept.clear();
    return *kept.insert(text, measure());
}
}  // namespace

QPainterSurface::QPainterSurface(platform::ApplicationPrinter& printer,
                                 platform::DocumentSink& documents)
    : printer_(printer), documents_(documents) {
    platform::installFontSubstitutions();
}

// The printer system serves as both the measuring printer and the document sink.
QPainterSurface::QPainterSurface(platform::PrinterSystem& printers)
    : QPainterSurface(printers, printers) {}

QPainterSurface::~QPainterSurface() {
    // A label that was not ended is discarded rather than handed to the printer.
    KillDoc();
}

QFont QPainterSurface::font() const {
    QFont f(face_);
    f.setPointSizeF(points_);
    f.setBold(bold_);
    f.setItalic(italic_);
    // Metrics independent of the device's pixel grid, so that measuring and printing agree.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void QPainterSurface::Font(const QString& face, double points, bool bold, bool italic) {
    face_ = face;
    points_ = points;
    bold_ = bold;
    italic_ = italic;
    // Dropping current_ makes the next measure look the new font up; each font setter below does
    // the same.
    current_ = nullptr;
}

void QPainterSurface::FontSize(double points) {
    points_ = points;
    current_ = nullptr;
}
void QPainterSurface::FontBold(bool on) {
    bold_ = on;
    current_ = nullptr;
}
void QPainterSurface::FontItalic(bool on) {
    italic_ = on;
    current_ = nullptr;
}
void QPainterSurface::ScaleMode(int mode) {
    scaleMode_ = mode;
}

// Mode 6 is the identity; the others scale millimetres. Mode 2 gives 72 / 25.4, about 2.835 points
// per millimetre, and any mode not listed is taken as twips, 1440 per inch.
double QPainterSurface::unitsPerMm() const {
    switch (scaleMode_) {
        case 2:
            return 72.0 / kMmPerInch;
        case 3:
            return (doc_ ? doc_->dotsPerInch() : printer_.dotsPerInch()) / kMmPerInch;
        case 5:
            return 1.0 / kMmPerInch;
        case 6:
            return 1.0;
        case 7:
            return 0.1;
        default:
            return 1440.0 / kMmPerInch;
    }
}

// Unit to millimetres, to inches, to dots: 10 mm in mode 6 at 600 dpi is 10 / 25.4 × 600, about
// 236.2 device pixels.
double QPainterSurface::devicePixels(double units) const {
    const double dpi = doc_ ? doc_->dotsPerInch() : printer_.dotsPerInch();
    return units / unitsPerMm() / kMmPerInch * dpi;
}

const QPaintDevice* QPainterSurface::measureDevice() const {
    const double dpi = doc_ ? doc_->dotsPerInch() : printer_.dotsPerInch();
    // Dots per metre from dots per inch: 600 dpi gives 23622. The image is remade only when this
    // changes, as it does when a document's resolution replaces the printer's.
    const int dpm = int(std::lround(dpi / 0.0254));
    if (measure_.isNull() || measure_.dotsPerMeterX() != dpm) {
        measure_ = QImage(1, 1, QImage::Format_ARGB32);
        measure_.setDotsPerMeterX(dpm);
        measure_.setDotsPerMeterY(dpm);
    }
    return &measure_;
}

double QPainterSurface::ScaleWidth() const {
    return printer_.printableAreaMm().width() * unitsPerMm();
}
double QPainterSurface::ScaleHeight() const {
    return printer_.printableAreaMm().height() * unitsPerMm();
}

QPainterSurface::FontMeasures& QPainterSurface::measures() const {
    const QPaintDevice* device = measureDevice();
    // The image's logical resolution, not the dpi above, is the key, since the dots per metre were
    // rounded.
    const double dpi = device->logicalDpiY();
    if (current_ && currentDpi_ == dpi) return *current_;
    const auto key = std::make_tuple(face_, points_, bold_, italic_, dpi);
    auto at = measures_.find(key);
    if (at == measures_.end()) {
        // Emptying the map also drops the entry current_ pointed to; current_ is set again just
        // below.
        if (measures_.size() >= kKeptFonts) measures_.clear();
        at = measures_.try_emplace(key, FontMeasures{QFontMetricsF(font(), device), {}, {}}).first;
    }
    current_ = &at->second;
    currentDpi_ = dpi;
    return *current_;
}

double QPainterSurface::TextWidth(const QString& text) const {
    FontMeasures& m = measures();
    // Advance in device pixels, divided by the pixels of one unit, gives the width in the current
    // unit.
    return measured(m.widths, text, [&] { return m.metrics.horizontalAdvance(text); }) /
           devicePixels(1.0);
}

double QPainterSurface::TextHeight(const QString&) const {
    // The height is that of a line of the font, whatever the text.
    return measures().metrics.height() / devicePixels(1.0);
}

QRectF QPainterSurface::TextBox(const QString& text) const {
    FontMeasures& m = measures();
    const QRectF ink = measured(m.inks, text, [&] { return m.metrics.boundingRect(text); });
    const double perUnit = devicePixels(1.0);
    // The ink box is measured from the baseline, so adding the ascent places it from the top of
    // the line, where Print draws it.
    return {x_ + ink.left() / perUnit, y_ + (m.metrics.ascent() + ink.top()) / perUnit,
            ink.width() / perUnit, ink.height() / perUnit};
}

bool QPainterSurface::ensureDocument() {
    if (doc_) return true;
    // A failure still kept stops every later operation from opening another document until EndDoc
    // answers it.
    if (!failure_) return false;  // no second attempt before the failure is answered
    if (Result opened = documents_.openDocument(title_, doc_); !opened || !doc_) {
        doc_.reset();
        failure_ = !opened ? opened
                           : Result::failure(ErrorKind::DocumentFailed,
                                             QStringLiteral("印刷を開始できません。"));
        return false;
    }
    QPainter& p = doc_->painter();
    // Within what the document's painter is already clipped to (a label sheet's cell).
    p.setClipRect(QRect(QPoint(0, 0), QSize(p.device()->width(), p.device()->height())),
                  Qt::IntersectClip);
    return true;
}

void QPainterSurface::Print(const QString& text) {
    if (ensureDocument()) {
        QPainter& p = doc_->painter();
        const QFont f = font();
        p.setFont(f);
        p.setPen(Qt::black);
        const QFontMetricsF fm(f, p.device());
        // The text's top is at y_, so it is drawn on a baseline one ascent lower, measured on the
        // document's own device.
        p.drawText(QPointF(devicePixels(x_), devicePixels(y_) + fm.ascent()), text);
    }
    // The position moves even when no document could be opened, so the layout goes on as if the
    // text had printed.
    y_ = float(y_ + TextHeight(text));
    x_ = 0;
}

void QPainterSurface::Line(double x1, double y1, double x2, double y2) {
    if (!ensureDocument()) return;
    QPainter& p = doc_->painter();
    // The thickness is in the printer's own dots, and at least kMinRuleMm, so that a rule prints
    // as one on every printer.
    const platform::DotGrid grid = doc_->dotGrid();
    // The grid pitch is device pixels per printer dot. At 1200 dpi with pitch 2 the printer has
    // 600 dpi, and 0.25 mm is 5.9 dots, rounded up to 6 dots, 12 pixels. The 1e-9 keeps an exact
    // whole from rounding one dot up.
    const double printerDpi = doc_->dotsPerInch() / grid.pitch;
    const int dots =
        std::max({1, drawWidth_, int(std::ceil(kMinRuleMm / kMmPerInch * printerDpi - 1e-9))});
    const double thickness = dots * grid.pitch;
    const QPointF from(devicePixels(x1), devicePixels(y1));
    const QPointF to(devicePixels(x2), devicePixels(y2));
    // Sloped and upright lines are stroked with a pen and only level lines are snapped.
    if (from.y() != to.y()) {
        p.setPen(QPen(Qt::black, thickness, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(from, to);
        return;
    }
    // A level line lies on the printer's dots: whole dots thick, with no dot half covered.
    const auto onGrid = [&grid](double v, double origin) {
        return origin + std::round((v - origin) / grid.pitch) * grid.pitch;
    };
    const double top = onGrid(from.y() - thickness / 2, grid.origin.y());
    const double left = onGrid(std::min(from.x(), to.x()), grid.origin.x());
    const double right = onGrid(std::max(from.x(), to.x()), grid.origin.x());
    p.save();
    // Without antialiasing the snapped rectangle covers whole dots only.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(left, top, right - left, thickness), Qt::black);
    p.restore();
}

void QPainterSurface::PaintPicture(const platform::BarcodePicture& picture, double x, double y,
                                   double width) {
    if (!ensureDocument()) return;
    // The picture's natural height in millimetres, in the current unit, then in device pixels
    // below.
    const double height = picture.naturalSizeMm().height() * unitsPerMm();
    picture.paint(
        doc_->painter(),
        QRectF(devicePixels(x), devicePixels(y), devicePixels(width), devicePixels(height)),
        doc_->dotGrid());
}

void QPainterSurface::NewPage() {
    if (!ensureDocument()) return;
    // A refused page is recorded only if no earlier failure is kept, so EndDoc answers the first.
    if (!doc_->newPage() && failure_)
        failure_ =
            Result::failure(ErrorKind::DocumentFailed, QStringLiteral("改ページできません。"));
}

Result QPainterSurface::EndDoc() {
    Result answer = std::exchange(failure_, Result::success());
    if (!doc_) return answer;
    const Result handedOver = doc_->finish();
    doc_.reset();
    // An earlier failure wins over the hand-over's result; the document is still finished and
    // released.
    return !answer ? answer : handedOver;
}

void QPainterSurface::KillDoc() {
    if (!doc_) return;
    doc_->discard();
    doc_.reset();
}

QPointF QPainterSurface::CalibratedOrigin(QPointF originMm) const {
    return printer_.calibratedOrigin(originMm);
}

}  // namespace pellix::printing
