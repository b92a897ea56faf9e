/*
 * Places each label of a run into the next cell of a label sheet, with one printer document per
 * sheet. Each label is drawn through a Cell document that shifts the sheet's painter to its cell
 * and clips it there. openDocument opens the sheet's document for the first label and hands out a
 * Cell. The Cell's finish or discard reports back through cellEnded, which advances the position
 * and ends the sheet after its last cell. The label titles of each handed-over sheet are kept so
 * queue waits and lost documents are reported per label. SheetRun redirects a run's context
 * through the placement when a sheet is chosen, and on destruction hands over the last sheet and
 * stores the next position.
 */
#include "printing/SheetPlacement.h"

#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"

#include <QPageSize>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pellix::printing {

namespace {
constexpr double kMmPerInch = 25.4;
// The paper of every sheet the program knows.
constexpr int kA4Paper = 9;
}  // namespace

// One label's document: the sheet's painter moved to the cell's corner and clipped to the cell.
class SheetPlacement::Cell final : public platform::PrintDocument {
  public:
    // The save here is matched by the restore in finish or discard, so each cell's translate and
    // clip are undone before the next cell sets its own.
    Cell(SheetPlacement& owner, const QRectF& cellPx) : owner_(owner), cellPx_(cellPx) {
        QPainter& p = painter();
        p.save();
        p.translate(cellPx.topLeft());
        p.setClipRect(QRectF(QPointF(0, 0), cellPx.size()));
    }
    ~Cell() override {
        // A Cell dropped without finish counts as discarded, and its cell is blanked.
        if (!ended_) discard();
    }
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    QPainter& painter() override { return owner_.doc_->painter(); }
    double dotsPerInch() const override { return owner_.doc_->dotsPerInch(); }
    platform::DotGrid dotGrid() const override {
        platform::DotGrid grid = owner_.doc_->dotGrid();
        // The sheet's dot grid is expressed from the cell's corner, matching the painter's
        // translate.
        grid.origin -= cellPx_.topLeft();
        return grid;
    }
    // A label is one cell: what a new page would hold is clipped away.
    bool newPage() override { return true; }
    Result finish() override {
        // finish and discard each act once; a later call, or the destructor after finish, leaves
        // the painter and the counts alone.
        if (ended_) return Result::success();
        ended_ = true;
        painter().restore();
        return owner_.cellEnded(true);
    }
    // Nothing of a discarded label prints: its cell is painted blank.
    void discard() override {
        if (ended_) return;
        ended_ = true;
        QPainter& p = painter();
        p.restore();
        // After the restore the painter is back in sheet coordinates, so cellPx_ covers the cell;
        // cellEnded(false) leaves the position unchanged, so the next label reuses this blank
        // cell.
        p.fillRect(cellPx_, Qt::white);
        (void)owner_.cellEnded(false);
    }

  private:
    SheetPlacement& owner_;
    QRectF cellPx_;
    bool ended_ = false;
};

SheetPlacement::SheetPlacement(platform::PrinterSystem& printers, SheetLayout sheet, int start)
    : p_(printers), sheet_(std::move(sheet)), position_(std::clamp(start, 1, sheet_.labels())) {}

SheetPlacement::~SheetPlacement() {
    (void)endSheet();
}

Result SheetPlacement::openDocument(const QString& title,
                                    std::unique_ptr<platform::PrintDocument>& document) {
    document.reset();
    // A document is opened only when no sheet is open, so every label after the first goes onto
    // the same sheet's document.
    if (!doc_) {
        // Sheets are A4, portrait.
        const bool a4 = p_.get(platform::PrinterProperty::PaperSize) == kA4Paper ||
                        p_.set(platform::PrinterProperty::PaperSize, kA4Paper);
        if (!a4 || (p_.get(platform::PrinterProperty::Orientation) != 1 &&
                    !p_.set(platform::PrinterProperty::Orientation, 1)))
            return Result::failure(
                ErrorKind::PaperRefused,
                QStringLiteral("ラベル用紙「%1」はA4の用紙に印刷します。プリンター %2 ではA4の"
                               "用紙を使えません。\n「出力形式」の「ラベル用紙（面付け）」で「使わ"
                               "ない」を選ぶか、"
                               "A4の用紙を使えるプリンターを選んでください。")
                    .arg(sheet_.name, p_.deviceName().value_or(QString())));
        sheetTitle_ = title;
        sheetLabelTitles_.clear();
        // A success that still leaves no document is reported as a failure, and doc_ is reset so
        // the next label tries to open a document again.
        if (Result r = p_.openDocument(title, doc_); !r || !doc_) {
            doc_.reset();
            return !r ? r
                      : Result::failure(ErrorKind::DocumentFailed,
                                        QStringLiteral("印刷を開始できません。"));
        }
        ++sheets_;
        sheetHasLabels_ = false;
    }
    // The title recorded for this cell if it ends up printed.
    cellTitle_ = title;
    // The cell from the corner of the printable area, in the document's pixels.
    const double perMm = doc_->dotsPerInch() / kMmPerInch;
    // Sheet measures start at the paper's corner, but the document draws from the printable area's
    // corner, so that offset is taken off; at 600 dpi, perMm is about 23.6.
    const QRectF cell = sheet_.cell(position_).translated(-p_.printableRectMm().topLeft());
    document = std::make_unique<Cell>(*this, QRectF(cell.left() * perMm, cell.top() * perMm,
                                                    cell.width() * perMm, cell.height() * perMm));
    return Result::success();
}

