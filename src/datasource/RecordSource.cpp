#include "datasource/RecordSource.h"

#include "datasource/CellText.h"
#include "datasource/QueryText.h"
#include "datasource/ServerSource.h"
#include "datasource/Workbook.h"
#include "datasource/WorkbookCache.h"
#include "platform/MessageText.h"

#include <sqlite3.h>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace pellix::datasource {

namespace {

// Largest text or blob a query may build; the biggest cell holds 32767 characters.
constexpr int kMaxValueBytes = 16 * 1024 * 1024;
// Memory a workbook and the engine may use together, so that a query sorting a huge join fails
// instead of exhausting the machine: the engine gets what the sheets read have left, and never
// less than enough to run a plain query.
constexpr sqlite3_int64 kHeapLimit = sqlite3_int64(1) << 30;
constexpr sqlite3_int64 kLeastHeap = sqlite3_int64(32) << 20;
// Longest pattern of LIKE and GLOB: matching costs up to the pattern's length times the text's.
constexpr int kMaxPatternBytes = 256;
// Most different sheets one query may read; each is loaded whole before the query runs.
constexpr qsizetype kMaxSheetsPerQuery = 64;

// The functions a query may call: they compute on the values in hand and reach nothing outside
// the sheet (no files, extensions, tokenizers, pointers, engine state or the database's own
// make-up). Names in lower case.
const QSet<QByteArray>& allowedFunctions() {
    static const QSet<QByteArray> names = {
        // text and numbers
        "abs", "char", "coalesce", "concat", "concat_ws", "format", "glob", "hex", "ifnull", "iif",
        "instr", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif",
        "octet_length", "printf", "quote", "replace", "round", "rtrim", "sign", "soundex", "substr",
        "substring", "trim", "typeof", "unicode", "unlikely", "upper",
        // mathematics
        "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos",
        "cosh", "degrees", "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow",
        "power", "radians", "sin", "sinh", "sqrt", "tan", "tanh", "trunc",
        // dates and times
        "date", "datetime", "julianday", "strftime", "time", "timediff", "unixepoch",
        // aggregates
        "avg", "count", "group_concat", "string_agg", "sum", "total",
        // window functions
        "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead",
        "first_value", "last_value", "nth_value"};
    return names;
}

const QByteArray kTrueUtf8 = kTrueText.toUtf8();
const QByteArray kFalseUtf8 = kFalseText.toUtf8();

QString cellText(const Cell& c, const Workbook& wb) {
    switch (c.type) {
        case CellType::Number:
            if (c.date) {
                const QString d = dateText(c.number, wb.dateMode1904());
                if (!d.isNull()) return d;
            }
            return numberText(c.number);
        case CellType::Text:
            return QString::fromUtf8(wb.text(c.text));
        case CellType::Boolean:
            return c.code ? kTrueText : kFalseText;
        case CellType::Error:
            return Workbook::errorText(c.code);
        case CellType::Empty:
            break;
    }
    return {};
}

// Column names from the first row that holds a value: an empty header cell names its column
// F<n> (n its position from 1), and so does a name that repeats an earlier one without regard
// to letter case, since the query could not tell the two apart.
QStringList headerNames(const Sheet& sheet, const Workbook& wb, int firstCol, int columns) {
    QStringList names;
    QSet<QString> taken;
    std::size_t i = 0;
    const std::uint32_t headerRow = sheet.cells.empty() ? 0 : sheet.cells[0].row;
    for (int n = 0; n < columns; ++n) {
        QString name;
        while (i < sheet.cells.size() && sheet.cells[i].row == headerRow &&
               sheet.cells[i].col < firstCol + n)
            ++i;
        if (i < sheet.cells.size() && sheet.cells[i].row == headerRow &&
            sheet.cells[i].col == firstCol + n)
            name = cellText(sheet.cells[i], wb);
        name.replace(QChar(0), QChar(0xFFFD));
        if (name.isEmpty() || taken.contains(name.toCaseFolded())) {
            name = QStringLiteral("F%1").arg(n + 1);
            for (int k = 2; taken.contains(name.toCaseFolded()); ++k)
                name = QStringLiteral("F%1_%2").arg(n + 1).arg(k);
        }
        taken.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

// A loaded sheet as the engine sees it: a read-only virtual table over the cells in memory, so
// that the sheet costs no copy into the engine. Each data row is a row that holds a value.
struct SheetData {
    std::shared_ptr<Workbook> workbook;
    std::shared_ptr<const Sheet> sheet;
    int firstCol = 0;
    QStringList names;
    std::vector<std::uint32_t> rowStart;  // first cell of each data row, then the end
};

struct SheetVtab : sqlite3_vtab {
    SheetData* data = nullptr;
};

struct SheetCursor : sqlite3_vtab_cursor {
    std::size_t row = 0;
};

int sheetConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    auto* data = static_cast<SheetData*>(aux);
    QStringList quoted;
    for (const QString& n : data->names) quoted << quoteIdentifier(n);
    const QByteArray schema =
        QStringLiteral("CREATE TABLE x(%1)").arg(quoted.join(QLatin1Char(','))).toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK) return rc;
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* vtab = new SheetVtab;
    vtab->data = data;
    *out = vtab;
    return SQLITE_OK;
}

int sheetDisconnect(sqlite3_vtab* vtab) {
    delete static_cast<SheetVtab*>(vtab);
    return SQLITE_OK;
}

int sheetBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    // Only whole scans: the engine applies every condition itself.
    const double rows = double(static_cast<SheetVtab*>(vtab)->data->rowStart.size() - 1);
    info->estimatedCost = rows + 1;
    info->estimatedRows = sqlite3_int64(rows);
    return SQLITE_OK;
}

int sheetOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = new SheetCursor;
    return SQLITE_OK;
}

int sheetClose(sqlite3_vtab_cursor* cursor) {
    delete static_cast<SheetCursor*>(cursor);
    return SQLITE_OK;
}

int sheetFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    static_cast<SheetCursor*>(cursor)->row = 0;
    return SQLITE_OK;
}

int sheetNext(sqlite3_vtab_cursor* cursor) {
    ++static_cast<SheetCursor*>(cursor)->row;
    return SQLITE_OK;
}

int sheetEof(sqlite3_vtab_cursor* cursor) {
    const SheetData* d = static_cast<SheetVtab*>(cursor->pVtab)->data;
    return static_cast<SheetCursor*>(cursor)->row + 1 >= d->rowStart.size();
}

int sheetRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = sqlite3_int64(static_cast<SheetCursor*>(cursor)->row) + 1;
    return SQLITE_OK;
}

int sheetColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
    const SheetData* d = static_cast<SheetVtab*>(cursor->pVtab)->data;
    const std::size_t row = static_cast<SheetCursor*>(cursor)->row;
    const auto first = d->sheet->cells.begin() + d->rowStart[row];
    const auto last = d->sheet->cells.begin() + d->rowStart[row + 1];
    const int col = d->firstCol + column;
    const auto it =
        std::lower_bound(first, last, col, [](const Cell& c, int v) { return c.col < v; });
    if (it == last || it->col != col) return SQLITE_OK;  // an empty cell: no value
    const Cell& c = *it;
    const Workbook& wb = *d->workbook;
    switch (c.type) {
        case CellType::Number: {
            if (c.date) {
                const QString text = dateText(c.number, wb.dateMode1904());
                if (!text.isNull()) {
                    const QByteArray u = text.toUtf8();
                    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                    break;
                }
            }
            qint64 whole = 0;
            if (wholeInteger(c.number, whole))
                sqlite3_result_int64(ctx, whole);
            else if (std::isfinite(c.number))
                sqlite3_result_double(ctx, c.number);
            else
                sqlite3_result_text(ctx, "#NUM!", 5, SQLITE_STATIC);
            break;
        }
        case CellType::Text: {
            // Copied: the workbook may be shared, and reading another of its sheets may move
            // its texts while a row of this one is still held.
            const QByteArrayView t = wb.text(c.text);
            sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case CellType::Boolean: {
            const QByteArray& t = c.code ? kTrueUtf8 : kFalseUtf8;
            sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_STATIC);
            break;
        }
        case CellType::Error: {
            const QByteArray t = Workbook::errorText(c.code).toUtf8();
            sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case CellType::Empty:
            break;
    }
    return SQLITE_OK;
}

