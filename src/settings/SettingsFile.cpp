/*
 * Finds, reads and writes the program's settings files. Each file is text in code page 932 with a
 * header record of column names on its first line and a value record on its second. A
 * FileDeclaration, built once as a function-local static, gives each file's name and its columns.
 * Reading goes from fileIn to readText (a bounded read of a regular file, then decoding) to
 * recordValues on each line. The header is then checked against the declaration. Writing sends the
 * declared header and the values through encodeRecord to writeAtomically, which replaces the file
 * through QSaveFile. Number ranges are applied when a value is used, through withinRange, not when
 * it is read.
 */
#include "settings/SettingsFile.h"

#include "platform/MessageText.h"
#include "settings/Cp932.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellix::settings {

QString folderFromEnvironment() {
    // An empty XDG_CONFIG_HOME counts as unset, as the isEmpty() test treats both alike.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qrv_ini4");
}

QString filePath(const QString& folder, const QString& name) {
    // Matches a drive letter, colon and backslash, then qrv_ini4 and a backslash, in any case.
    // "c:\QRV_INI4\pimraconfig2.txt" leaves "pimraconfig2.txt"; any other name passes through
    // unchanged.
    static const QRegularExpression windowsFolder(QStringLiteral(R"(^[A-Za-z]:\\qrv_ini4\\(.*)$)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const auto m = windowsFolder.match(name);
    const QString rest = m.hasMatch() ? m.captured(1) : name;
    return fileIn(folder, rest);
}

QString fileIn(const QString& folder, const QString& name) {
    const QString exact = folder + QLatin1Char('/') + name;
    // A name holding a slash is not searched for, since the entry list below covers only the
    // folder's own entries.
    if (QFileInfo::exists(exact) || name.contains(QLatin1Char('/'))) return exact;
    // Hidden and system entries are listed too, so a dot file still matches. Among several case
    // variants, the first in name order is used.
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + entry;
    // With no match, the exact path is returned, and a save then creates the file under the given
    // spelling.
    return exact;
}

QStringList FileDeclaration::header() const {
    QStringList names;
    for (const Column& c : columns) names << c.name;
    return names;
}

QStringList FileDeclaration::defaults() const {
    QStringList values;
    for (const Column& c : columns) values << c.defaultValue;
    return values;
}

qsizetype FileDeclaration::indexOf(const QString& column) const {
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const Column& FileDeclaration::column(const QString& name) const {
    const qsizetype i = indexOf(name);
    // An unknown name falls back to column 0 instead of indexing at -1; each declaration shown
    // here has at least one column.
    return columns[i < 0 ? 0 : i];
}

namespace {

Column text(const char* name, const char* defaultValue = "") {
    return {QString::fromUtf8(name), QString::fromUtf8(defaultValue)};
}

Column adjustment(const char* name) {
    // The SIZE adjustments are number columns: default "0", range kAdjustmentMin to kAdjustmentMax
    // (-20 to 20).
    return {QString::fromUtf8(name), QStringLiteral("0"), kAdjustmentMin, kAdjustmentMax};
}

}  // namespace

const FileDeclaration& databaseFile() {
    static const FileDeclaration file{
        kDatabaseFile, {text("DB"), text("TABLE", "sheet1"), text("KENSAKU", "select * from ")}};
    return file;
}

const FileDeclaration& outputFile() {
    static const FileDeclaration file{
        kOutputFile,
        {text("TITLE1", "_"), text("TITLE2", "_"), text("YOSHI", "_"), text("PRINTER", "0")}};
    return file;
}

const FileDeclaration& positionFile() {
    // Built by a lambda because the column list is generated. The C++ rules on function-local
    // statics run it once, on first use.
    static const FileDeclaration file = [] {
        FileDeclaration f{kPositionFile,
                          {text("DB1"), text("DB2"), adjustment("SIZE1"), adjustment("SIZE2"),
                           adjustment("SIZE3"), text("D1")}};
        // Adds the columns "2" to "90", 89 of them, after the six above. With the four below that
        // makes 99 columns.
        for (int i = 2; i <= 90; ++i) f.columns << Column{QString::number(i)};
        for (const char* name : {"NA", "YU", "JYU", "TEL"}) f.columns << text(name);
        return f;
    }();
    return file;
}

const FileDeclaration& keptChoiceFile() {
    static const FileDeclaration file{QStringLiteral("pellixprinter.txt"),
                                      {text("PRINTER"), text("PDF")}};
    return file;
}

const FileDeclaration& calibrationFile() {
    static const FileDeclaration file{
        QStringLiteral("pellixcalibration.txt"),
        {text("PRINTER"), text("ACROSS"), text("DOWN"), text("SCALEX"), text("SCALEY")}};
    return file;
}

const FileDeclaration& historyFile() {
    static const FileDeclaration file{
        QStringLiteral("pellixhistory.txt"),
        {Column{QStringLiteral("HISTORY"), QStringLiteral("0"), 0, 1}}};
    return file;
}

const FileDeclaration& sheetFile() {
    static const FileDeclaration file{
        QStringLiteral("pellixsheet.txt"),
        {Column{QStringLiteral("SHEET"), QStringLiteral("_")},
         Column{QStringLiteral("COLUMNS"), QStringLiteral("3"), 1, 20},
         Column{QStringLiteral("ROWS"), QStringLiteral("8"), 1, 40},
         Column{QStringLiteral("WIDTH"), QStringLiteral("70.0")},
         Column{QStringLiteral("HEIGHT"), QStringLiteral("33.9")},
         Column{QStringLiteral("TOP"), QStringLiteral("12.9")},
         Column{QStringLiteral("LEFT"), QStringLiteral("0.0")},
         Column{QStringLiteral("HPITCH"), QStringLiteral("70.0")},
         Column{QStringLiteral("VPITCH"), QStringLiteral("33.9")},
         Column{QStringLiteral("CORNER"), QStringLiteral("0.0")},
         Column{QStringLiteral("NEXT"), QStringLiteral("1"), 1, 800}}};
    return file;
}

const FileDeclaration& labelContentFile() {
    static const FileDeclaration file{
        QStringLiteral("pellixlabel.txt"),
        {text("COPIES"), Column{QStringLiteral("BLANK"), QStringLiteral("0"), 0, 1},
         Column{QStringLiteral("PRICE"), QStringLiteral("0"), 0, 2},
         Column{QStringLiteral("RATE"), QStringLiteral("10"), 8, 10}, text("RATECOLUMN"),
         Column{QStringLiteral("ROUNDING"), QStringLiteral("0"), 0, 2},
         Column{QStringLiteral("FORM"), QStringLiteral("0"), 0, 2}}};
    return file;
}

std::optional<QByteArray> encodeRecord(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QString v = fields[i];
        // A line break inside a value would split the record; the readers count values, so it
        // is stored as a space.
        v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        // Runs after the CR LF pair has been replaced, so that pair becomes one space rather than
        // two.
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // "a\"b" is stored as "a""b", which recordValues turns back into one quote.
        v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (i) line += QLatin1Char(',');
        line += QLatin1Char('"') + v + QLatin1Char('"');
    }
    line += QStringLiteral("\r\n");
    // Gives no bytes when a character has no code page 932 form.
    return toCp932(line);
}

Result save(const QString& path, const QStringList& header, const QStringList& values) {
    const auto head = encodeRecord(header);
    const auto body = encodeRecord(values);
    // When either record cannot be encoded nothing is written, and the old file stays as it was.
    if (!head || !body)
        return Result::failure(
            ErrorKind::SettingsWrite,
            QStringLiteral("設定値にShift-JISで保存できない文字が含まれています。(%1)").arg(path));
    return writeAtomically(path, *head + *body);
}

Result writeAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // Checked first so the message names the missing folder instead of a failure to open.
    if (!info.dir().exists())
        return Result::failure(
            ErrorKind::SettingsWrite,
            QStringLiteral("設定フォルダ %1 がありません。").arg(info.absolutePath()));
    // The system's reason, in Japanese; Qt's own texts are English and often "Unknown error".
    auto cause = [](int error) {
        return error ? platform::systemErrorText(error)
                     : QStringLiteral("原因不明の書き込みエラー");
    };
    QSaveFile file(path);
    // Without the fallback, a temporary file that cannot be created makes the save fail rather
    // than writing straight over the old file.
    file.setDirectWriteFallback(false);
    // Reset before each call so that a stale errno is never reported; a 0 left unchanged gives the
    // generic cause.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return Result::failure(
            ErrorKind::SettingsWrite,
            QStringLiteral("設定ファイル %1 を書き込めません。(%2)").arg(path, cause(errno)));
    // QSaveFile::commit() does not look at the result of the last flush of its buffer, and would
    // rename a cut-off file over the old one when that flush fails (disk full, size limit). So the
    // buffer is flushed and the file synced here, where a failure can still cancel the save.
    errno = 0;
    // The calls short-circuit in order, so errno comes from the first write, flush or fsync that
    // failed.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        // Read before cancelWriting(), which could change errno.
        const QString error = cause(errno);
        file.cancelWriting();
        return Result::failure(
            ErrorKind::SettingsWrite,
            QStringLiteral("設定ファイル %1 を書き込めません。(%2)").arg(path, error));
    }
    errno = 0;
    // commit() renames the synced temporary file over the target.
    if (!file.commit())
        return Result::failure(
            ErrorKind::SettingsWrite,
            QStringLiteral("設定ファイル %1 を保存できません。(%2)").arg(path, cause(errno)));
    return Result::success();
}

