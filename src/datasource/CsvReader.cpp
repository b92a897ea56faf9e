// Comma- or tab-separated text as a sheet of one table: the first line is the header row. The
// separator is the one of the two that the first line holds more of (outside quotes); a field in
// double quotes may hold separators, line breaks and doubled quotes. The text is UTF-8, with or
// without a byte order mark, or else Shift-JIS (CP932).
//
// A field reads as a number only when the number, written back, gives the same text: "150" is
// a number, "0490123456789" (a code with a leading zero), "1.50" and "1e3" stay text, so every
// field reads exactly as the file has it.

#include "datasource/BookReaders.h"

#include "datasource/CellText.h"
#include "platform/MessageText.h"
#include "settings/Cp932.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pellix::datasource {

namespace {

Result textProblem(const QString& fileName, const QString& what) {
    return Result::failure(ErrorKind::Corrupt, what.arg(platform::shortened(fileName)));
}

// The separator the first line holds more of, outside quotes: a tab, or else a comma.
char separatorOf(const QByteArray& text) {
    int commas = 0, tabs = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == '\t')
            ++tabs;
    }
    return tabs > commas ? '\t' : ',';
}

bool plainNumber(const char* p, qsizetype n, double& value) {
    if (n == 0 || n > 24) return false;
    // Digits alone without a leading zero, up to 15 of them: a whole number, exactly.
    if (n <= 15 && (p[0] != '0' || n == 1)) {
        qint64 whole = 0;
        qsizetype i = 0;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) whole = whole * 10 + (p[i] - '0');
        if (i == n) {
            value = double(whole);
            return true;
        }
    }
    for (qsizetype i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || p[i] == '-' || p[i] == '.')) return false;
    const QByteArray field = QByteArray::fromRawData(p, n);
    bool ok = false;
    value = field.toDouble(&ok);
    return ok && numberText(value) == QLatin1String(field);
}

// Whether the bytes are well-formed UTF-8.
bool validUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned int c = 0;
        if ((*p & 0xE0) == 0xC0) {
            more = 1;
            c = *p & 0x1F;
        } else if ((*p & 0xF0) == 0xE0) {
            more = 2;
            c = *p & 0x0F;
        } else if ((*p & 0xF8) == 0xF0) {
            more = 3;
            c = *p & 0x07;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((more == 1 && c < 0x80) || (more == 2 && c < 0x800) || (more == 3 && c < 0x10000) ||
            (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        p += more + 1;
    }
    return true;
}

}  // namespace

bool isTextTableName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("csv") || suffix == QLatin1String("txt");
}

namespace {

// The one sheet of the file, read with the workbook's globals.
class CsvReader : public BookReader {
  public:
    explicit CsvReader(Sheet sheet) : sheet_(std::move(sheet)) {}
    Result readSheet(std::size_t, Sheet& sheet, TextTable&) override {
        sheet = std::move(sheet_);
        return Result::success();
    }

  private:
    Sheet sheet_;
};

}  // namespace