const sqlite3_module kSheetModule = {
    /* iVersion */ 0,
    /* xCreate */ sheetConnect,
    /* xConnect */ sheetConnect,
    /* xBestIndex */ sheetBestIndex,
    /* xDisconnect */ sheetDisconnect,
    /* xDestroy */ sheetDisconnect,
    /* xOpen */ sheetOpen,
    /* xClose */ sheetClose,
    /* xFilter */ sheetFilter,
    /* xNext */ sheetNext,
    /* xEof */ sheetEof,
    /* xColumn */ sheetColumn,
    /* xRowid */ sheetRowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

// A column's letters as a sheet shows them: A for the first, AA for the 27th.
QString columnLetters(int col) {
    QString letters;
    for (int n = col + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Failures given in more than one place.
Result refusedOperation() {
    return Result::failure(ErrorKind::Refused,
                           QStringLiteral("SQL文で許されていない操作です。実行できるのは、シートを"
                                          "読む SELECT 文一つだけです。"));
}
Result tooLong() {
    return Result::failure(ErrorKind::Interrupted,
                           QStringLiteral("SQL文の実行に時間がかかりすぎるため中止しました。"));
}
Result loadTooLong() {
    return Result::failure(
        ErrorKind::Interrupted,
        QStringLiteral("ブックの読み込みに時間がかかりすぎるため中止しました。"));
}
Result notOpen() {
    return Result::failure(ErrorKind::QueryFailed,
                           QStringLiteral("データベースが開かれていません。"));
}

struct Statement {
    sqlite3_stmt* p = nullptr;
    ~Statement() { sqlite3_finalize(p); }
};

// Functions whose one call could run for minutes, far past the time limit that the engine
// only looks at between its steps, or build values past the budget, replaced in the query's
// connection by bounded ones: instr and replace find their texts in linear time; printf
// (format) refuses a width or precision past the largest value, the characters to trim may
// be no more than a few hundred bytes. Those that stay the engine's own are run by it on a
// second connection of its own, under the same limits, once their arguments have been checked
// (instr and replace too, for a pattern short enough that the engine's way is quick).
class BoundedFunctions {
  public:
    explicit BoundedFunctions(int maxValueBytes) : maxValueBytes_(maxValueBytes) {}
    ~BoundedFunctions() {
        for (auto& [key, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close_v2(helper_);
    }
    BoundedFunctions(const BoundedFunctions&) = delete;
    BoundedFunctions& operator=(const BoundedFunctions&) = delete;

    // Most bytes in the set of characters trim, ltrim and rtrim take away.
    static constexpr int kMaxTrimSet = 256;

    // Replaces the functions in db; false when the engine could not take them.
    bool install(sqlite3* db) {
        if (sqlite3_open_v2(":memory:", &helper_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
        sqlite3_limit(helper_, SQLITE_LIMIT_LENGTH, maxValueBytes_);
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        struct Entry {
            const char* name;
            int args;
            void (*call)(sqlite3_context*, int, sqlite3_value**);
        };
        static const Entry entries[] = {
            {"instr", 2, &BoundedFunctions::instr},
            {"replace", 3, &BoundedFunctions::replace},
            {"printf", -1, &BoundedFunctions::printfCall},
            {"format", -1, &BoundedFunctions::formatCall},
            {"trim", 2, &BoundedFunctions::trim},
            {"ltrim", 2, &BoundedFunctions::ltrim},
            {"rtrim", 2, &BoundedFunctions::rtrim},
        };
        for (const Entry& e : entries)
            if (sqlite3_create_function_v2(db, e.name, e.args, flags, this, e.call, nullptr,
                                           nullptr, nullptr) != SQLITE_OK)
                return false;
        return true;
    }

  private:
    static BoundedFunctions& self(sqlite3_context* ctx) {
        return *static_cast<BoundedFunctions*>(sqlite3_user_data(ctx));
    }

    // The engine's own function of that name over the arguments, on the second connection.
    void delegate(sqlite3_context* ctx, const char* name, int argc, sqlite3_value** argv) {
        sqlite3_stmt*& stmt = statements_[{name, argc}];
        if (!stmt) {
            QByteArray sql = QByteArray("SELECT ") + name + "(";
            for (int i = 0; i < argc; ++i) sql += (i ? ",?" : "?") + QByteArray::number(i + 1);
            sql += ")";
            if (sqlite3_prepare_v2(helper_, sql.constData(), int(sql.size()), &stmt, nullptr) !=
                SQLITE_OK) {
                sqlite3_result_error(ctx, sqlite3_errmsg(helper_), -1);
                return;
            }
        }
        for (int i = 0; i < argc; ++i) sqlite3_bind_value(stmt, i + 1, argv[i]);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
        else if ((rc & 0xFF) == SQLITE_TOOBIG)
            sqlite3_result_error_toobig(ctx);
        else if ((rc & 0xFF) == SQLITE_NOMEM)
            sqlite3_result_error_nomem(ctx);
        else
            sqlite3_result_error(ctx, sqlite3_errmsg(helper_), -1);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // Longest pattern the engine's own instr and replace look for: they compare it at every
    // place of the text, which costs at most this many times the text's length.
    static constexpr int kShortPattern = 64;

    // Where the needle first stands in the haystack, from 1, in characters for texts and in
    // bytes for two blobs; 0 when it does not; the whole function as the engine's own.
    static void instr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        const int hayType = sqlite3_value_type(argv[0]), needleType = sqlite3_value_type(argv[1]);
        if (hayType == SQLITE_NULL || needleType == SQLITE_NULL) return;
        if (sqlite3_value_bytes(argv[1]) <= kShortPattern)
            return self(ctx).delegate(ctx, "instr", argc, argv);
        const bool blobs = hayType == SQLITE_BLOB && needleType == SQLITE_BLOB;
        const char* hay = blobs ? static_cast<const char*>(sqlite3_value_blob(argv[0]))
                                : reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const char* needle = blobs ? static_cast<const char*>(sqlite3_value_blob(argv[1]))
                                   : reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        const int hayBytes = sqlite3_value_bytes(argv[0]),
                  needleBytes = sqlite3_value_bytes(argv[1]);
        if (needleBytes <= 0) return sqlite3_result_int(ctx, 1);
        if (!hay || !needle) return sqlite3_result_int(ctx, 0);
        const void* found = ::memmem(hay, std::size_t(hayBytes), needle, std::size_t(needleBytes));
        if (!found) return sqlite3_result_int(ctx, 0);
        const char* at = static_cast<const char*>(found);
        sqlite3_int64 n = 1;
        if (blobs)
            n += at - hay;
        else
            for (const char* c = hay; c < at; ++c) n += (uchar(*c) & 0xC0) != 0x80;
        sqlite3_result_int64(ctx, n);
    }

    // The text with every occurrence of the pattern replaced, left to right, as the engine's own.
    static void replace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        if (sqlite3_value_bytes(argv[1]) <= kShortPattern)
            return self(ctx).delegate(ctx, "replace", argc, argv);
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (!text) return;
        const int textBytes = sqlite3_value_bytes(argv[0]);
        const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        if (!pattern) return;
        const int patternBytes = sqlite3_value_bytes(argv[1]);
        if (patternBytes == 0) return sqlite3_result_value(ctx, argv[0]);
        const auto* with = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        if (!with) return;
        const std::size_t withBytes = std::size_t(sqlite3_value_bytes(argv[2]));
        const std::size_t most =
            std::size_t(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
        std::string out;
        const char* from = text;
        const char* const end = text + textBytes;
        while (from < end) {
            const void* found =
                ::memmem(from, std::size_t(end - from), pattern, std::size_t(patternBytes));
            const char* at = found ? static_cast<const char*>(found) : end;
            if (out.size() + std::size_t(at - from) + (found ? withBytes : 0) > most)
                return sqlite3_result_error_toobig(ctx);
            out.append(from, std::size_t(at - from));
            if (!found) break;
            out.append(with, withBytes);
            from = at + patternBytes;
        }
        sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    // Whether every width and precision of the format (written, or taken from the arguments
    // by "*") stays within the largest value.
    bool formatFits(int argc, sqlite3_value** argv) const {
        const auto* f = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (!f) return true;
        int next = 1;  // the argument the next conversion takes
        const auto starred = [&] {
            const sqlite3_int64 v = next < argc ? sqlite3_value_int64(argv[next]) : 0;
            ++next;
            return v < 0 ? -v : v;
        };
        const auto number = [&](const char*& p) {
            sqlite3_int64 v = 0;
            if (*p == '*') {
                ++p;
                return starred();
            }
            for (; *p >= '0' && *p <= '9'; ++p)
                v = std::min<sqlite3_int64>(v * 10 + (*p - '0'), sqlite3_int64(1) << 40);
            return v;
        };
        for (const char* p = f; *p; ++p) {
            if (*p != '%') continue;
            ++p;
            while (*p && std::strchr("-+ #0,!", *p)) ++p;
            if (number(p) > maxValueBytes_) return false;
            if (*p == '.') {
                ++p;
                if (number(p) > maxValueBytes_) return false;
            }
            while (*p == 'l') ++p;
            if (!*p) break;
            if (*p != '%') ++next;
        }
        return true;
    }
    static void printfCall(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        formatted(ctx, argc, argv, "printf");
    }
    static void formatCall(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        formatted(ctx, argc, argv, "format");
    }
    static void formatted(sqlite3_context* ctx, int argc, sqlite3_value** argv, const char* name) {
        BoundedFunctions& b = self(ctx);
        if (argc > 0 && !b.formatFits(argc, argv)) return sqlite3_result_error_toobig(ctx);
        b.delegate(ctx, name, argc, argv);
    }

    static void trimmed(sqlite3_context* ctx, sqlite3_value** argv, const char* name) {
        if (sqlite3_value_bytes(argv[1]) > kMaxTrimSet) return sqlite3_result_error_toobig(ctx);
        self(ctx).delegate(ctx, name, 2, argv);
    }
    static void trim(sqlite3_context* ctx, int, sqlite3_value** argv) {
        trimmed(ctx, argv, "trim");
    }
    static void ltrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
        trimmed(ctx, argv, "ltrim");
    }
    static void rtrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
        trimmed(ctx, argv, "rtrim");
    }

    int maxValueBytes_;
    sqlite3* helper_ = nullptr;
    std::map<std::pair<std::string, int>, sqlite3_stmt*> statements_;
};

}  // namespace

struct RecordSource::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::unique_ptr<BoundedFunctions> functions;  // outlives db
    bool atEnd = true;
    qint64 position = 0;  // the current row, 0 for the first
    Options options;
    // The time the engine has spent on the walk now going on (opening, counting, stepping),
    // and the clock of the call now inside the engine, if any: the caller's own time between
    // steps does not count.
    qint64 used = 0;
    QElapsedTimer running;
    QSet<QString> tables;                    // loaded tables, case-folded
    QHash<QString, QString> canonicalNames;  // case-folded name -> name as loaded ("" if ambiguous)
    QStringList columns;
    int modules = 0;

    ~Impl() { close(); }

    // A source on a database server, in place of the engine; the engine's members stay unused.
    std::unique_ptr<ServerSource> server;

    void close() {
        server.reset();
        sqlite3_finalize(stmt);
        stmt = nullptr;
        sqlite3_close_v2(db);
        db = nullptr;
        functions.reset();
        modules = 0;
        atEnd = true;
        columns.clear();
        tables.clear();
        canonicalNames.clear();
    }

    // A new walk: the whole time limit again.
    void startClock() { used = 0; }

    // Counts the time of a call into the engine, from its making to its end; a call inside
    // another is counted once.
    struct EngineTime {
        Impl& d;
        bool outer;
        explicit EngineTime(Impl& impl) : d(impl), outer(!impl.running.isValid()) {
            if (outer) d.running.start();
        }
        ~EngineTime() {
            if (!outer) return;
            d.used += d.running.elapsed();
            d.running.invalidate();
        }
        EngineTime(const EngineTime&) = delete;
        EngineTime& operator=(const EngineTime&) = delete;
    };

    qint64 spent() const { return used + (running.isValid() ? running.elapsed() : 0); }

    void remember(const QString& name) {
        const QString folded = name.toCaseFolded();
        const auto it = canonicalNames.constFind(folded);
        if (it == canonicalNames.constEnd())
            canonicalNames.insert(folded, name);
        else if (*it != name)
            canonicalNames.insert(folded, QString());
    }

    bool expired() const { return spent() > options.timeLimitMs; }
    // The time left, for the workbook readers.
    QDeadlineTimer readDeadline() const {
        return QDeadlineTimer(std::max<qint64>(0, options.timeLimitMs - spent()));
    }

    static int progress(void* self) { return static_cast<Impl*>(self)->expired() ? 1 : 0; }

    // Allows what a SELECT over the loaded sheets needs, and nothing else.
    static int authorize(void* self, int action, const char* a, const char* b, const char* db,
                         const char*) {
        auto* d = static_cast<Impl*>(self);
        switch (action) {
            case SQLITE_SELECT:
            case SQLITE_RECURSIVE:
                return SQLITE_OK;
            case SQLITE_READ:
                if (a && (!db || qstrcmp(db, "main") == 0) &&
                    d->tables.contains(QString::fromUtf8(a).toCaseFolded()))
                    return SQLITE_OK;
                return SQLITE_DENY;
            case SQLITE_FUNCTION:
                if (b && allowedFunctions().contains(QByteArray(b).toLower())) return SQLITE_OK;
                return SQLITE_DENY;
            default:
                return SQLITE_DENY;
        }
    }

    // The engine's failure as a Japanese message: the engine's own texts are English, so they
    // are told apart here and never shown. Names the query gave are cut to a readable length.
    Result engineFailure(int rc) const {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        const int primary = rc & 0xFF;
        if (primary == SQLITE_INTERRUPT) return tooLong();
        if (primary == SQLITE_AUTH || primary == SQLITE_READONLY) return refusedOperation();
        auto named = [](const QRegularExpressionMatch& m) {
            return platform::shortened(m.captured(1));
        };
        static const QRegularExpression column(QStringLiteral("^no such column: (.*)$"));
        static const QRegularExpression table(QStringLiteral("^no such table: (?:main\\.)?(.*)$"));
        static const QRegularExpression near(QStringLiteral("^near \"(.*)\": syntax error$"));
        static const QRegularExpression function(
            QStringLiteral("^(?:no such function|unknown function): (.*)$"));
        static const QRegularExpression arguments(
            QStringLiteral("^wrong number of arguments to function (.*?)(?:\\(\\))?$"));
        static const QRegularExpression ambiguous(QStringLiteral("^ambiguous column name: (.*)$"));
        QRegularExpressionMatch m;
        if ((m = column.match(message)).hasMatch())
            return Result::failure(ErrorKind::UnknownColumn,
                                   QStringLiteral("列「%1」がシートにありません。").arg(named(m)));
        if ((m = table.match(message)).hasMatch())
            return Result::failure(
                ErrorKind::SheetNotFound,
                QStringLiteral("シート「%1」がブックにありません。").arg(named(m)));
        if ((m = near.match(message)).hasMatch())
            return Result::failure(
                ErrorKind::Syntax,
                QStringLiteral("SQL構文が正しくありません（「%1」の付近）。").arg(named(m)));
        if ((m = function.match(message)).hasMatch())
            return Result::failure(ErrorKind::Refused,
                                   QStringLiteral("関数「%1」はSQL文で使えません。").arg(named(m)));
        if ((m = arguments.match(message)).hasMatch())
            return Result::failure(
                ErrorKind::Syntax,
                QStringLiteral("関数「%1」の引数の数が正しくありません。").arg(named(m)));
        if ((m = ambiguous.match(message)).hasMatch())
            return Result::failure(
                ErrorKind::Syntax,
                QStringLiteral("列「%1」がどのシートの列か決まりません。シート名を付けて"
                               "ください。")
                    .arg(named(m)));
        if (message.contains(QLatin1String("syntax error")) ||
            message.contains(QLatin1String("incomplete input")) ||
            message.contains(QLatin1String("unrecognized token")))
            return Result::failure(ErrorKind::Syntax,
                                   QStringLiteral("SQL構文が正しくありません。"));
        if (message.contains(QLatin1String("not authorized")) ||
            message.contains(QLatin1String("may not be modified")) ||
            message.contains(QLatin1String("readonly")))
            return refusedOperation();
        if (primary == SQLITE_TOOBIG)
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("SQL文が長すぎるか、作られる値が大きすぎます（一つの値は"
                               "%1MBまで）。")
                    .arg(kMaxValueBytes / (1024 * 1024)));
        if (message.contains(QLatin1String("stack overflow")) ||
            message.contains(QLatin1String("too large (maximum depth")) ||
            message.contains(QLatin1String("recursion")))
            return Result::failure(ErrorKind::QueryFailed,
                                   QStringLiteral("SQL文の入れ子が深すぎます。"));
        if (message.startsWith(QLatin1String("too many")))
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("SQL文が大きすぎます（項目・列・引数の数が多すぎます）。"));
        if (primary == SQLITE_NOMEM)
            return Result::failure(ErrorKind::QueryFailed,
                                   QStringLiteral("メモリが足りないためSQL文を実行できません。"));
        if (primary == SQLITE_FULL)
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("ディスクまたはメモリの空きが足りないためSQL文を実行"
                               "できません。"));
        if (message.contains(QLatin1String("integer overflow")))
            return Result::failure(ErrorKind::QueryFailed,
                                   QStringLiteral("整数の計算が扱える範囲を超えました。"));
        if (primary == SQLITE_MISMATCH || primary == SQLITE_RANGE || primary == SQLITE_CONSTRAINT ||
            primary == SQLITE_ERROR)
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("SQL文を実行できません。SQL文の内容を確かめてください。"));
        return Result::failure(
            ErrorKind::QueryFailed,
            QStringLiteral("SQL文を実行できません（問い合わせエンジンのエラー %1）。").arg(rc));
    }

    Result exec(const char* sql) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? Result::success() : engineFailure(rc);
    }

    Result openEngine() {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY |
                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
        if (sqlite3_open_v2(":memory:", &db, flags, nullptr) != SQLITE_OK)
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("SQL文を実行する準備ができません（メモリ不足）。"));
        sqlite3_extended_result_codes(db, 1);
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
        functions = std::make_unique<BoundedFunctions>(kMaxValueBytes);
        if (!functions->install(db))
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("SQL文を実行する準備ができません（メモリ不足）。"));
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        // The tokenizer function hands out and takes in pointers of the engine's own.
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        // A double-quoted name that matches no column is an error, not a text.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        // Sorting and grouping stay in memory: nothing is ever written to disk.
        return exec("PRAGMA temp_store = MEMORY");
    }

    // Makes the sheet the table of that name: column names from its first row that holds a
    // value, one row for each further row that holds a value.
    Result loadSheet(const QString& table, std::shared_ptr<Workbook> workbook,
                     std::shared_ptr<const Sheet> sheet) {
        // A cell the engine could not take is named, rather than the query.
        for (const Cell& c : sheet->cells)
            if (c.type == CellType::Text && workbook->text(c.text).size() > kMaxValueBytes)
                return Result::failure(
                    ErrorKind::QueryFailed,
                    QStringLiteral("シート「%1」のセル %2（%3 行目、%4 列目）の値が大きすぎるため"
                                   "読めません（一つの値は%5MBまで）。")
                        .arg(platform::shortened(sheet->name),
                             columnLetters(c.col) + QString::number(c.row + 1),
                             QString::number(c.row + 1), QString::number(c.col + 1),
                             QString::number(kMaxValueBytes / (1024 * 1024))));
        auto data = std::make_unique<SheetData>();
        data->workbook = std::move(workbook);
        data->sheet = std::move(sheet);
        const std::vector<Cell>& cells = data->sheet->cells;
        int lastCol = 0;
        if (!cells.empty()) {
            data->firstCol = lastCol = cells[0].col;
            for (const Cell& c : cells) {
                data->firstCol = std::min<int>(data->firstCol, c.col);
                lastCol = std::max<int>(lastCol, c.col);
            }
        }
        // A table has at most the engine's most columns (2,000): those further right are not
        // given to the query.
        const int columns =
            std::min(lastCol - data->firstCol + 1, sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1));
        data->names = headerNames(*data->sheet, *data->workbook, data->firstCol, columns);
        for (const QString& n : data->names) remember(n);
        std::size_t i = 0;
        while (i < cells.size() && cells[i].row == cells[0].row) ++i;
        for (std::size_t j = i; j < cells.size(); ++j)
            if (j == i || cells[j].row != cells[j - 1].row)
                data->rowStart.push_back(std::uint32_t(j));
        data->rowStart.push_back(std::uint32_t(cells.size()));

        const QByteArray module = QByteArray("pellix_sheet_") + QByteArray::number(modules++);
        SheetData* raw = data.release();
        int rc = sqlite3_create_module_v2(db, module.constData(), &kSheetModule, raw,
                                          [](void* p) { delete static_cast<SheetData*>(p); });
        if (rc != SQLITE_OK) return engineFailure(rc);
        const QByteArray create = QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2")
                                      .arg(quoteIdentifier(table), QString::fromLatin1(module))
                                      .toUtf8();
        return exec(create.constData());
    }

    // Counts the statement's rows without computing their values, by the engine counting over
    // the statement as a subquery: the same rows, the same refusals, the same time limit. False
    // when the statement cannot be counted that way or the count fails; the caller then walks
    // the rows, which also reports any failure of the statement itself.
    bool countWhole(qint64& rows) {
        QByteArray inner(sqlite3_sql(stmt));
        while (!inner.isEmpty() && (inner.back() == ';' || std::isspace(uchar(inner.back()))))
            inner.chop(1);
        const QByteArray sql = "SELECT COUNT(*) FROM (\n" + inner + "\n)";
        Statement count;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &count.p, &tail) !=
                SQLITE_OK ||
            !count.p || (tail && *tail))
            return false;
        if (sqlite3_step(count.p) != SQLITE_ROW) return false;
        rows = sqlite3_column_int64(count.p, 0);
        return true;
    }

    int step() {
        const int rc = sqlite3_step(stmt);
        atEnd = rc != SQLITE_ROW;
        return rc;
    }

    Result rewind() {
        sqlite3_reset(stmt);
        position = 0;
        const int rc = step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engineFailure(rc);
        return Result::success();
    }

    // Loads the sheets the query names and prepares it, under the time limit started by the
    // caller; stands on the first row. Closes everything on failure.
    Result start(std::shared_ptr<Workbook> wb, const QString& queryText) {
        Result status = [&]() -> Result {
            if (queryText.contains(QChar(0)))
                return Result::failure(
                    ErrorKind::Refused,
                    QStringLiteral("SQL文に使えない文字 (NUL) が含まれています。"));
            const QList<Token> tokens = tokenize(queryText);
            if (Result s = openEngine(); !s) return s;
            const QStringList sheets = sheetTables(tokens);
            if (sheets.size() > kMaxSheetsPerQuery)
                return Result::failure(
                    ErrorKind::Refused,
                    QStringLiteral("SQL文が読むシートが多すぎます。一つのSQL文で読めるシートは%1枚"
                                   "までです。")
                        .arg(kMaxSheetsPerQuery));
            for (const QString& table : sheets) {
                const QString sheetName = table.chopped(1);
                const int index = wb->findSheet(sheetName);
                if (index < 0 && sheetName.isEmpty())
                    return Result::failure(ErrorKind::SheetNotFound,
                                           QStringLiteral("シート名が設定されていません。"));
                if (index < 0)
                    return Result::failure(ErrorKind::SheetNotFound,
                                           QStringLiteral("シート「%1」がブックにありません。")
                                               .arg(platform::shortened(sheetName)));
                std::shared_ptr<const Sheet> sheet;
                if (Result s = wb->readSheet(index, sheet, readDeadline()); !s) return s;
                if (expired()) return loadTooLong();
                if (Result s = loadSheet(table, wb, std::move(sheet)); !s) return s;
                tables.insert(table.toCaseFolded());
                remember(table);
            }
            // The engine's memory is what the workbook has left of the budget.
            sqlite3_hard_heap_limit64(std::max(
                kLeastHeap, kHeapLimit - sqlite3_int64(std::min<std::uint64_t>(
                                             wb->memoryUsed(), std::uint64_t(kHeapLimit)))));

            sqlite3_set_authorizer(db, &Impl::authorize, this);
            sqlite3_progress_handler(db, 1000, &Impl::progress, this);
            const QString sql = engineText(queryText, tokens, [this](const QString& name) {
                return canonicalNames.value(name.toCaseFolded());
            });
            const QByteArray utf8 = sql.toUtf8();
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), 0, &stmt, &tail);
            if (rc != SQLITE_OK) return engineFailure(rc);
            if (!stmt)
                return Result::failure(
                    ErrorKind::Syntax,
                    QStringLiteral("SQL構文が正しくありません（SQL文がありません）。"));
            // Only blanks and comments may follow the statement.
            const char* end = utf8.constData() + utf8.size();
            if (tail && tail < end) {
                Statement second;
                rc = sqlite3_prepare_v3(db, tail, int(end - tail), 0, &second.p, nullptr);
                if (rc != SQLITE_OK || second.p)
                    return Result::failure(
                        ErrorKind::Refused,
                        QStringLiteral("SQL文が二つ以上あります。実行できるのは、シートを読む "
                                       "SELECT 文一つだけです。"));
            }
            if (!sqlite3_stmt_readonly(stmt)) return refusedOperation();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
            return rewind();
        }();
        if (!status) close();
        return status;
    }

    Field value(int column) const {
        if (!stmt || atEnd || column < 0 || column >= sqlite3_column_count(stmt))
            return std::nullopt;
        switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_INTEGER:
                return QString::number(sqlite3_column_int64(stmt, column));
            case SQLITE_FLOAT:
                return numberText(sqlite3_column_double(stmt, column));
            case SQLITE_NULL:
                return std::nullopt;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
            }
        }
    }
};

