#include "printer/windows/PreviewPanel.h"

#include "platform/PrinterSystem.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace pellix::printer {

namespace {

const QColor kDesk(0xA0, 0xA0, 0xA0);
const QColor kPrintable(0x20, 0x60, 0xD0);
const QColor kFailure(0xC0, 0x00, 0x00);
constexpr int kMargin = 6;  // pixels of desk around the page at the panel's size

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent, platform::PrinterSystem& printers)
    : QWidget(parent), printers_(printers) {
    setObjectName(QStringLiteral("PicturePreview"));
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("PreviewArea"));
    area_->setAlignment(Qt::AlignCenter);
    area_->setBackgroundRole(QPalette::Dark);
    picture_ = new QLabel;
    picture_->setObjectName(QStringLiteral("PreviewPicture"));
    area_->setWidget(picture_);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("PreviewCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    zoom_ = new QToolButton(this);
    zoom_->setObjectName(QStringLiteral("PreviewZoom"));
    zoom_->setText(kActualSize);
    zoom_->setCheckable(true);
    zoom_->setToolTip(QStringLiteral("ラベルを実際の大きさで表示します"));
    connect(zoom_, &QToolButton::toggled, this, &PreviewPanel::setActualSize);
}

void PreviewPanel::showLabel(std::optional<printing::LabelJob> job, const QString& caption) {
    job_ = std::move(job);
    text_ = caption;
    redraw();
}

bool PreviewPanel::actualSize() const {
    return zoom_->isChecked();
}

void PreviewPanel::setActualSize(bool on) {
    if (zoom_->isChecked() != on) {
        zoom_->setChecked(on);  // comes back here through toggled
        return;
    }
    redraw();
}

void PreviewPanel::resizeEvent(QResizeEvent*) {
    redraw();
}

void PreviewPanel::place() {
    const int line = fontMetrics().height();
    const int button = zoom_->sizeHint().height();
    const int bottom = std::max(2 * line + 4, button);
    area_->setGeometry(0, 0, width(), std::max(1, height() - bottom - 2));
    zoom_->setGeometry(width() - zoom_->sizeHint().width(), height() - bottom,
                       zoom_->sizeHint().width(), button);
    caption_->setGeometry(0, height() - bottom, std::max(1, width() - zoom_->width() - 4), bottom);
}

void PreviewPanel::redraw() {
    // The parts take their places here too: a panel not yet shown has had no resize event.
    place();
    QPalette p = caption_->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    QString caption = text_;
    if (!job_) {
        page_ = {};
        shown_ = {};
        picture_->clear();
        picture_->resize(area_->size());
        caption_->setText(caption);
        return;
    }
    const QSizeF pageMm = printers_.pageSizeMm();
    const int frame = area_->frameWidth();
    const QSize view = area_->size() - QSize(2 * frame, 2 * frame);
    double dpi;
    if (actualSize()) {
        dpi = logicalDpiX();
    } else {
        const double wIn = std::max(pageMm.width(), 1.0) / 25.4;
        const double hIn = std::max(pageMm.height(), 1.0) / 25.4;
        dpi = std::max(
            1.0, std::min((view.width() - 2 * kMargin) / wIn, (view.height() - 2 * kMargin) / hIn));
    }
    page_ = printing::previewLabel(*job_, printers_, dpi);

    const QSize size = page_.image.size() + QSize(2 * kMargin, 2 * kMargin);
    shown_ = QImage(actualSize() ? size : size.expandedTo(view), QImage::Format_RGB32);
    shown_.fill(kDesk);
    QPainter painter(&shown_);
    const QPoint at((shown_.width() - page_.image.width()) / 2,
                    (shown_.height() - page_.image.height()) / 2);
    painter.drawImage(at, page_.image);
    // The page's edge, and the printable area dashed inside it.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(at, page_.image.size()).adjusted(-1, -1, 0, 0));
    const QRectF printable = page_.printableMm;
    painter.setPen(QPen(kPrintable, 1, Qt::DashLine));
    painter.drawRect(
        QRectF(at.x() + page_.pixels(printable.left()), at.y() + page_.pixels(printable.top()),
               page_.pixels(printable.width()) - 1, page_.pixels(printable.height()) - 1));
    painter.end();
    picture_->setPixmap(QPixmap::fromImage(shown_));
    picture_->resize(shown_.size());

    if (!page_.outcome) {
        caption = page_.outcome.failure.message;
        p.setColor(QPalette::WindowText, kFailure);
    }
    caption_->setPalette(p);
    caption_->setText(caption);
}

}  // namespace pellix::printer