Result makeCsvReader(QByteArray text, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts, ReadBudget& budget) {
    const auto unknownEncoding = [&] {
        return textProblem(fileName, QStringLiteral("「%1」の文字コードが UTF-8 でも Shift-JIS "
                                                    "でもないため読めません。"));
    };
    if (text.startsWith("\xEF\xBB\xBF")) {
        // The mark says UTF-8: text that is not is refused, not read as another encoding.
        text.remove(0, 3);
        if (!validUtf8(text)) return unknownEncoding();
    } else {
        if (!validUtf8(text)) {
            const std::optional<QString> cp932 = settings::fromCp932(text);
            if (!cp932) return unknownEncoding();
            text = cp932->toUtf8();
        }
    }
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("「%1」は %2 行目に NUL 文字 (0x00) を含むため、CSV として読めません。")
                .arg(platform::shortened(fileName),
                     QString::number(text.left(nul).count('\n') + 1)));

    const char sep = separatorOf(text);
    Sheet sheet;
    sheet.name = QFileInfo(fileName).completeBaseName();
    texts = {};
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans = texts.spans;

    int row = 0, col = 0;
    bool tooLarge = false, tooMany = false, late = false;
    std::uint32_t sinceLook = 0;  // fields since the deadline was looked at
    // The field from p, n bytes long.
    const auto put = [&](const char* p, qsizetype n) {
        if (sinceLook++ % (1u << 16) == 0) late = late || budget.expired();
        if (n == 0) return;
        if (row >= kMaxWideRows || col >= kMaxWideColumns) {
            tooLarge = true;
            return;
        }
        // A text stays in the file's bytes: only its place is kept.
        if (!budget.takeCells(1) || !budget.takeMemory(8)) {
            tooMany = true;
            return;
        }
        Cell c;
        c.row = std::uint32_t(row);
        c.col = std::uint16_t(col);
        double value = 0;
        if (row > 0 && plainNumber(p, n, value)) {
            c.type = CellType::Number;
            c.number = value;
        } else {
            // A field stays where it is, in the text that the workbook keeps as its texts.
            c.type = CellType::Text;
            c.text = std::uint32_t(spans.size());
            spans.emplace_back(std::uint32_t(p - text.constData()), std::uint32_t(n));
        }
        sheet.cells.push_back(c);
    };

    // Fields are places in the text. It gets bytes of its own (a copy only while the caller
    // shares them), in which a quoted field is written over its quotes, never longer than them.
    char* const base = text.data();
    const char* p = base;
    const char* const end = p + text.size();
    // Room for as many fields in every line as the first line has, so that the cells are
    // seldom moved as they come; each cell takes at least one byte and a separator or line end.
    {
        qsizetype lines = 1;
        for (const char* n = p; (n = static_cast<const char*>(std::memchr(n, '\n', end - n))); ++n)
            ++lines;
        const char* firstEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const qsizetype columns = std::count(p, firstEnd ? firstEnd : end, sep) + 1;
        // Never more than the budget lets the workbook keep.
        const std::size_t most = std::size_t(std::min<std::uint64_t>(
            {std::uint64_t(lines) * std::uint64_t(columns), std::uint64_t(text.size() / 2 + 1),
             kMaxCells, budget.memoryLimit() / (sizeof(Cell) + 8)}));
        sheet.cells.reserve(most);
        spans.reserve(most);
    }
    bool any = false;
    while (p < end && !tooLarge && !tooMany && !late) {
        any = true;
        if (*p == '"') {
            // A quoted field: up to the quote that is not doubled.
            char* const field = base + (p - base);
            char* out = field;
            ++p;
            for (;;) {
                if (p == end)
                    return textProblem(
                        fileName,
                        QStringLiteral("「%1」は引用符 (\") が閉じられていないため読めません。"));
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        *out++ = '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                const char* q = static_cast<const char*>(std::memchr(p, '"', end - p));
                if (!q) q = end;
                std::memmove(out, p, std::size_t(q - p));
                out += q - p;
                p = q;
            }
            // Anything between the closing quote and the separator belongs to the field.
            while (p < end && *p != sep && *p != '\n' && *p != '\r') *out++ = *p++;
            put(field, out - field);
        } else {
            // The field ends at the separator, a line end or the end of the text. (A search that
            // relies on the text's closing NUL would measure the rest of the text at every field
            // where strings are checked whole, as under the address sanitizer.)
            const char* q = p;
            while (q < end && *q != sep && *q != '\n' && *q != '\r') ++q;
            put(p, q - p);
            p = q;
        }
        if (p == end) break;
        if (*p == sep) {
            ++col;
            ++p;
            continue;
        }
        // A line ends: CR LF, LF or CR.
        if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
        ++p;
        ++row;
        col = 0;
    }
    if (late) return readTooLong();
    if (tooMany) return tooManyCells(fileName);
    if (tooLarge)
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("「%1」は 1048576 行か 16384 列を超えるため読めません。")
                .arg(platform::shortened(fileName)));
    if (!any || sheet.cells.empty())
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("「%1」は空のため読めません。").arg(platform::shortened(fileName)));
    globals.names << sheet.name;
    texts.block = std::move(text);
    reader = std::make_unique<CsvReader>(std::move(sheet));
    return Result::success();
}

}  // namespace pellix::datasource
