/*
 * Turns a "JAN-" barcode text into EAN bars measured in modules, and paints them so that each
 * module is a whole number of printer dots. janDigits checks the digits and completes them with
 * eanCheckDigit. encodeBarcode then asks zint for the symbol's vector rectangles, rescales them to
 * module units and adds optional quiet zones. moduleDots, printedWidthMm and paint share one rule:
 * a module spans the same whole number of dots, never fewer than kMinModuleDots. BarcodeCopy
 * stores each result in a PictureSlot, replacing whatever the slot held before.
 */
#include "platform/Barcode.h"

#include <zint.h>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

namespace pellix::platform {

namespace {

const QByteArray kPrefix = QByteArrayLiteral("JAN-");
constexpr int kDefaultHeightModules = 50;

bool allDigits(const QByteArray& s) {
    return !s.isEmpty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

int eanCheckDigit(const QByteArray& digits) {
    // Weights 3 and 1 alternate from the rightmost digit.
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i] - '0') * weight;
        weight = 4 - weight;
    }
    // The outer % 10 turns a sum ending in 0 into 0 instead of 10. For example, 490123456789 sums
    // to 126, which gives a check digit of 4. Empty input gives 0.
    return (10 - sum % 10) % 10;
}

std::optional<QByteArray> janDigits(const QByteArray& barcodeText) {
    // The length is checked first, so an overlong text is refused before its characters are looked
    // at.
    if (!barcodeText.startsWith(kPrefix) ||
        barcodeText.size() > kPrefix.size() + kLongestBarcodeValue)
        return std::nullopt;
    const QByteArray value = barcodeText.mid(kPrefix.size());
    if (!allDigits(value)) return std::nullopt;
    // Seven or twelve digits get the computed check digit appended. Eight or thirteen digits must
    // already end in the right one.
    switch (value.size()) {
        case 12:
        case 7:
            return value + char('0' + eanCheckDigit(value));
        case 13:
        case 8:
            if (value.back() - '0' != eanCheckDigit(value.left(value.size() - 1)))
                return std::nullopt;
            return value;
        default:
            return std::nullopt;
    }
}

QSizeF BarcodePicture::naturalSizeMm() const {
    const QSizeF px = naturalSize();
    return {px.width() * 25.4 / 96.0, px.height() * 25.4 / 96.0};
}

int BarcodePicture::moduleDots(double widthDots) const {
    if (modules <= 0) return kMinModuleDots;
    // A width that is a whole number of modules up to rounding error keeps that number. A bar of
    // one dot prints as wide as the printer's head happens to make it: never fewer than two.
    return std::max(kMinModuleDots, int(std::floor(widthDots / modules + 1e-9)));
}

double BarcodePicture::printedWidthMm(double widthMm, double dpi) const {
    if (dpi <= 0) return 0;
    // The width is converted to dots, cut to whole dots per module and converted back to
    // millimetres. For example, 113 modules drawn 30 mm wide at 300 dpi is 354.3 dots, so 3 dots
    // per module. That makes 339 dots, or about 28.70 mm. A dpi of zero or below gives 0.
    return moduleDots(widthMm / 25.4 * dpi) * modules / dpi * 25.4;
}

void BarcodePicture::paint(QPainter& painter, const QRectF& target, const DotGrid& grid) const {
    if (modules <= 0 || target.width() <= 0 || target.height() <= 0 || grid.pitch <= 0) return;
    // Work in device pixels, whatever the painter's transformation.
    const QRectF device = painter.deviceTransform().mapRect(target);
    const auto onGrid = [&grid](double v, double origin) {
        // Snaps a coordinate to the nearest dot edge. For example, with pitch 2 and origin 0.5,
        // the value 10.2 becomes 0.5 + round(4.85) * 2 = 10.5.
        return origin + std::round((v - origin) / grid.pitch) * grid.pitch;
    };
    const double left = onGrid(device.left(), grid.origin.x());
    const double top = onGrid(device.top(), grid.origin.y());
    // The bottom edge is kept at least one dot below the top, so even a very short target still
    // prints bars one dot high.
    const double bottom = std::max(top + grid.pitch, onGrid(device.bottom(), grid.origin.y()));
    const double module = moduleDots(device.width() / grid.pitch) * grid.pitch;
    painter.save();
    // The coordinates are already device pixels, so the painter's transformation is dropped. save
    // and restore hand it back to the caller unchanged.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : bars)
        painter.fillRect(QRectF(left + bar.x * module, top, bar.width * module, bottom - top),
                         Qt::black);
    painter.restore();
}

std::optional<BarcodePicture> encodeBarcode(const QByteArray& barcodeText, std::int16_t p1,
                                            std::int16_t p2, std::int16_t p3) {
    // The digits are checked here, not by zint, which pads or reinterprets short input.
    const auto digits = janDigits(barcodeText);
    if (!digits) return std::nullopt;
    // The check digit is removed because zint appends its own.
    const QByteArray data = digits->left(digits->size() - 1);  // zint adds the check digit

    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) return std::nullopt;
    // Without human-readable text or guard descent, every rectangle has the bar height and no
    // digits enter the picture.
    symbol->symbology = BARCODE_EANX;
    symbol->show_hrt = 0;
    symbol->guard_descent = 0;
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                        int(data.size())) >= ZINT_ERROR)
        return std::nullopt;
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector)
        return std::nullopt;

    const int symbolModules = symbol->width;  // 95 for EAN-13, 67 for EAN-8
    if (symbolModules <= 0) return std::nullopt;
    double minX = 1e300;
    double maxX = -1e300;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
        minX = std::min(minX, double(r->x));
        maxX = std::max(maxX, double(r->x + r->width));
    }
    if (maxX <= minX) return std::nullopt;
    // EAN guards begin and end with a bar, so the rectangles span all symbolModules modules, and
    // this ratio is one module in zint's units.
    const double unit = (maxX - minX) / symbolModules;

    BarcodePicture picture;
    picture.digits = *digits;
    const bool ean13 = digits->size() == 13;
    // With p3 non-zero, each bar is shifted right by the left quiet zone, which is 11 modules for
    // EAN-13 and 7 for EAN-8. The right zone is 7 modules for both.
    const int left = p3 != 0 ? (ean13 ? 11 : 7) : 0;
    const int right = p3 != 0 ? 7 : 0;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next)
        picture.bars << BarcodePicture::Bar{left + std::round((r->x - minX) / unit),
                                            std::round(r->width / unit)};
    std::sort(picture.bars.begin(), picture.bars.end(),
              [](const auto& a, const auto& b) { return a.x < b.x; });
    // For example, an EAN-13 symbol with quiet zones is 11 + 95 + 7 = 113 modules wide.
    picture.modules = left + symbolModules + right;
    picture.modulePixels = std::max<int>(1, p1);
    // When p2 is below 1, the height falls back to 50 modules. With p1 = 5 that makes 250 pixels.
    picture.heightPixels = p2 >= 1 ? double(p2) : kDefaultHeightModules * picture.modulePixels;
    return picture;
}

std::int32_t BarcodeCopy(const QByteArray& barcodeText, std::int16_t p1, std::int16_t p2,
                         std::int16_t p3, PictureSlot& slot) {
    // A failed encoding also overwrites the slot with nullopt, so a stale picture never stands in
    // for this text.
    slot.picture = encodeBarcode(barcodeText, p1, p2, p3);
    return slot.picture ? 1 : 0;
}

}  // namespace pellix::platform
