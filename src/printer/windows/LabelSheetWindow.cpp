/*
 * Builds the label sheet window. Its list holds the no-sheet entry at index 0, the N shipped
 * sheets at 1 to N and the operator's own grid at N + 1, and shownSheet maps that index to a
 * SheetLayout. Form_Load reads the sheet settings into stored_ and selects the stored sheet.
 * showChoice copies the chosen sheet into the grid boxes and enables them only for the own grid,
 * and showPicture draws what shownSheet returns or says why nothing is drawn. Save_Click writes a
 * copy of stored_ with the choice, the own grid and the next position, and emits saved only when
 * the write succeeds.
 */
#include "printer/windows/LabelSheetWindow.h"

#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "printer/windows/PreviewPanel.h"
#include "printer/windows/SettingsDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pellix::printer {

namespace {

// Object names and captions for the seven measure boxes. Both arrays are in Measures order, which
// grid() and setGrid() rely on.
const char* const kMeasureNames[7] = {"LabelWidth", "LabelHeight", "TopMargin", "LeftMargin",
                                      "HPitch",     "VPitch",      "Corner"};
const char* const kMeasureCaptions[7] = {"ラベルの幅", "ラベルの高さ", "上余白",  "左余白",
                                         "横ピッチ",   "縦ピッチ",     "角の丸み"};

}  // namespace

LabelSheetWindow::LabelSheetWindow(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("ラベル用紙（面付け）"));
    ComboSheet = new QComboBox(this);
    ComboSheet->setObjectName(QStringLiteral("ComboSheet"));
    // The no-sheet entry must stay first and the user entry last, because shownSheet, showChoice
    // and Save_Click derive the sheet from the index alone.
    ComboSheet->addItem(kNoSheet);
    for (const printing::SheetLayout& sheet : printing::shippedSheets())
        ComboSheet->addItem(sheet.name);
    ComboSheet->addItem(printing::kUserSheetName);

    Columns = new QSpinBox(this);
    Columns->setObjectName(QStringLiteral("Columns"));
    // Columns run from 1 to 20 and rows from 1 to 40, so neither box can hold zero.
    Columns->setRange(1, 20);
    Columns->setSuffix(QStringLiteral(" 列"));
    Rows = new QSpinBox(this);
    Rows->setObjectName(QStringLiteral("Rows"));
    Rows->setRange(1, 40);
    Rows->setSuffix(QStringLiteral(" 行"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("列 × 行"), this), 0, 0);
    grid->addWidget(Columns, 0, 1);
    grid->addWidget(Rows, 0, 3);
    // Measures go two per grid row under the columns-and-rows row. Measure i sits on row 1 + i /
    // 2, with its caption in column (i % 2) * 2 and its box beside it. HPitch (i = 4) lands on row
    // 3 in columns 0 and 1; Corner (i = 6) is alone on row 4.
    for (int i = 0; i < 7; ++i) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(kMeasureNames[i]));
        box->setDecimals(1);
        box->setSingleStep(0.1);
        box->setRange(0, 297);
        box->setSuffix(QStringLiteral(" mm"));
        Measures[i] = box;
        grid->addWidget(new QLabel(QString::fromUtf8(kMeasureCaptions[i]), this), 1 + i / 2,
                        (i % 2) * 2);
        grid->addWidget(box, 1 + i / 2, (i % 2) * 2 + 1);
        // Any edit redraws the picture at once; setGrid blocks these signals while it loads
        // values.
        connect(box, &QDoubleSpinBox::valueChanged, this, &LabelSheetWindow::showPicture);
    }
    connect(Columns, &QSpinBox::valueChanged, this, &LabelSheetWindow::showPicture);
    connect(Rows, &QSpinBox::valueChanged, this, &LabelSheetWindow::showPicture);
    // A new list choice goes through showChoice, which reloads the grid before redrawing, rather
    // than straight to showPicture.
    connect(ComboSheet, &QComboBox::currentIndexChanged, this, &LabelSheetWindow::showChoice);

    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setWordWrap(true);
    PictureSheet = new PreviewPanel(this, ctx.services.printers);
    PictureSheet->setObjectName(QStringLiteral("PictureSheet"));
    PictureSheet->setMinimumSize(260, 360);

    Save = new QPushButton(QStringLiteral("設定変更"), this);
    Save->setObjectName(QStringLiteral("Save"));
    Close = new QPushButton(QStringLiteral("閉じる"), this);
    Close->setObjectName(QStringLiteral("Close"));
    connect(Save, &QPushButton::clicked, this, &LabelSheetWindow::Save_Click);
    connect(Close, &QPushButton::clicked, this, [this] { Unload(); });

    auto* hint = new QLabel(QStringLiteral("A4 のラベル用紙に、1 枚に何枚ものラベルを並べて"
                                           "印刷します。開始位置は印刷画面で選びます。"),
                            this);
    hint->setWordWrap(true);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ラベル用紙:"), ComboSheet);
    left->addWidget(hint);
    left->addLayout(form);
    left->addLayout(grid);
    left->addWidget(Message);
    left->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Save);
    buttons->addWidget(Close);
    left->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(PictureSheet, 2);
    resize(760, 460);
}

void LabelSheetWindow::Form_Load() {
    if (Result r = printing::readSheetSettings(context().services.settingsFolder, stored_); !r) {
        // A save would replace a file that could not be read: the window shows and keeps it.
        Save->setEnabled(false);
        Message->setText(r.message);
    }
    const std::optional<printing::SheetLayout> chosen = stored_.sheet();
    // findText gives -1 for a stored name the list lacks. std::max turns that, like a stored "no
    // sheet", into index 0.
    const int at = chosen ? ComboSheet->findText(chosen->name) : 0;
    // Signals are blocked so the index change does not run showChoice by itself. The explicit call
    // below runs it exactly once, even when the index did not change.
    const QSignalBlocker quiet(ComboSheet);
    ComboSheet->setCurrentIndex(std::max(at, 0));
    showChoice();
}