Result readText(const QString& path, QString& text) {
    // Cleared first so that a caller sees empty text after any failure.
    text.clear();
    auto failure = [&](const QString& cause) {
        return Result::failure(
            ErrorKind::SettingsRead,
            QStringLiteral("設定ファイル %1 を読み込めません（%2）。").arg(path, cause));
    };
    // Opened without blocking, so that a pipe in its place cannot stop the program; what was
    // opened is then looked at, not what the name pointed to a moment before.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(platform::systemErrorText(errno));
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure(platform::systemErrorText(errno));
    // fstat checks the descriptor that was opened, so a directory, pipe or device is refused even
    // if the name was changed after the open.
    if (!S_ISREG(info.st_mode)) return failure(QStringLiteral("通常のファイルではありません"));
    if (info.st_size > kMaxFileBytes)
        return failure(QStringLiteral("%1バイトを超える大きさです").arg(kMaxFileBytes));
    // The file may grow while it is read: no more than the limit is taken in any case.
    QByteArray bytes(kMaxFileBytes + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + used, std::size_t(bytes.size() - used));
        // A read cut short by a signal is retried instead of being reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(platform::systemErrorText(errno));
        // A read of 0 bytes is the end of the file.
        if (n == 0) break;
        used += n;
    }
    if (used > kMaxFileBytes)
        return failure(QStringLiteral("%1バイトを超える大きさです").arg(kMaxFileBytes));
    bytes.truncate(used);
    // Bytes that are not valid code page 932 give no text, and the read fails.
    const auto decoded = fromCp932(bytes);
    if (!decoded)
        return Result::failure(
            ErrorKind::SettingsRead,
            QStringLiteral("設定ファイル %1 の文字コードがShift-JISではありません。").arg(path));
    text = *decoded;
    return Result::success();
}

