#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace pellix::settings {

// The settings files, by name, in the settings folder.
inline const QString kGeneralFile = QStringLiteral("pimraconfig.txt");
inline const QString kDatabaseFile = QStringLiteral("pimraconfig2.txt");
inline const QString kOutputFile = QStringLiteral("pimraconfig4.txt");
inline const QString kPositionFile = QStringLiteral("pimraconfig5.txt");

// The layout marker stored as TITLE2, and the text the main menu shows for it.
inline const QString kC5255Marker = QStringLiteral("ｶｽﾀﾏｲｽﾞ5255使用中");
inline const QString kC5255Running = QStringLiteral("ﾌﾟﾛｸﾞﾗﾑC5255動作中");

// The settings folder as the environment names it: $XDG_CONFIG_HOME/qrv_ini4, or
// ~/.config/qrv_ini4 when XDG_CONFIG_HOME is unset; no trailing slash. Only the composition roots
// (the programs' main functions and the tests' services) call it; everything else is handed the
// folder they built.
QString folderFromEnvironment();
// Path of a settings file in the settings folder `folder`. Windows spellings of the folder
// ("C:\qrv_ini4\pimraconfig2.txt", any letter case) map to the same file, and the file name
// is found as fileIn() finds it.
QString filePath(const QString& folder, const QString& name);
// Path of the file `name` in `folder`. Names match without regard to letter case, since settings
// folders are copied from systems that spell them in capitals: an existing file whose name
// differs only in case is that file (an exact spelling wins over others), so readers find it and
// a save rewrites it under its own name. When there is none, the path ends in `name` as given.
QString fileIn(const QString& folder, const QString& name);

// One column of a settings file: its header name, what it holds, the value a new file holds,
// and for a number the range a reader takes (a stored number beyond it becomes the nearest bound).
struct Column {
    enum class Type { Text, Number };
    Column(QString name, QString defaultValue = {})
        : name(std::move(name)), defaultValue(std::move(defaultValue)) {}
    Column(QString name, QString defaultValue, int min, int max)
        : name(std::move(name)),
          type(Type::Number),
          defaultValue(std::move(defaultValue)),
          min(min),
          max(max) {}
    QString name;
    Type type = Type::Text;
    QString defaultValue;
    int min = 0;
    int max = 0;
};

// A settings file as the program knows it: its name in the settings folder and its columns in
// order. Every reader and writer of the file goes through this one declaration, so the windows and
// the command line read a file by one rule.
struct FileDeclaration {
    QString name;
    QList<Column> columns;
    QStringList header() const;
    QStringList defaults() const;
    // Index of a column by name, without regard to letter case; -1 when the file has none.
    qsizetype indexOf(const QString& column) const;
    // The declared column of that name; the first column for a name the file has none of.
    const Column& column(const QString& name) const;
};

// The position adjustments SIZE1, SIZE2, SIZE3: millimetres right, millimetres down, points larger.
inline constexpr int kAdjustmentMin = -20;
inline constexpr int kAdjustmentMax = 20;

// The files of the settings folder that are read: the database settings (DB, TABLE, KENSAKU), the
// output settings (TITLE1, TITLE2, YOSHI, PRINTER), the print positions (99 columns) and the
// program's own printer choice (PRINTER, PDF), and the program's own calibration of the printers
// (PRINTER, ACROSS, DOWN, SCALEX, SCALEY: one record for every printer, each column a list
// separated by tabs, which no printer's name holds, an entry of each list to a printer; see
// PrinterCalibration.h).
const FileDeclaration& databaseFile();
const FileDeclaration& outputFile();
const FileDeclaration& positionFile();
const FileDeclaration& keptChoiceFile();
const FileDeclaration& calibrationFile();
// The print history's switch (HISTORY: "1" records every run's labels, "0" or no file: nothing).
const FileDeclaration& historyFile();
// The label sheet (SHEET: the chosen sheet's name, "_" for none), the operator's own grid
// (COLUMNS, ROWS; WIDTH, HEIGHT, TOP, LEFT, HPITCH, VPITCH, CORNER in millimetres) and the next
// free position (NEXT). Written only when the operator chooses a sheet; no file: no sheet.
const FileDeclaration& sheetFile();

// The label content (the program's own, read only when present): COPIES, the result column whose
// value is each row's number of labels (empty: one); BLANK, "1" when a blank count is one label
// ("0": a problem of the row); PRICE, "0" as it is, "1" the price column is pre-tax and prints
// tax-inclusive, "2" the price column is tax-inclusive; RATE, 10 or 8 (per cent) for every row
// unless RATECOLUMN names a result column holding each row's rate; ROUNDING of the yen fraction,
// "0" down, "1" to the nearest, "2" up; FORM of the price line, "0" "円(税込)", "1" with the
// pre-tax price, "2" with the tax amount. See printing/LabelContent.h.
const FileDeclaration& labelContentFile();

// Header names of the files, in order.
inline QStringList databaseHeader() {
    return databaseFile().header();
}
inline QStringList outputHeader() {
    return outputFile().header();
}
inline QStringList positionHeader() {
    return positionFile().header();
}

// The bytes of one record: every field in double quotes, separated by commas, CR LF at the end,
// in code page 932. A double quote inside a value is doubled; a line break becomes a space.
// Fails for a character that code page 932 cannot hold.
std::optional<QByteArray> encodeRecord(const QStringList& fields);

// Replaces the file whole with the header record and the value record, as writeAtomically()
// does. The folder must exist.
Result save(const QString& path, const QStringList& header, const QStringList& values);

// Replaces the file whole with `bytes`. The write goes to a temporary file in the same folder that
// is flushed, synced and renamed over the old file, so the file is always either the old one or
// the new one, and a failed write or sync leaves the old file and no temporary file. The folder
// must exist.
Result writeAtomically(const QString& path, const QByteArray& bytes);

// Largest settings file read: the biggest real one holds a few kilobytes.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Reads a settings file whole and decodes it from code page 932. Only a regular file of at most
// kMaxFileBytes is read, so a link to a device or a pipe neither blocks nor fills the memory.
// Fails with a message naming the file and the cause: missing or unreadable (the system's reason
// in Japanese), not a regular file, too large, not Shift-JIS.
Result readText(const QString& path, QString& text);

// The values of one record line: a value in double quotes runs to the closing quote (a doubled
// quote stands for one quote, commas inside belong to the value), a value without quotes runs to
// the next comma with the blanks around it dropped.
QStringList recordValues(QStringView line);

// Reads the file `file` of the settings folder `folder`: line 1 is the header record, line 2 the
// value record, further lines are ignored. The header must name the declared columns in their
// order (letter case aside); a file whose header differs is refused with a message naming the file
// and the column, since its values would be taken for other settings. Fails, naming the file, when
// it is missing or unreadable, has no value record or a value record shorter than its header.
// `values` gets one value per declared column.
Result readRecord(const QString& folder, const FileDeclaration& file, QStringList& values);
// The same for the file at `path`, read as the declaration `file`.
Result readRecordAt(const QString& path, const FileDeclaration& file, QStringList& values);
// Rewrites the file whole with the declared header and `values`, one per column, as save() does.
Result writeRecord(const QString& folder, const FileDeclaration& file, const QStringList& values);

// A number column's stored value as its readers use it: a number beyond the column's range
// becomes the nearest bound; anything else stays as stored (a text that is no number fails where
// it is used).
QString withinRange(const Column& column, const QString& stored);

}  // namespace pellix::settings
