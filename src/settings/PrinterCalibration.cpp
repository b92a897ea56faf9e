/*
 * Reads, writes and applies each printer's calibration. The calibration record has five columns:
 * printer names, then across, down, scale across and scale down. Each column is a list split by
 * tabs, and the entries at the same index belong to the same printer. readEntries turns the record
 * into two parallel lists, of names and of values, dropping any entry it cannot read.
 * calibrationOf looks a printer up in them. keepCalibration rereads the lists, drops or replaces
 * the one printer and writes every column back, so a save never loses the other printers' entries.
 */
#include "settings/PrinterCalibration.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace pellix::settings {

namespace {

// The entries of the file: the printers' names and, in the same places, their values.
struct Entries {
    QStringList printers;
    QList<PrinterCalibration> values;
};

Entries readEntries(const QString& folder) {
    Entries e;
    QStringList record;
    // A missing or unreadable file yields no entries, so every printer reads as uncalibrated.
    if (folder.isEmpty() || !readRecord(folder, calibrationFile(), record)) return e;
    QList<QStringList> lists;
    for (const QString& column : record) lists << column.split(u'\t');
    // A successful read gives one value per declared column, so lists[0] to lists[4] exist. A list
    // shorter than the names gives an empty text at value(i), which tenthsOf refuses, and that
    // printer is skipped.
    for (qsizetype i = 0; i < lists[0].size(); ++i) {
        // An empty record column splits into one empty entry, so a file with no printers still
        // passes through here once.
        if (lists[0][i].isEmpty()) continue;
        PrinterCalibration c;
        const std::optional<int> v[4] = {tenthsOf(lists[1].value(i), kCalibrationOffsetLimit),
                                         tenthsOf(lists[2].value(i), kCalibrationOffsetLimit),
                                         tenthsOf(lists[3].value(i), kCalibrationScaleLimit),
                                         tenthsOf(lists[4].value(i), kCalibrationScaleLimit)};
        // An entry with a value beyond its range or no number is taken as none.
        if (!v[0] || !v[1] || !v[2] || !v[3]) continue;
        c = {*v[0], *v[1], *v[2], *v[3]};
        e.printers << lists[0][i];
        e.values << c;
    }
    return e;
}

}  // namespace

std::optional<int> tenthsOf(const QString& text, int limit) {
    // Accepts an optional sign, one to three digits and at most one decimal, so "1.25", ".5" and
    // "1e1" are refused.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?\d{1,3}(\.\d)?$)"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch()) return std::nullopt;
    // Rounded to the nearest tenth so that binary error in the product cannot move it down a
    // tenth; "-0.4" gives -4.
    const int tenths = int(std::lround(QLocale::c().toDouble(t) * 10));
    // With the offset limit of 100, "10.1" gives 101 and is refused.
    if (tenths < -limit || tenths > limit) return std::nullopt;
    return tenths;
}

// The sign is written apart because -4 / 10 would print as 0 and lose it: -4 gives "-0.4", 105
// gives "+10.5" and 0 gives "0.0".
QString tenthsText(int tenths) {
    return QStringLiteral("%1%2.%3")
        .arg(tenths > 0   ? QStringLiteral("+")
             : tenths < 0 ? QStringLiteral("-")
                          : QString())
        .arg(std::abs(tenths) / 10)
        .arg(std::abs(tenths) % 10);
}

// At 300 dpi a dot is 25.4 / 300 ≈ 0.0847 mm. An across of 8 (0.8 mm) is 9.45 dots, rounded to 9,
// about 0.762 mm. A scale of 10 (1 %) at x = 50 mm is 0.5 mm, rounded to 6 dots, about 0.508 mm.
// The offset and the scale move are each rounded on their own. A zero calibration, or a dpi that
// is zero or negative, leaves the origin as given.
QPointF calibratedOrigin(const PrinterCalibration& c, QPointF originMm, double dpi) {
    if (c.isNone() || dpi <= 0) return originMm;
    const double dotMm = 25.4 / dpi;
    const auto dots = [dotMm](double mm) { return std::round(mm / dotMm) * dotMm; };
    return {originMm.x() + dots(c.across / 10.0) + dots(originMm.x() * c.scaleAcross / 1000.0),
            originMm.y() + dots(c.down / 10.0) + dots(originMm.y() * c.scaleDown / 1000.0)};
}

PrinterCalibration calibrationOf(const QString& folder, const QString& printer) {
    const Entries e = readEntries(folder);
    // Names match exactly, letter case included; an unknown printer gets all zeros, which isNone()
    // reads as uncalibrated.
    const qsizetype i = e.printers.indexOf(printer);
    return i >= 0 ? e.values[i] : PrinterCalibration{};
}

Result keepCalibration(const QString& folder, const QString& printer,
                       const PrinterCalibration& calibration) {
    Entries e = readEntries(folder);
    // The old entry is removed first so that the printer appears only once. A changed value is
    // then appended at the end of the lists.
    if (const qsizetype i = e.printers.indexOf(printer); i >= 0) {
        e.printers.removeAt(i);
        e.values.removeAt(i);
    }
    // A zero calibration is not stored; it only removes the printer's entry.
    if (!calibration.isNone()) {
        e.printers << printer;
        e.values << calibration;
    }
    QStringList columns[5];
    for (qsizetype i = 0; i < e.printers.size(); ++i) {
        const PrinterCalibration& c = e.values[i];
        columns[0] << e.printers[i];
        columns[1] << tenthsText(c.across);
        columns[2] << tenthsText(c.down);
        columns[3] << tenthsText(c.scaleAcross);
        columns[4] << tenthsText(c.scaleDown);
    }
    // writeRecord needs the folder to exist. mkpath also succeeds when the folder is already
    // there.
    if (!QDir().mkpath(folder))
        return Result::failure(ErrorKind::SettingsWrite,
                               QStringLiteral("フォルダー %1 を作成できません。").arg(folder));
    QStringList record;
    for (const QStringList& c : columns) record << c.join(u'\t');
    return writeRecord(folder, calibrationFile(), record);
}

}  // namespace pellix::settings