RecordSource::RecordSource() : d(std::make_unique<Impl>()) {}
RecordSource::~RecordSource() = default;

bool RecordSource::isOpen() const {
    if (d->server) return d->server->isOpen();
    return d->stmt != nullptr;
}
void RecordSource::close() {
    d->close();
}

Result RecordSource::open(const QString& path, const QString& queryText) {
    return open(path, queryText, Options{});
}

Result RecordSource::open(const QString& path, const QString& queryText, const Options& options) {
    close();
    d->options = options;
    if (sourceKind(path) != SourceKind::Workbook) {
        d->server = std::make_unique<ServerSource>();
        Result s = d->server->open(path, queryText, serverTimeLimitMs(options.timeLimitMs));
        if (!s) d->server.reset();
        return s;
    }
    // Reading the workbook counts against the query's time limit.
    d->startClock();
    const Impl::EngineTime timed(*d);
    std::shared_ptr<Workbook> wb;
    if (Result s = openWorkbook(options.workbooks, path, wb, d->readDeadline()); !s) return s;
    if (d->expired()) return loadTooLong();
    return d->start(std::move(wb), queryText);
}

Result RecordSource::open(std::shared_ptr<Workbook> wb, const QString& queryText) {
    return open(std::move(wb), queryText, Options{});
}