// Walks the line once. For `  "a""b" x , c ,` it gives `a"b` (the text after the closing quote is
// dropped), `c` and an empty last value, because a trailing comma starts one more value. An empty
// line gives one empty value.
QStringList recordValues(QStringView line) {
    QStringList out;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (true) {
        while (pos < n && blank(line[pos])) ++pos;
        QString value;
        if (pos < n && line[pos] == QLatin1Char('"')) {
            ++pos;
            while (true) {
                const qsizetype q = line.indexOf(QLatin1Char('"'), pos);
                if (q < 0) {  // no closing quote: the value runs to the end of the line
                    value += line.mid(pos);
                    pos = n;
                    break;
                }
                value += line.mid(pos, q - pos);
                pos = q + 1;
                if (pos < n && line[pos] == QLatin1Char('"')) {  // a doubled quote
                    value += QLatin1Char('"');
                    ++pos;
                    continue;
                }
                break;
            }
            while (pos < n && line[pos] != QLatin1Char(',')) ++pos;  // anything up to the comma
        } else {
            const qsizetype start = pos;
            while (pos < n && line[pos] != QLatin1Char(',')) ++pos;
            value = line.mid(start, pos - start).toString();
            while (!value.isEmpty() && blank(value.back())) value.chop(1);
        }
        out << value;
        // The loop ends only when the end of the line is reached; each comma found is stepped over
        // and starts another value.
        if (pos >= n) break;
        ++pos;  // the comma
    }
    return out;
}

