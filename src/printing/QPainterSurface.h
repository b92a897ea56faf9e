#pragma once

#include "printing/PrinterSurface.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <map>
#include <memory>
#include <tuple>

namespace pellix::platform {
class ApplicationPrinter;
class DocumentSink;
class PrinterSystem;
class PrintDocument;
}  // namespace pellix::platform

namespace pellix::printing {

// The surface on the application printer. Text is drawn in device pixels with point-sized fonts
// (never through a painter scaled to millimetres, which spoils synthesised bold at small sizes);
// barcodes are drawn as bars of whole printer dots.
class QPainterSurface final : public PrinterSurface {
  public:
    // Measures on the application printer; its documents go to the sink.
    QPainterSurface(platform::ApplicationPrinter& printer, platform::DocumentSink& documents);
    explicit QPainterSurface(platform::PrinterSystem& printers);
    ~QPainterSurface() override;  // a document still open is discarded

    void JobTitle(const QString& title) override { title_ = title; }
    void Font(const QString& face, double points, bool bold, bool italic) override;
    void FontSize(double points) override;
    void FontBold(bool on) override;
    void FontItalic(bool on) override;
    void ScaleMode(int mode) override;
    double ScaleWidth() const override;
    double ScaleHeight() const override;
    double CurrentX() const override { return x_; }
    double CurrentY() const override { return y_; }
    void CurrentX(double x) override { x_ = float(x); }
    void CurrentY(double y) override { y_ = float(y); }
    void Print(const QString& text) override;
    double TextWidth(const QString& text) const override;
    double TextHeight(const QString& text) const override;
    QRectF TextBox(const QString& text) const override;
    void DrawWidth(int pixels) override { drawWidth_ = pixels; }
    void Line(double x1, double y1, double x2, double y2) override;
    void PaintPicture(const platform::BarcodePicture& picture, double x, double y,
                      double width) override;
    void NewPage() override;
    Result EndDoc() override;
    void KillDoc() override;
    QPointF CalibratedOrigin(QPointF originMm) const override;
    bool OnLabelSheet() const override { return onSheet_; }
    // The printer measures one cell of a label sheet.
    void setOnLabelSheet(bool on) { onSheet_ = on; }

    // The font text is printed in.
    QFont font() const;

  private:
    bool ensureDocument();
    double unitsPerMm() const;
    double devicePixels(double units) const;  // a length in the current unit, in device pixels
    const QPaintDevice* measureDevice() const;

    // The measures of the current font at the measuring resolution, with the widths and ink
    // boxes of the texts measured in it: a label measures the same titles, prices and lines
    // again and again, and a check measures every row's label.
    struct FontMeasures {
        QFontMetricsF metrics;
        QHash<QString, double> widths;  // advance, in device pixels
        QHash<QString, QRectF> inks;    // ink box from the baseline, in device pixels
    };
    FontMeasures& measures() const;

    platform::ApplicationPrinter& printer_;
    platform::DocumentSink& documents_;
    std::unique_ptr<platform::PrintDocument> doc_;
    Result failure_;  // the first failure since the last EndDoc
    QString title_ = QStringLiteral("Pellix");
    QString face_;
    double points_ = 9;
    bool bold_ = false;
    bool italic_ = false;
    int scaleMode_ = 1;
    float x_ = 0;  // the printer keeps positions in single precision
    float y_ = 0;
    int drawWidth_ = 1;
    bool onSheet_ = false;
    mutable QImage measure_;
    // Per font (face, points, bold, italic) and resolution.
    mutable std::map<std::tuple<QString, double, bool, bool, double>, FontMeasures> measures_;
    mutable FontMeasures* current_ = nullptr;  // of the current font, until it changes
    mutable double currentDpi_ = 0;
};

}  // namespace pellix::printing