Result RecordSource::open(std::shared_ptr<Workbook> wb, const QString& queryText,
                          const Options& options) {
    close();
    d->options = options;
    d->startClock();
    const Impl::EngineTime timed(*d);
    return d->start(std::move(wb), queryText);
}

QStringList RecordSource::columnNames() const {
    if (d->server) return d->server->columnNames();
    return d->columns;
}
int RecordSource::columnCount() const {
    if (d->server) return int(d->server->columnNames().size());
    return int(d->columns.size());
}

Result RecordSource::count(qint64& rows) {
    rows = 0;
    if (d->server) return d->server->count(rows);
    if (!d->stmt) return notOpen();
    d->startClock();
    const Impl::EngineTime timed(*d);
    if (!d->countWhole(rows)) {
        // The statement does not fit inside another one (a trailing semicolon or an open
        // comment at its end): its rows are walked and counted instead.
        rows = 0;
        sqlite3_reset(d->stmt);
        int rc;
        while ((rc = d->step()) == SQLITE_ROW) ++rows;
        if (rc != SQLITE_DONE) return d->engineFailure(rc);
    }
    if (Result s = d->rewind(); !s) return s;
    if (rows == 0)
        return Result::failure(ErrorKind::NoRows, QStringLiteral("該当するデータがありません。"));
    return Result::success();
}

