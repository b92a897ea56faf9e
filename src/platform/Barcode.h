#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>

class QPainter;

namespace pellix::platform {

// The barcode layer: the barcode text "JAN-" followed by the barcode value becomes a picture
// of the bars.
//
// The barcode text. "JAN-" says the value is a JAN (EAN) number; it must be followed by digits
// only:
//  - 12 digits: EAN-13, the check digit is computed and added;
//  - 13 digits: EAN-13, the last digit must be the right check digit;
//  - 7 digits: EAN-8, the check digit is computed and added;
//  - 8 digits: EAN-8, the last digit must be the right check digit.
// Any other text (no prefix, other characters, other lengths, a wrong check digit) gives no
// barcode.
//
// The three parameters (print values 5, 25, 1):
//  - p1: width of the narrowest bar (one module) in pixels at 96 dpi; below 1 counts as 1.
//  - p2: height of the bars in pixels at 96 dpi; below 1 gives 50 modules.
//  - p3: quiet zones: non-zero keeps the light margins the symbol needs on both sides (EAN-13:
//    11 modules left, 7 right; EAN-8: 7 and 7), 0 gives the bars alone.
// The picture never holds the digits: the label prints them as text of its own.

// The longest barcode value a symbol of the label carries (EAN-13's digits): a longer value gives
// no barcode, whatever it holds.
inline constexpr qsizetype kLongestBarcodeValue = 13;

// The digits of a valid barcode text with the check digit in place (13 or 8 digits).
std::optional<QByteArray> janDigits(const QByteArray& barcodeText);

// The check digit of the 12 (EAN-13) or 7 (EAN-8) digits before it.
int eanCheckDigit(const QByteArray& digits);

// A printer's dots as seen in a painter's device pixels: dot edges lie at origin + k * pitch on
// both axes. The default grid is the device's own pixels.
struct DotGrid {
    double pitch = 1;  // device pixels per dot
    QPointF origin;    // a dot corner, in device pixels
};

// The fewest dots a barcode module is printed with.
inline constexpr int kMinModuleDots = 2;
// GS1's nominal module width of an EAN-13 symbol (magnification 1.0), in millimetres.
inline constexpr double kNominalModuleMm = 0.33;

// Resolution assumed for a printer that states none, in dots per inch.
inline constexpr int kDefaultPrinterDpi = 300;

// A barcode as bars in module units, with the natural size of the picture at 96 dpi.
struct BarcodePicture {
    struct Bar {
        double x = 0;      // left edge in modules from the picture's left edge
        double width = 0;  // in modules
    };
    QByteArray digits;  // the encoded number, check digit included
    QList<Bar> bars;
    int modules = 0;          // picture width in modules, quiet zones included
    double modulePixels = 1;  // module width in pixels at 96 dpi
    double heightPixels = 0;  // bar height in pixels at 96 dpi

    // Natural size in pixels at 96 dpi.
    QSizeF naturalSize() const { return {modules * modulePixels, heightPixels}; }
    // Natural size in millimetres.
    QSizeF naturalSizeMm() const;

    // Width of one module in whole dots when the picture is drawn widthDots wide: rounded down,
    // never below kMinModuleDots, so that every bar of one width prints equally wide.
    int moduleDots(double widthDots) const;
    // Width in millimetres of the picture drawn widthMm wide on a printer of dpi dots per inch.
    double printedWidthMm(double widthMm, double dpi) const;

    // Paints the bars black into target (painter coordinates) on the dot grid: the left and top
    // edges on the nearest dot, every module moduleDots() dots wide, no antialiasing. The
    // picture is then up to one module per module narrower than target, never wider.
    void paint(QPainter& painter, const QRectF& target, const DotGrid& grid = {}) const;
};

// Encodes a barcode text with the three parameters; nullopt when it gives no barcode.
std::optional<BarcodePicture> encodeBarcode(const QByteArray& barcodeText, std::int16_t p1,
                                            std::int16_t p2, std::int16_t p3);

// The in-process hand-over of barcode pictures, in place of the system clipboard: it holds a
// picture or nothing, and the operator's clipboard is never touched.
struct PictureSlot {
    std::optional<BarcodePicture> picture;
    bool hasPicture() const { return picture.has_value(); }
};

// Makes the barcode of the text and leaves it in the slot; a text that gives no barcode empties
// the slot, so no earlier picture is taken for it. Answers 1 when a picture was made, else 0.
std::int32_t BarcodeCopy(const QByteArray& barcodeText, std::int16_t p1, std::int16_t p2,
                         std::int16_t p3, PictureSlot& slot);

}  // namespace pellix::platform
