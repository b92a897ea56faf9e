/*
 * Describes label sheets by their measures: the shipped grids, the name each is listed and looked
 * up by, the cell of each position, and whether a grid fits on the sheet. It also reads and writes
 * the operator's choice, own grid and next position as one record of the settings file. findSheet
 * turns a chosen name into a layout, or into none when the name matches nothing or the operator's
 * grid does not fit; SheetSettings::sheet is that lookup on the stored choice. keepNextPosition
 * reads the record, changes only the next position and writes the whole record back.
 */
#include "printing/SheetLayout.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace pellix::printing {

namespace {

// A measure as the settings file and the list show it: millimetres with one decimal.
QString millimetres(double mm) {
    // QLocale::c keeps a point as the decimal separator whatever the system locale is, so the file
    // reads back the same; 86.4 gives "86.4" and 0 gives "0.0".
    return QLocale::c().toString(mm, 'f', 1);
}

// Parses a measure as millimetres writes it; an empty, unparsable, infinite or NaN text gives
// none, which readSheetSettings turns into 0.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) return v;
    return std::nullopt;
}

// Builds a shipped sheet on the default A4 size and names it from its own measures, so the listed
// name matches the grid.
SheetLayout a4(int columns, int rows, double w, double h, double top, double left, double hPitch,
               double vPitch, double corner) {
    SheetLayout s;
    s.columns = columns;
    s.rows = rows;
    s.labelMm = QSizeF(w, h);
    s.topMm = top;
    s.leftMm = left;
    s.hPitchMm = hPitch;
    s.vPitchMm = vPitch;
    s.cornerMm = corner;
    s.name = sheetName(s);
    return s;
}

// A grid's measures are taken as they are when they differ by less than this from the sheet's
// edge (the common sheets' margins are given to a tenth of a millimetre).
constexpr double kSlackMm = 0.05;

}  // namespace

QRectF SheetLayout::cell(int position) const {
    // Positions count from 1 along each row: with 3 columns, position 5 is index 4, column 1, row
    // 1, so its corner is at leftMm + hPitchMm, topMm + vPitchMm; max(columns, 1) keeps a
    // zero-column grid from dividing by zero.
    const int index = position - 1;
    const int column = index % std::max(columns, 1);
    const int row = index / std::max(columns, 1);
    return {QPointF(leftMm + column * hPitchMm, topMm + row * vPitchMm), labelMm};
}

bool SheetLayout::fits() const {
    if (columns < 1 || rows < 1 || labelMm.width() <= 0 || labelMm.height() <= 0) return false;
    // A pitch is checked only when there is more than one column or row, since a single label has
    // no neighbour to overlap; kSlackMm lets a pitch a hair under the label size pass.
    if (columns > 1 && hPitchMm + kSlackMm < labelMm.width()) return false;
    if (rows > 1 && vPitchMm + kSlackMm < labelMm.height()) return false;
    if (topMm < 0 || leftMm < 0) return false;
    // The last position is the bottom right cell, so it alone decides whether the grid stays on
    // the sheet; for the 3×8 sheet it ends at 0+2×70+70 = 210 and 12.9+7×33.9+33.9 = 284.1, within
    // 210×297.
    const QRectF last = cell(labels());
    return last.right() <= sheetMm.width() + kSlackMm &&
           last.bottom() <= sheetMm.height() + kSlackMm;
}

QString sheetName(const SheetLayout& s) {
    return QStringLiteral("A4 %1面 %2×%3 (%4×%5 mm)")
        .arg(s.labels())
        .arg(s.columns)
        .arg(s.rows)
        .arg(millimetres(s.labelMm.width()), millimetres(s.labelMm.height()));
}

const QList<SheetLayout>& shippedSheets() {
    // Measures of the common sheets sold in Japan and Europe, as their makers publish them:
    // label size, margins and pitch.
    static const QList<SheetLayout> sheets{
        a4(2, 6, 86.4, 42.3, 21.5, 18.6, 86.4, 42.3, 0),
        a4(3, 7, 63.5, 38.1, 15.1, 7.2, 66.0, 38.1, 2.0),
        a4(3, 8, 70.0, 33.9, 12.9, 0.0, 70.0, 33.9, 0),
        a4(4, 10, 45.7, 25.4, 21.5, 9.7, 48.3, 25.4, 1.5),
        a4(4, 11, 48.3, 25.4, 8.8, 8.4, 48.3, 25.4, 0),
        a4(5, 13, 38.1, 21.2, 10.7, 4.7, 40.6, 21.2, 1.5),
    };
    // The list is built once; defaultUserGrid relies on its order by taking index 2.
    return sheets;
}

