/*
 * Manages the start-position row of a job form for label sheets. load reads the sheet settings,
 * shows the row only when a sheet is chosen, and seeds the spin box from the stored next position.
 * choice packs the sheet with the current start, and ran stores the next position after a run and
 * shows it or the save error.
 */
#include "printing/windows/SheetStart.h"

#include "shell/windowing/Window.h"

#include <QLabel>
#include <QSpinBox>
#include <algorithm>

namespace pellix::printing {

using shell::twipsRect;

SheetStart::SheetStart(QWidget* form) : QWidget(form) {
    setObjectName(QStringLiteral("SheetStart"));
    LabelStart = shell::makeLabel(this, "LabelStart", QStringLiteral("開始位置"),
                                  twipsRect(0, 60, 900, 255));
    TextStart = new QSpinBox(this);
    TextStart->setObjectName(QStringLiteral("TextStart"));
    TextStart->setGeometry(twipsRect(960, 0, 1200, 360));
    TextStart->setSuffix(QStringLiteral(" 面目"));
    TextStart->setToolTip(QStringLiteral(
        "1 枚目の用紙で最初のラベルを印刷する位置です。用紙の図をクリックしても選べます。"));
    LabelContinue =
        shell::makeLabel(this, "LabelContinue", QString(), twipsRect(2280, 60, 4500, 255));
    connect(TextStart, &QSpinBox::valueChanged, this, &SheetStart::startChanged);
    hide();
}

bool SheetStart::load(const QString& folder) {
    SheetSettings settings;
    // Cleared first, so a failed read leaves no sheet from an earlier load.
    sheet_.reset();
    // A file that cannot be read leaves the form as it is without a sheet; the output layout
    // dialog says why.
    if (readSheetSettings(folder, settings)) sheet_ = settings.sheet();
    setVisible(sheet_.has_value());
    if (!sheet_) return false;
    // Seeding the range and value emits no startChanged.
    const QSignalBlocker quiet(TextStart);
    TextStart->setRange(1, sheet_->labels());
    // A stored next of 30 on a 24-label sheet shows 24; a next of 0 shows 1.
    TextStart->setValue(std::clamp(settings.next, 1, sheet_->labels()));
    // The continue text appears only when the last run left a position past the first.
    LabelContinue->setText(settings.next > 1 ? nextPositionText(settings.next) : QString());
    return true;
}

std::optional<SheetChoice> SheetStart::choice() const {
    if (!sheet_) return std::nullopt;
    // The start also serves as the starting next position.
    return SheetChoice{*sheet_, start(), start()};
}

int SheetStart::start() const {
    return TextStart->value();
}

void SheetStart::setStart(int position) {
    TextStart->setValue(position);
}

void SheetStart::ran(const QString& folder, int next) {
    // Not blocked, so the new value emits startChanged; a failed save shows its message in place
    // of the position text.
    TextStart->setValue(next);
    const Result kept = keepNextPosition(folder, next);
    LabelContinue->setText(kept ? nextPositionText(next) : kept.message);
}

}  // namespace pellix::printing
