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
    // Actual size: one millimetre of the label is one millimetre of the screen.
    void setActualSize(bool on);
    bool actualSize() const;

    // What the panel shows, as drawn last.
    const printing::PreviewPage& page() const { return page_; }
    QImage shown() const { return shown_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Places the picture, the caption and the button in the panel.
    void place();

    QScrollArea* area_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* zoom_ = nullptr;
    platform::PrinterSystem& printers_;
    std::optional<printing::LabelJob> job_;
    QString text_;
    printing::PreviewPage page_;
    QImage shown_;
};

// Caption and label text of the actual-size button.
inline const QString kActualSize = QStringLiteral("等倍");

}  // namespace pellix::printer