Result readRecordAt(const QString& path, const FileDeclaration& file, QStringList& values) {
    values.clear();
    QString text;
    if (Result r = readText(path, text); !r) return r;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    // Splitting always yields at least one element, so lines[0] exists even for an empty file. CR
    // LF comes first in the pattern so that it counts as one line break.
    const QStringList lines = text.split(lineEnd);
    auto refused = [&](const QString& why) {
        return Result::failure(
            ErrorKind::SettingsRead,
            QStringLiteral("設定ファイル %1 を読み込めません（%2）。").arg(path, why));
    };
    const QStringList declared = file.header();
    // A blank first line counts as no header, so the first declared column is reported as missing.
    const QStringList header =
        lines[0].trimmed().isEmpty() ? QStringList() : recordValues(lines[0]);
    // Runs to the longer of the two lists. With DB, TABLE, KENSAKU declared and a header of DB,
    // TABLE, the loop reports KENSAKU as missing; an extra header column, or a different name at
    // the same place, is also refused.
    for (qsizetype i = 0; i < std::max(header.size(), declared.size()); ++i) {
        if (i >= header.size())
            return refused(QStringLiteral("見出しに列「%1」がありません").arg(declared[i]));
        if (i >= declared.size())
            return refused(QStringLiteral("見出しの%1列目「%2」はこのファイルの列ではありません")
                               .arg(i + 1)
                               .arg(platform::shortened(header[i])));
        if (header[i].compare(declared[i], Qt::CaseInsensitive) != 0)
            return refused(QStringLiteral("見出しの%1列目が「%2」ではなく「%3」です")
                               .arg(i + 1)
                               .arg(declared[i], platform::shortened(header[i])));
    }
    // A missing or blank second line is refused before parsing, rather than read as empty values.
    if (lines.size() < 2 || lines[1].trimmed().isEmpty())
        return refused(QStringLiteral("値の行がありません"));
    const QStringList row = recordValues(lines[1]);
    // A row cut short would hand its readers empty texts in place of the values that are missing.
    if (row.size() < declared.size())
        return refused(QStringLiteral("値の行が途中で切れています。%1項目のうち%2項目")
                           .arg(declared.size())
                           .arg(row.size()));
    // Values past the declared columns are dropped, so the caller gets exactly one value per
    // column.
    values = row.mid(0, declared.size());
    return Result::success();
}

Result readRecord(const QString& folder, const FileDeclaration& file, QStringList& values) {
    // Uses fileIn, not filePath, so a Windows spelling of the folder is not mapped here.
    return readRecordAt(fileIn(folder, file.name), file, values);
}

Result writeRecord(const QString& folder, const FileDeclaration& file, const QStringList& values) {
    // Writes to the same path that readRecord finds, so an existing file spelled in capitals is
    // rewritten under its own name.
    return save(fileIn(folder, file.name), file.header(), values);
}

// With RATE at 8 to 10, "12" becomes "10" and "9" stays "9". The bounds come back as integer text,
// and a value within range keeps its exact stored text, spaces included.
QString withinRange(const Column& column, const QString& stored) {
    if (column.type != Column::Type::Number) return stored;
    bool ok = false;
    const double number = QLocale::c().toDouble(stored.trimmed(), &ok);
    // A text that is no finite number is returned unchanged, for its user to refuse.
    if (!ok || !std::isfinite(number)) return stored;
    if (number < column.min) return QString::number(column.min);
    if (number > column.max) return QString::number(column.max);
    return stored;
}

}  // namespace pellix::settings