// Builds the own sheet from the boxes in Measures order and names it kUserSheetName. Fields the
// boxes do not cover keep SheetLayout's defaults.
printing::SheetLayout LabelSheetWindow::grid() const {
    printing::SheetLayout g;
    g.name = printing::kUserSheetName;
    g.columns = Columns->value();
    g.rows = Rows->value();
    g.labelMm = QSizeF(Measures[0]->value(), Measures[1]->value());
    g.topMm = Measures[2]->value();
    g.leftMm = Measures[3]->value();
    g.hPitchMm = Measures[4]->value();
    g.vPitchMm = Measures[5]->value();
    g.cornerMm = Measures[6]->value();
    return g;
}

// Blocks each box's signals while loading, so showPicture never runs on a half-loaded mix of old
// and new values; callers redraw afterwards.
void LabelSheetWindow::setGrid(const printing::SheetLayout& s) {
    const QSignalBlocker c(Columns);
    const QSignalBlocker r(Rows);
    Columns->setValue(s.columns);
    Rows->setValue(s.rows);
    const double values[7] = {s.labelMm.width(), s.labelMm.height(), s.topMm,   s.leftMm,
                              s.hPitchMm,        s.vPitchMm,         s.cornerMm};
    for (int i = 0; i < 7; ++i) {
        const QSignalBlocker quiet(Measures[i]);
        Measures[i]->setValue(values[i]);
    }
}

std::optional<printing::SheetLayout> LabelSheetWindow::shownSheet() const {
    const int index = ComboSheet->currentIndex();
    // With three shipped sheets, index 0 (or -1 with an empty list) gives no sheet. Index 2 yields
    // shippedSheets().at(1), and index 4 yields the grid the boxes hold.
    if (index <= 0) return std::nullopt;
    if (index > printing::shippedSheets().size()) return grid();
    return printing::shippedSheets().at(index - 1);
}

void LabelSheetWindow::showChoice() {
    const int index = ComboSheet->currentIndex();
    const bool own = index > printing::shippedSheets().size();
    // The grid shows the sheet chosen; only the operator's own can be edited.
    if (own)
        setGrid(stored_.userGrid);
    else if (index > 0)
        setGrid(printing::shippedSheets().at(index - 1));
    Columns->setEnabled(own);
    Rows->setEnabled(own);
    for (QDoubleSpinBox* box : Measures) box->setEnabled(own);
    showPicture();
}

void LabelSheetWindow::showPicture() {
    const std::optional<printing::SheetLayout> sheet = shownSheet();
    if (!sheet) {
        PictureSheet->setSheet(std::nullopt);
        PictureSheet->showLabel(std::nullopt, QString());
        Message->setText(QStringLiteral("ラベルは 1 枚に 1 つずつ印刷されます。"));
        return;
    }
    // A grid that fails fits() is not drawn; the same test stops Save_Click.
    if (!sheet->fits()) {
        PictureSheet->setSheet(std::nullopt);
        PictureSheet->showLabel(std::nullopt, QString());
        Message->setText(
            QStringLiteral("この寸法のラベルは A4 の用紙に収まりません。"
                           "ピッチはラベルの幅と高さ以上にしてください。"));
        return;
    }
    // The stored next position is used only when the shown sheet has the stored sheet's name; any
    // other sheet starts at 1. It is capped at the sheet's label count, so a stored 30 on a
    // 24-label sheet shows 24.
    const int next = stored_.sheet() && stored_.sheet()->name == sheet->name ? stored_.next : 1;
    PictureSheet->setSheet(SheetView{*sheet, std::min(next, sheet->labels()), 0});
    Message->setText(QStringLiteral("A4 の用紙に %1 面（%2 列 × %3 行）。")
                         .arg(sheet->labels())
                         .arg(sheet->columns)
                         .arg(sheet->rows));
}

void LabelSheetWindow::Save_Click() {
    const std::optional<printing::SheetLayout> sheet = shownSheet();
    // Choosing no sheet always passes. Only a sheet that fails fits() is refused, and that happens
    // before anything is written.
    if (sheet && !sheet->fits()) {
        context().services.messages.show(
            this, QStringLiteral("この寸法のラベルは A4 の用紙に収まりません。"),
            QStringLiteral("設定変更エラー"), platform::MessageBoxes::Icon::Exclamation);
        return;
    }
    printing::SheetSettings next = stored_;
    // same needs both sheets present with equal names, so choosing no sheet or a different sheet
    // resets next to 1.
    const bool same = sheet && stored_.sheet() && stored_.sheet()->name == sheet->name;
    // No sheet is stored as an empty name.
    next.chosen = sheet ? sheet->name : QString();
    // The own grid is replaced only while the own entry is chosen; otherwise the stored own grid
    // is carried through unchanged.
    if (ComboSheet->currentIndex() > printing::shippedSheets().size()) next.userGrid = grid();
    // Another sheet starts at its first position.
    if (!same) next.next = 1;
    const Result written = printing::writeSheetSettings(context().services.settingsFolder, next);
    // saved is emitted only on success and before finishSave, so listeners such as
    // Form3::showSheet reread a file that has already been written.
    if (written) emit saved();
    (void)finishSave(*this, written);
}

}  // namespace pellix::printer
