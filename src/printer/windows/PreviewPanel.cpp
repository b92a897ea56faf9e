/*
 * Draws a preview of either one label page or a label sheet with its cells marked. The preview
 * sits in a scroll area, with a caption and an actual-size toggle below it. setSheet and showLabel
 * store what to show and call redraw, which lays out the parts, picks a resolution, renders
 * through the printing preview functions, and keeps the drawn page's offset and resolution in
 * sheetAt_ and sheetDpi_. Clicks on the picture go through eventFilter to positionAt, which uses
 * those two values to turn pixels back into a cell number that is emitted as positionClicked. When
 * both a sheet and a job are set, the sheet wins and the job is drawn into it at the shown
 * position.
 */
#include "printer/windows/PreviewPanel.h"

#include "platform/PrinterSystem.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
// The marks of a sheet's cells: skipped, used by the labels before the one shown, its own, free.
const QColor kSkipped(0xC8, 0xC8, 0xC8);
const QColor kUsed(0xD8, 0xE8, 0xFF);
const QColor kCellEdge(0x90, 0x90, 0x90);
const QColor kShownEdge(0x20, 0x60, 0xD0);

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent, platform::PrinterSystem& printers)
    : QWidget(parent), printers_(printers) {
    setObjectName(QStringLiteral("PicturePreview"));
    // picture_ has no parent until setWidget hands it to the scroll area, which then owns it.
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
    // Presses on picture_ reach eventFilter through this filter.
    picture_->installEventFilter(this);
}

void PreviewPanel::setSheet(std::optional<SheetView> sheet) {
    sheet_ = std::move(sheet);
    // The pointing cursor appears only with a sheet, the only case in which clicks pick a cell.
    picture_->setCursor(sheet_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    redraw();
}

int PreviewPanel::positionAt(QPoint point) const {
    // A non-positive sheetDpi_ means there is no drawn sheet to map against, so nothing is hit.
    if (!sheet_ || sheetDpi_ <= 0) return 0;
    // Pixels map back to millimetres on the sheet. At 50 dpi, a point 100 px right of sheetAt_ is
    // 100 × 25.4 / 50 = 50.8 mm from the sheet's left edge.
    const QPointF mm = QPointF(point - sheetAt_) * 25.4 / sheetDpi_;
    // Cells are tried from 1 upwards and the first that contains the point wins; a point between
    // cells returns 0.
    for (int n = 1; n <= sheet_->sheet.labels(); ++n)
        if (sheet_->sheet.cell(n).contains(mm)) return n;
    return 0;
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseButtonPress && sheet_) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (const int n = positionAt(press->position().toPoint()); n > 0) emit positionClicked(n);
        // A press on the picture is consumed whenever a sheet is shown, even one that misses every
        // cell, so no later handler sees it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewPanel::drawSheet(double dpi) {
    const SheetView& v = *sheet_;
    QList<printing::SheetLabel> labels;
    // The job is placed only at a position of 1 or more; otherwise the sheet is previewed empty.
    if (job_ && v.position > 0) labels << printing::SheetLabel{v.position, *job_};
    page_ = {};
    page_.dpi = dpi;
    page_.pageMm = v.sheet.sheetMm;
    // The whole sheet counts as printable, so the dashed rectangle that redraw adds lies on the
    // page edge.
    page_.printableMm = QRectF(QPointF(0, 0), v.sheet.sheetMm);
    page_.image = printing::previewSheet(v.sheet, labels, printers_, dpi, &page_.outcome);
    // The cells under the labels: marked first, the label drawn over its own.
    QImage marked(page_.image.size(), QImage::Format_RGB32);
    marked.fill(Qt::white);
    QPainter p(&marked);
    p.setRenderHint(QPainter::Antialiasing);
    for (int n = 1; n <= v.sheet.labels(); ++n) {
        const QRectF mm = v.sheet.cell(n);
        const QRectF cell(page_.pixels(mm.left()), page_.pixels(mm.top()), page_.pixels(mm.width()),
                          page_.pixels(mm.height()));
        const double r = page_.pixels(v.sheet.cornerMm);
        QPainterPath outline;
        // The half-pixel inset keeps a 1-pixel outline inside the cell instead of straddling its
        // edge.
        outline.addRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        // With start 3 and position 5, cells 1 and 2 are filled grey as skipped and 3 and 4 light
        // blue as used. Cell 5 gets a 2-pixel blue edge, and later cells get only a thin grey
        // outline.
        const bool skipped = n < v.start;
        const bool used = v.position > 0 && n >= v.start && n < v.position;
        if (skipped || used) p.fillPath(outline, skipped ? kSkipped : kUsed);
        p.setPen(QPen(n == v.position ? kShownEdge : kCellEdge, n == v.position ? 2 : 1));
        p.drawPath(outline);
    }
    // Multiplying the render over the white-based marks lets its white areas show the marks
    // through while darker ink stays on top.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.drawImage(0, 0, page_.image);
    p.end();
    // page_.image now holds the marked composite, which redraw frames and shows.
    page_.image = marked;
}