std::optional<SheetLayout> findSheet(const QString& name, const SheetLayout& userGrid) {
    // NFKC folds full-width digits and the full-width x to their plain forms, so "２４面" or "３ｘ８"
    // match like "24面" and "3x8".
    const QString n = name.normalized(QString::NormalizationForm_KC).trimmed();
    if (n.isEmpty()) return std::nullopt;
    // The operator's grid is offered only when it fits, so a user sheet with a broken grid reads
    // as no sheet.
    if (n == kUserSheetName || n.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0) {
        if (!userGrid.fits()) return std::nullopt;
        SheetLayout user = userGrid;
        user.name = kUserSheetName;
        return user;
    }
    static const QRegularExpression count(QStringLiteral("^(\\d+)面?$"));
    static const QRegularExpression grid(QStringLiteral("^(\\d+)\\s*[x×X]\\s*(\\d+)$"));
    const QRegularExpressionMatch byCount = count.match(n);
    const QRegularExpressionMatch byGrid = grid.match(n);
    // Shipped sheets are tried in order and the first match wins; no two of them share a label
    // count or a columns-by-rows grid, so "24" and "3x8" each name exactly one sheet.
    for (const SheetLayout& s : shippedSheets()) {
        if (s.name.normalized(QString::NormalizationForm_KC) == n) return s;
        if (byCount.hasMatch() && byCount.captured(1).toInt() == s.labels()) return s;
        if (byGrid.hasMatch() && byGrid.captured(1).toInt() == s.columns &&
            byGrid.captured(2).toInt() == s.rows)
            return s;
    }
    return std::nullopt;
}

SheetLayout SheetSettings::defaultUserGrid() {
    // Index 2 is the 3×8 sheet of 70×33.9 mm labels, a grid that fits, so a fresh user grid can be
    // used at once.
    SheetLayout grid = shippedSheets().at(2);
    grid.name = kUserSheetName;
    return grid;
}

std::optional<SheetLayout> SheetSettings::sheet() const {
    return findSheet(chosen, userGrid);
}

Result readSheetSettings(const QString& folder, SheetSettings& settings) {
    settings = SheetSettings();
    const settings::FileDeclaration& file = settings::sheetFile();
    // With no file the defaults just set stay: nothing chosen, next position 1.
    if (!QFileInfo::exists(settings::fileIn(folder, file.name))) return Result::success();
    QStringList v;
    if (Result r = settings::readRecord(folder, file, v); !r) return r;
    const auto at = [&](const char* column) {
        const qsizetype i = file.indexOf(QLatin1String(column));
        return settings::withinRange(file.columns[i], v[i]);
    };
    const QString chosen = at("SHEET").trimmed();
    // "_" is how writeSheetSettings stores an empty choice; it reads back as empty.
    settings.chosen = chosen == QLatin1String("_") ? QString() : chosen;
    SheetLayout& g = settings.userGrid;
    g.columns = at("COLUMNS").toInt();
    g.rows = at("ROWS").toInt();
    const auto mm = [&](const char* column, double fallback) {
        // An unparsable measure becomes 0, and a zero label width or height makes fits fail, so
        // such a user grid gives no sheet.
        return number(at(column)).value_or(fallback);
    };
    g.labelMm = QSizeF(mm("WIDTH", 0), mm("HEIGHT", 0));
    g.topMm = mm("TOP", 0);
    g.leftMm = mm("LEFT", 0);
    g.hPitchMm = mm("HPITCH", 0);
    g.vPitchMm = mm("VPITCH", 0);
    g.cornerMm = mm("CORNER", 0);
    g.name = kUserSheetName;
    // A missing or non-numeric NEXT converts to 0 and is raised to 1, the first position.
    settings.next = std::max(1, at("NEXT").toInt());
    return Result::success();
}

Result writeSheetSettings(const QString& folder, const SheetSettings& s) {
    const SheetLayout& g = s.userGrid;
    // The values are positional and follow the order in which the sheet file declares its columns,
    // the same columns readSheetSettings looks up by name.
    return settings::writeRecord(
        folder, settings::sheetFile(),
        {s.chosen.isEmpty() ? QStringLiteral("_") : s.chosen, QString::number(g.columns),
         QString::number(g.rows), millimetres(g.labelMm.width()), millimetres(g.labelMm.height()),
         millimetres(g.topMm), millimetres(g.leftMm), millimetres(g.hPitchMm),
         millimetres(g.vPitchMm), millimetres(g.cornerMm), QString::number(s.next)});
}

Result keepNextPosition(const QString& folder, int next) {
    SheetSettings s;
    if (Result r = readSheetSettings(folder, s); !r) return r;
    // With no sheet chosen there is no position to keep, so the file is left as it is, or absent.
    if (s.chosen.isEmpty()) return Result::success();
    s.next = next;
    return writeSheetSettings(folder, s);
}

QString nextPositionText(int next) {
    return QStringLiteral("前回の続き: %1 面目から").arg(next);
}

}  // namespace pellix::printing