Result SheetPlacement::cellEnded(bool printed) {
    if (!printed) return Result::success();
    sheetLabelTitles_ << cellTitle_;
    ++labelsHandedOver_;
    sheetHasLabels_ = true;
    // After the last cell the position wraps to 1 and the sheet is handed over, so the next label
    // opens a new document; on a 24-up sheet, the 24th printed label ends the sheet.
    if (++position_ <= sheet_.labels()) return Result::success();
    position_ = 1;
    return endSheet();
}

Result SheetPlacement::endSheet() {
    if (!doc_) return Result::success();
    // doc_ is cleared first so the next openDocument starts a new sheet even when finishing fails.
    std::unique_ptr<platform::PrintDocument> doc = std::move(doc_);
    // A sheet whose every label was discarded prints nothing.
    if (!sheetHasLabels_) {
        doc->discard();
        return Result::success();
    }
    const Result ended = doc->finish();
    // Maps the printer's count of handed-over documents after this sheet to the labels handed over
    // so far; reachedPrinter uses it to turn sheets into labels.
    labelsBySheet_[p_.handedOver()] = labelsHandedOver_;
    handedSheets_.append({sheetTitle_, std::exchange(sheetLabelTitles_, {})});
    return ended;
}

void SheetPlacement::setQueueWait(platform::QueueWait wait) {
    // The sheets that wait are the last ones handed over.
    const auto labelsOf = [this](qint64 sheets) {
        qint64 labels = 0;
        for (qsizetype k = std::max<qsizetype>(handedSheets_.size() - sheets, 0);
             k < handedSheets_.size(); ++k)
            labels += handedSheets_[k].second.size();
        return labels;
    };
    if (wait.waiting)
        wait.waiting = [labelsOf, told = std::move(wait.waiting)](qint64 sheets) {
            told(labelsOf(sheets));
        };
    if (wait.withdraw)
        wait.withdraw = [labelsOf, asked = std::move(wait.withdraw)](qint64 sheets) {
            return asked(labelsOf(sheets));
        };
    p_.setQueueWait(std::move(wait));
}

QList<platform::LostDocument> SheetPlacement::takeLostDocuments() {
    QList<platform::LostDocument> labels;
    for (const platform::LostDocument& sheet : p_.takeLostDocuments()) {
        // Sheets are handed over, and lost, in order: the first sheet of that title.
        const auto found =
            std::find_if(handedSheets_.begin(), handedSheets_.end(),
                         [&sheet](const auto& handed) { return handed.first == sheet.title; });
        // A sheet this placement did not hand over is passed on as it is.
        if (found == handedSheets_.end()) {
            labels << sheet;
            continue;
        }
        for (const QString& title : found->second)
            labels << platform::LostDocument{title, sheet.reason, sheet.fate, sheet.queue};
        // Erasing it lets a later lost sheet with the same title match the next sheet handed over.
        handedSheets_.erase(found);
    }
    return labels;
}

Result SheetPlacement::flush() {
    const Result ended = endSheet();
    const Result flushed = p_.flush();
    // Both steps run even when ending the sheet fails; that failure is reported before the
    // flush's.
    return !ended ? ended : flushed;
}

std::uint64_t SheetPlacement::reachedPrinter() const {
    // upper_bound then prev finds the last entry whose sheet count is at most the number that
    // reached the printer: with entries 1→24 and 2→34 and one sheet reached, this gives 24 labels.
    auto at = labelsBySheet_.upper_bound(p_.reachedPrinter());
    if (at == labelsBySheet_.begin()) return 0;
    return std::prev(at)->second;
}

SheetRun::SheetRun(RunContext& context) : context_(context) {
    // With no sheet chosen nothing is built and the run keeps its own context.
    if (!context.sheet) return;
    placement_ = std::make_unique<SheetPlacement>(context.printers, context.sheet->sheet,
                                                  context.sheet->start);
    surface_ = std::make_unique<QPainterSurface>(*placement_, *placement_);
    surface_->setOnLabelSheet(true);
    // The run's own context on the sheet: every setting of the run's, on the sheet's cells.
    sheeted_ = std::make_unique<RunContext>(
        RunContext{*placement_, *surface_, context.control, context.settingsFolder, context.layout,
                   context.workbooks, context.recorder, nullptr, context.content});
}

SheetRun::~SheetRun() {
    if (!placement_) return;
    surface_->KillDoc();
    // A run that ended without waiting for its documents still hands its last sheet over.
    (void)placement_->endSheet();
    // The next free position is written back into the context's sheet choice.
    context_.sheet->next = placement_->nextPosition();
}

}  // namespace pellix::printing