void PreviewPanel::showLabel(std::optional<printing::LabelJob> job, const QString& caption) {
    job_ = std::move(job);
    text_ = caption;
    redraw();
}

bool PreviewPanel::actualSize() const {
    return zoom_->isChecked();
}

// Called with a new state, it only changes the button's check; toggled then re-enters with a
// matching state and redraws exactly once.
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
    // The bottom strip is as tall as two caption lines plus 4 pixels, or the button, whichever is
    // taller. The scroll area gets the rest less 2 pixels, but never under 1.
    const int bottom = std::max(2 * line + 4, button);
    area_->setGeometry(0, 0, width(), std::max(1, height() - bottom - 2));
    zoom_->setGeometry(width() - zoom_->sizeHint().width(), height() - bottom,
                       zoom_->sizeHint().width(), button);
    caption_->setGeometry(0, height() - bottom, std::max(1, width() - zoom_->width() - 4), bottom);
}

void PreviewPanel::redraw() {
    // The parts take their places here too: a panel not yet shown has had no resize event.
    place();
    // The caption colour is reset from the panel on every redraw, so red left by an earlier
    // failure does not stay.
    QPalette p = caption_->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    QString caption = text_;
    // With nothing to show, the picture is emptied and sized to the area, and only the caption
    // text is set.
    if (!job_ && !sheet_) {
        page_ = {};
        shown_ = {};
        picture_->clear();
        picture_->resize(area_->size());
        caption_->setText(caption);
        return;
    }
    // A sheet uses its own size; a lone label uses the printer's page size.
    const QSizeF pageMm = sheet_ ? sheet_->sheet.sheetMm : printers_.pageSizeMm();
    const int frame = area_->frameWidth();
    const QSize view = area_->size() - QSize(2 * frame, 2 * frame);
    double dpi;
    // Actual size uses the screen's logical dpi. Otherwise the dpi is the largest that fits the
    // page inside the frame, with kMargin on each side. For a 210 × 297 mm page in a 400 × 500
    // view, width gives 388 / 8.27 ≈ 46.9 and height 488 / 11.69 ≈ 41.7, so dpi ≈ 41.7. Sides
    // under 1 mm count as 1 mm, and the dpi never drops below 1.
    if (actualSize()) {
        dpi = logicalDpiX();
    } else {
        const double wIn = std::max(pageMm.width(), 1.0) / 25.4;
        const double hIn = std::max(pageMm.height(), 1.0) / 25.4;
        dpi = std::max(
            1.0, std::min((view.width() - 2 * kMargin) / wIn, (view.height() - 2 * kMargin) / hIn));
    }
    if (sheet_)
        drawSheet(dpi);
    else
        page_ = printing::previewLabel(*job_, printers_, dpi);

    const QSize size = page_.image.size() + QSize(2 * kMargin, 2 * kMargin);
    // In fit mode the image is at least the view's size, so the page is centred in view. At actual
    // size it is only the page plus margins, and the area scrolls.
    shown_ = QImage(actualSize() ? size : size.expandedTo(view), QImage::Format_RGB32);
    shown_.fill(kDesk);
    QPainter painter(&shown_);
    const QPoint at((shown_.width() - page_.image.width()) / 2,
                    (shown_.height() - page_.image.height()) / 2);
    painter.drawImage(at, page_.image);
    // The page's offset and dpi are kept for positionAt, which maps clicks with them.
    sheetAt_ = at;
    sheetDpi_ = dpi;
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
    // At actual size a sheet is scrolled to the cell of the label shown.
    if (sheet_ && actualSize() && sheet_->position >= 1) {
        const QRectF cellMm = sheet_->sheet.cell(sheet_->position);
        const double perMm = dpi / 25.4;
        const QPointF centre = QPointF(at) + cellMm.center() * perMm;
        area_->ensureVisible(qRound(centre.x()), qRound(centre.y()),
                             qRound(cellMm.width() * perMm / 2) + kMargin,
                             qRound(cellMm.height() * perMm / 2) + kMargin);
    }

    // A failed render replaces the caption with the failure's message in red.
    if (!page_.outcome) {
        caption = page_.outcome.failure.message;
        p.setColor(QPalette::WindowText, kFailure);
    }
    caption_->setPalette(p);
    caption_->setText(caption);
}

}  // namespace pellix::printer
