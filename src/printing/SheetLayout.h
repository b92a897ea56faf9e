#pragma once

// Label sheets: sheets of die-cut labels (A4 12-, 21-, 24-, 40-, 44- and 65-up) that an office
// printer prints many labels on, each label in its cell. A sheet is described by its measures
// only; the operator's choice, a grid of the operator's own and the next free position are kept
// in the program's own settings file.

#include "platform/Result.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace pellix::printing {

// One sheet of labels, in millimetres from the sheet's top left corner. Labels lie in rows, left
// to right, top row first; position 1 is the top left label.
struct SheetLayout {
    QString name;
    QSizeF sheetMm{210, 297};  // A4
    int columns = 1;
    int rows = 1;
    QSizeF labelMm;
    double topMm = 0;     // the sheet's top edge to the first row's top edge
    double leftMm = 0;    // the sheet's left edge to the first column's left edge
    double hPitchMm = 0;  // one column's left edge to the next one's
    double vPitchMm = 0;  // one row's top edge to the next one's
    double cornerMm = 0;  // the labels' corner radius (the outline the preview draws)

    int labels() const { return columns * rows; }
    // The cell of a position (1 … labels()), on the sheet.
    QRectF cell(int position) const;
    // Whether the grid is one: at least one label, each of some size, the pitches no smaller
    // than the labels, every cell on the sheet.
    bool fits() const;

    bool operator==(const SheetLayout&) const = default;
};

// The name a sheet is listed by: its layout and label size, "A4 24面 3×8 (70.0×33.9 mm)".
QString sheetName(const SheetLayout& sheet);
// The name of the operator's own grid in the list.
inline const QString kUserSheetName = QStringLiteral("ユーザー定義");

// The sheets the program knows, with the measures of common sheets sold for office printers.
const QList<SheetLayout>& shippedSheets();

// The sheet a name gives: a shipped sheet by its listed name, or by its number of labels ("24",
// "24面") or its columns and rows ("3x8", "3×8"); the operator's grid by kUserSheetName or "user".
// None for a name that gives no sheet.
std::optional<SheetLayout> findSheet(const QString& name, const SheetLayout& userGrid);

// The label sheet settings: the chosen sheet (none: one label a document), the operator's own
// grid and the position the next run starts at.
struct SheetSettings {
    QString chosen;  // a sheet's name; empty for none
    SheetLayout userGrid = defaultUserGrid();
    int next = 1;  // the next free position of the chosen sheet

    // The chosen sheet, none when no sheet is chosen or its name gives none.
    std::optional<SheetLayout> sheet() const;
    static SheetLayout defaultUserGrid();
};

// Reads the label sheet settings of the settings folder; with no file, nothing is chosen.
// Fails with the file's message when the file is there and cannot be read.
Result readSheetSettings(const QString& folder, SheetSettings& settings);
// Rewrites the file whole.
Result writeSheetSettings(const QString& folder, const SheetSettings& settings);
// Keeps the next free position after a run on a sheet; nothing is written when no sheet is chosen.
Result keepNextPosition(const QString& folder, int next);

// What the operator is offered to start at after a run: "前回の続き: 17 面目から".
QString nextPositionText(int next);

}  // namespace pellix::printing
