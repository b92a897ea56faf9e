#pragma once

#include "printing/LabelPreview.h"

#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace pellix::platform {
class PrinterSystem;
}

namespace pellix::printer {

// A label sheet as a preview shows it: the sheet, the position the run starts at, and the
// position of the label shown (0: none); the positions before the start are skipped, those from
// the start to the label's are used by the labels before it, the rest are free.
struct SheetView {
    printing::SheetLayout sheet;
    int start = 1;
    int position = 0;
};

// The label preview of a window: the application printer's page with its outline, its printable
// area (dashed) and the label the renderer draws on it, scaled to the panel or at its actual
// size ("等倍"), with a caption under it (the row shown, or why nothing prints).
class PreviewPanel final : public QWidget {
    Q_OBJECT
  public:
    PreviewPanel(QWidget* parent, platform::PrinterSystem& printers);

    // Shows the label of the job with the caption, or only the caption when there is no job.
    void showLabel(std::optional<printing::LabelJob> job, const QString& caption);
    // Draws the label again at the panel's size (or actual size).
    void redraw();
    // Shows the whole sheet with the label in its cell, or the printer's page (none).
    void setSheet(std::optional<SheetView> sheet);
    const std::optional<SheetView>& sheet() const { return sheet_; }
    // The sheet's position at a point of the picture; 0 outside every cell.
    int positionAt(QPoint picturePoint) const;
    // Actual size: one millimetre of the label is one millimetre of the screen.
    void setActualSize(bool on);
    bool actualSize() const;

    // What the panel shows, as drawn last.
    const printing::PreviewPage& page() const { return page_; }
    QImage shown() const { return shown_; }

  signals:
    // A cell of the sheet was clicked.
    void positionClicked(int position);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Places the picture, the caption and the button in the panel.
    void place();
    // Draws the sheet with its cells marked, at dpi, at the place on the shown image.
    void drawSheet(double dpi);

    QScrollArea* area_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* zoom_ = nullptr;
    platform::PrinterSystem& printers_;
    std::optional<printing::LabelJob> job_;
    QString text_;
    printing::PreviewPage page_;
    QImage shown_;
    std::optional<SheetView> sheet_;
    QPoint sheetAt_;  // the sheet's corner on the shown image
    double sheetDpi_ = 0;
};

// Caption and label text of the actual-size button.
inline const QString kActualSize = QStringLiteral("等倍");

}  // namespace pellix::printer