Result RecordSource::rewind() {
    if (d->server) return d->server->rewind();
    if (!d->stmt) return notOpen();
    d->startClock();
    const Impl::EngineTime timed(*d);
    return d->rewind();
}

bool RecordSource::atEnd() const {
    if (d->server) return d->server->atEnd();
    return d->atEnd;
}

Result RecordSource::moveNext() {
    if (d->server) return d->server->moveNext();
    if (!d->stmt || d->atEnd) return Result::success();
    // The walk's steps share the time limit that its start set; a step does not renew it, and
    // only the time inside the engine counts.
    if (d->expired()) return tooLong();
    const Impl::EngineTime timed(*d);
    const int rc = d->step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return d->engineFailure(rc);
    ++d->position;
    return Result::success();
}

void RecordSource::restartTimeLimit() {
    d->startClock();
}

qint64 RecordSource::position() const {
    if (d->server) return d->server->position();
    return d->position;
}

Result RecordSource::fetch(int maxRows, QList<QList<Field>>& rows) {
    if (d->server) {
        if (!d->server->isOpen()) return notOpen();
        const int n = columnCount();
        for (int k = 0; k < maxRows && !d->server->atEnd(); ++k) {
            QList<Field> row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) row << d->server->value(i);
            rows << std::move(row);
            if (Result s = d->server->moveNext(); !s) return s;
        }
        return Result::success();
    }
    if (!d->stmt) return notOpen();
    d->startClock();
    const int n = columnCount();
    for (int k = 0; k < maxRows && !d->atEnd; ++k) {
        QList<Field> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) row << d->value(i);
        rows << std::move(row);
        if (Result s = moveNext(); !s) return s;
    }
    return Result::success();
}

Field RecordSource::value(int column) const {
    if (d->server) return d->server->value(column);
    return d->value(column);
}

Record RecordSource::record() const {
    Record r;
    for (std::size_t i = 0; i < r.fields.size(); ++i) r.fields[i] = value(int(i));
    return r;
}

Result RecordSource::readAll(ResultTable& table) {
    table = {};
    if (Result s = rewind(); !s) return s;
    table.columns = columnNames();
    const int n = columnCount();
    while (!atEnd()) {
        QList<Field> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) row << value(i);
        table.rows << std::move(row);
        if (Result s = moveNext(); !s) return s;
    }
    return rewind();
}

}  // namespace pellix::datasource
