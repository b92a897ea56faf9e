// Office Open XML (.xlsx) and OpenDocument (.ods) spreadsheets. The ZIP container is opened from
// its central directory and its parts are unpacked with libdeflate, then read with the XML
// scanner into the cells of each worksheet: for an .xlsx the workbook, its relations, the shared
// strings, the styles and the worksheets, for an .ods the content part. Formula cells keep the
// result their writer stored; nothing is calculated. The container's directory is checked before
// anything is unpacked, so that a file that would unpack to far more than it could hold is refused
// instead of filling the memory. A worksheet part of a megabyte or more is read by two threads at
// once (readWorksheet).

#include "datasource/BookReaders.h"
#include "datasource/XmlScanner.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDate>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace pellix::datasource {

namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// What the parts of a container may unpack to, together: far beyond any sheet of 65,536 rows
// and 256 columns that a shop keeps, far below what would exhaust the memory.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxRatio = 1000;  // deflate cannot do better than about 1:1032
constexpr std::size_t kMaxSheets = 4096;
// Cells with a value in the whole file. An .ods repeats a cell or a row by a count, so a small
// file could otherwise ask for every cell of every sheet.
constexpr std::size_t kMaxCells = std::size_t(1) << 23;

// Raised while reading to abandon a file: a sheet beyond 65,536 rows or 256 columns, or a
// damaged part.
struct TooLarge {};
struct TooManyCells {};
struct Damaged {};

std::uint16_t le16(const unsigned char* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The memory that large parts are unpacked into. Unpacking a worksheet of tens of megabytes into
// fresh memory costs a page fault for every 4 KiB, about as much time as the unpacking itself, and
// a file is read again and again (its record count, its preview, each run); so one region is kept
// from part to part and from file to file. While it is kept, its pages are the system's to take
// back whenever it needs them (MADV_FREE): a page still there when the region is used again costs
// nothing, a page taken back comes again as a fresh one.
class UnpackRegion {
  public:
    explicit UnpackRegion(std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            if (kept_ && keptCapacity_ >= size) {
                std::swap(data_, kept_);
                std::swap(capacity_, keptCapacity_);
                return;
            }
        }
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        capacity_ = (size + page - 1) / page * page;
        void* p =
            mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
    }
    ~UnpackRegion() {
        if (capacity_ <= kMostKept) {
            madvise(data_, capacity_, MADV_FREE);
            const std::lock_guard lock(mutex_);
            if (!kept_ || keptCapacity_ < capacity_) {
                std::swap(data_, kept_);
                std::swap(capacity_, keptCapacity_);
            }
        }
        if (data_) munmap(data_, capacity_);  // the smaller of the two, or one too large to keep
    }
    UnpackRegion(const UnpackRegion&) = delete;
    UnpackRegion& operator=(const UnpackRegion&) = delete;

    char* data() const { return data_; }

  private:
    static constexpr std::size_t kMostKept = std::size_t(256) << 20;
    static inline std::mutex mutex_;
    static inline char* kept_ = nullptr;
    static inline std::size_t keptCapacity_ = 0;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Parts at least this large are unpacked into an UnpackRegion.
constexpr std::size_t kRegionBytes = std::size_t(1) << 20;

// A part as read from the container: its bytes, which lie in the container's own bytes (a stored
// part), in the region (a large part) or in a buffer of their own.
struct Part {
    QByteArray bytes;
    std::unique_ptr<UnpackRegion> region;
};

// The parts of a ZIP container, as its central directory lists them.
class Container {
  public:
    struct Entry {
        std::string_view name;
        std::uint16_t flags = 0, method = 0;
        std::uint32_t crc = 0, packed = 0, size = 0;
        std::size_t local = 0;  // where the part's own header starts
    };

    explicit Container(const QByteArray& bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.constData())),
          n_(std::size_t(bytes.size())) {}
    ~Container() {
        if (inflater_) libdeflate_free_decompressor(inflater_);
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Reads the directory and adds up the sizes it declares for its parts; false when the
    // directory or a part's header cannot be found or runs past the end of the file.
    bool load(std::uint64_t& unpacked) {
        if (n_ < 22) return false;
        // The end record is within the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
        const std::size_t lowest = n_ > 65557 ? n_ - 65557 : 0;
        std::size_t end = n_ - 22;
        for (;; --end) {
            if (le32(p_ + end) == 0x06054b50u) break;
            if (end == lowest) return false;
        }
        const std::uint32_t dirSize = le32(p_ + end + 12);
        const std::uint32_t dirOffset = le32(p_ + end + 16);
        if (dirOffset > n_ || dirSize > n_ - dirOffset) return false;
        unpacked = 0;
        const std::size_t dirEnd = std::size_t(dirOffset) + dirSize;
        std::size_t pos = dirOffset;
        while (pos + 46 <= dirEnd) {
            if (le32(p_ + pos) != 0x02014b50u) return false;
            Entry e;
            e.flags = le16(p_ + pos + 8);
            e.method = le16(p_ + pos + 10);
            e.crc = le32(p_ + pos + 16);
            e.packed = le32(p_ + pos + 20);
            e.size = le32(p_ + pos + 24);
            const std::size_t nameSize = le16(p_ + pos + 28);
            const std::size_t next =
                pos + 46 + nameSize + le16(p_ + pos + 30) + le16(p_ + pos + 32);
            if (next > dirEnd) return false;
            e.name = std::string_view(reinterpret_cast<const char*>(p_ + pos + 46), nameSize);
            e.local = le32(p_ + pos + 42);
            if (e.local > n_ || n_ - e.local < 30 || le32(p_ + e.local) != 0x04034b50u)
                return false;
            // The sizes are given twice, in the directory and before the part itself; the
            // larger of each counts against the limit.
            unpacked += std::max({std::uint64_t(e.packed), std::uint64_t(e.size),
                                  std::uint64_t(le32(p_ + e.local + 18)),
                                  std::uint64_t(le32(p_ + e.local + 22))});
            if (entries_.size() >= 100000) return false;
            entries_.push_back(e);
            pos = next;
        }
        return true;
    }

    bool has(std::string_view name) const { return find(name) != nullptr; }

    // Unpacks the part of that name into out; false when there is none. A part that is
    // encrypted, packed in a way other than stored or deflated, or whose bytes do not unpack to
    // the size and checksum the directory gives, is damaged. A stored part stays where it is, in
    // the bytes the container was made from.
    bool read(std::string_view name, Part& out) {
        out.bytes = QByteArray();
        out.region.reset();
        const Entry* e = find(name);
        if (!e) return false;
        if (e->flags & 1u) throw Damaged{};
        const std::size_t header =
            e->local + 30 + std::size_t(le16(p_ + e->local + 26)) + le16(p_ + e->local + 28);
        if (header > n_ || e->packed > n_ - header) throw Damaged{};
        const unsigned char* packed = p_ + header;
        if (e->method == 0) {
            if (e->packed != e->size) throw Damaged{};
            out.bytes =
                QByteArray::fromRawData(reinterpret_cast<const char*>(packed), qsizetype(e->size));
        } else if (e->method == 8) {
            char* to = nullptr;
            if (e->size >= kRegionBytes) {
                out.region = std::make_unique<UnpackRegion>(e->size);
                to = out.region->data();
                out.bytes = QByteArray::fromRawData(to, qsizetype(e->size));
            } else {
                out.bytes = QByteArray(qsizetype(e->size), Qt::Uninitialized);
                to = out.bytes.data();
            }
            if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
            if (!inflater_) throw std::bad_alloc();
            std::size_t got = 0;
            if (libdeflate_deflate_decompress(inflater_, packed, e->packed, to, e->size, &got) !=
                    LIBDEFLATE_SUCCESS ||
                got != e->size)
                throw Damaged{};
        } else {
            throw Damaged{};
        }
        if (libdeflate_crc32(0, out.bytes.constData(), std::size_t(out.bytes.size())) != e->crc)
            throw Damaged{};
        return true;
    }

  private:
    const Entry* find(std::string_view name) const {
        for (const Entry& e : entries_)
            if (e.name == name) return &e;
        return nullptr;
    }

    const unsigned char* p_;
    std::size_t n_;
    std::vector<Entry> entries_;
    libdeflate_decompressor* inflater_ = nullptr;
};

// A date and time as a serial day number of the workbook's date system. Days are counted from
// 1899-12-30 as the program that writes OpenDocument files counts them when it writes an Excel
// workbook: 1899-12-31 is day 1, which Excel shows as 1900-01-01.
double serialOf(int year, int month, int day, int hour, int minute, double second, bool mode1904) {
    const QDate date(year, month, day);
    if (!date.isValid()) return 0;
    const qint64 days =
        mode1904 ? QDate(1904, 1, 1).daysTo(date) : QDate(1899, 12, 30).daysTo(date);
    return double(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// An ISO 8601 date with an optional time ("2024-03-15", "2024-03-15T13:30:00.5").
std::optional<double> isoSerial(const std::string& text, bool mode1904) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec);
    if (n < 3 || h < 0 || h > 23 || mi < 0 || mi > 59 || !(sec >= 0 && sec < 61)) return {};
    if (!QDate(y, mo, d).isValid()) return {};
    return serialOf(y, mo, d, h, mi, sec, mode1904);
}

// A duration of the form PT12H30M15.5S as days; 0 for anything else.
double durationDays(const std::string& text) {
    if (text.rfind("PT", 0) != 0) return 0;
    double total = 0, number = 0, scale = 0;
    bool any = false;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (scale > 0) {
                number += (c - '0') * scale;
                scale /= 10;
            } else {
                number = number * 10 + (c - '0');
            }
            any = true;
        } else if (c == '.') {
            scale = 0.1;
        } else {
            if (!any) return 0;
            if (c == 'H')
                total += number * 3600;
            else if (c == 'M')
                total += number * 60;
            else if (c == 'S')
                total += number;
            else
                return 0;
            number = 0;
            scale = 0;
            any = false;
        }
    }
    return total / 86400.0;
}

// The error code of an error value's text ("#DIV/0!"); #N/A for any other.
std::uint8_t errorCode(std::string_view text) {
    static const std::pair<std::string_view, std::uint8_t> codes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    for (const auto& [name, code] : codes)
        if (text == name) return code;
    return 0x2A;
}

// A cell reference in A1 form ("B7", "$B$7") as a 0-based row and column.
bool cellAddress(std::string_view text, std::int64_t& row, std::int64_t& col) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    std::int64_t c = 0, r = 0;
    bool letters = false, digits = false;
    for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; ++i) {
        c = c * 26 + (text[i] - 'A' + 1);
        if (c > (1 << 20)) return false;
        letters = true;
    }
    if (i < text.size() && text[i] == '$') ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        r = r * 10 + (text[i] - '0');
        if (r > (1 << 24)) return false;
        digits = true;
    }
    if (!letters || !digits || i != text.size() || r == 0) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// The sheets of the file as they are read.
struct Book {
    // The texts of the file end to end, each a place in the block: one allocation, not one a text.
    // It grows in place where it can, and the workbook keeps it as it is.
    QByteArray block;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> texts;  // where each lies in the block
    std::size_t sharedCount = 0;
    std::vector<bool> xfIsDate;
    bool mode1904 = false;
    QStringList names;
    std::vector<std::vector<Cell>> sheets;
    std::size_t cellCount = 0;

    // Counts n more cells against the limit of the file.
    void count(std::size_t n) {
        cellCount += n;
        if (cellCount > kMaxCells) throw TooManyCells{};
    }

    std::uint32_t addText(std::string_view s) {
        const std::size_t at = std::size_t(block.size());
        block.append(s.data(), qsizetype(s.size()));
        return textFrom(at);
    }
    // The text from that place in the block to its end, which the reader has put there.
    std::uint32_t textFrom(std::size_t at) {
        const std::size_t end = std::size_t(block.size());
        if (texts.size() >= std::numeric_limits<std::uint32_t>::max() ||
            end > std::numeric_limits<std::uint32_t>::max())
            throw TooManyCells{};
        texts.emplace_back(std::uint32_t(at), std::uint32_t(end - at));
        return std::uint32_t(texts.size() - 1);
    }
    // Room for the cells and texts of a worksheet part of that many bytes, so that they are not
    // moved as they come: a cell with a value takes 15 bytes at least ("<c><v>1</v></c>"), and its
    // text is never longer than the part. Memory they do not fill is never touched.
    void reserveFor(std::size_t bytes, std::vector<Cell>& cells) {
        const std::size_t most = std::min(bytes / 15, kMaxCells + 1);
        cells.reserve(cells.size() + most);
        texts.reserve(texts.size() + most);
        block.reserve(block.size() + qsizetype(bytes));
    }

    // Adds what a reading of the rest of a part collected in a book of its own, which shares
    // this one's shared strings: its texts after this book's, and its cells (to cells) with their
    // texts numbered as here.
    void append(const Book& rest, const std::vector<Cell>& restCells, std::vector<Cell>& cells) {
        const std::size_t shift = texts.size() - sharedCount;
        const std::size_t blockShift = std::size_t(block.size());
        if (texts.size() + (rest.texts.size() - rest.sharedCount) >
                std::numeric_limits<std::uint32_t>::max() ||
            blockShift + std::size_t(rest.block.size()) > std::numeric_limits<std::uint32_t>::max())
            throw TooManyCells{};
        count(restCells.size());
        block.append(rest.block);
        for (std::size_t i = rest.sharedCount; i < rest.texts.size(); ++i)
            texts.emplace_back(std::uint32_t(rest.texts[i].first + blockShift),
                               rest.texts[i].second);
        for (Cell c : restCells) {
            if (c.type == CellType::Text && c.text >= sharedCount)
                c.text = std::uint32_t(c.text + shift);
            cells.push_back(c);
        }
    }

    static Cell at(std::int64_t row, std::int64_t col) {
        if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxColumns) throw TooLarge{};
        Cell c;
        c.row = std::uint16_t(row);
        c.col = std::uint16_t(col);
        return c;
    }
};

using Element = XmlName;

// What every handler has: the attributes of the element now starting, as the scanner leaves
// them, and a look-up by qualified name.
struct SaxBase {
    std::vector<XmlAttribute> attrItems;
    std::size_t attrCount = 0;

    // The value of the attribute of that name ("r", "r:id") of the element now starting.
    const std::string_view* attr(std::string_view qualified) const {
        std::string_view prefix, name = qualified;
        if (const std::size_t colon = qualified.find(':'); colon != std::string_view::npos) {
            prefix = qualified.substr(0, colon);
            name = qualified.substr(colon + 1);
        }
        for (std::size_t i = 0; i < attrCount; ++i)
            if (attrItems[i].name == name && attrItems[i].prefix == prefix)
                return &attrItems[i].value;
        return nullptr;
    }
    template <std::size_t P, std::size_t N>
    static bool is(const Element& e, const char (&prefix)[P], const char (&name)[N]) {
        return named(e.name, name) && named(e.prefix, prefix);
    }
};

// The whole number at the start of a text, as atoll reads it (0 when there is none).
long long leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (n > (std::numeric_limits<long long>::max() - 9) / 10) break;
        n = n * 10 + (text[i] - '0');
    }
    return negative ? -n : n;
}

// A number written in a value, as strtod reads it; nothing when the text holds more. Whole
// numbers of up to 15 digits, most of what a sheet holds, are exact without strtod.
std::optional<double> numberOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text.size() <= 15) {
        std::int64_t n = 0;
        bool digits = true;
        for (const char ch : text) {
            if (ch < '0' || ch > '9') {
                digits = false;
                break;
            }
            n = n * 10 + (ch - '0');
        }
        if (digits) return double(n);
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (*end) return std::nullopt;
    return number;
}

// Reads a part with the handler. A part in UTF-16 (told by its byte order mark) is made UTF-8
// first. A part that is not well-formed XML is damaged.
bool isUtf16(const QByteArray& part) {
    return part.startsWith("\xFF\xFE") || part.startsWith("\xFE\xFF");
}

template <class Handler>
void parseXml(const QByteArray& part, Handler& handler) {
    const std::size_t size = std::size_t(part.size());
    try {
        if (isUtf16(part)) {
            if (size % 2) throw Damaged{};
            // The decoder goes by the byte order mark and leaves it out.
            QStringDecoder utf16(QStringConverter::Utf16);
            const QByteArray utf8 = QString(utf16(part)).toUtf8();
            scanXml(std::string_view(utf8.constData(), std::size_t(utf8.size())), handler, true);
        } else {
            scanXml(std::string_view(part.constData(), size), handler);
        }
    } catch (const XmlMalformed&) {
        throw Damaged{};
    }
}

// .xlsx: the cells of one worksheet part. A cell's type attribute tells how its value reads:
// a number (with its cell format, which may show a date), an index into the shared strings,
// the text result of a formula ("str"), an inline text ("inlineStr", rich text runs joined,
// phonetic guides left out), a Boolean or an error value. A formula cell gives its stored
// result; the formula itself is not looked at.
struct XlsxCells : SaxBase {
    Book* book = nullptr;
    std::vector<Cell>* cells = nullptr;
    // What the type attribute says; anything else reads as a number.
    enum class Type { Number, Shared, Formula, Inline, Boolean, Error, Date };
    std::int64_t row = -1, col = -1;
    Type type = Type::Number;
    std::string value;       // the value of a cell of any other type
    std::size_t textAt = 0;  // where the text of a cell of a text type begins in the book's block
    std::size_t xf = 0;
    bool inCell = false, inValue = false, inText = false, formula = false;
    int phonetic = 0;
    // Reading from the middle of the part: the number of the row before is not known, so a first
    // row that does not give its own makes the reading depend on what came before.
    bool rowUnknown = false, dependsOnEarlier = false;

    // Whether the handler is as a new one would be, apart from the row it counts from: between
    // the rows of the sheet, where a reading from the middle takes over.
    bool atRest() const { return !inCell && !inValue && !inText && phonetic == 0; }

    void start_element(const Element& e) {
        if (named(e.name, "row")) {
            const std::string_view* r = attr("r");
            if (!r && rowUnknown) dependsOnEarlier = true;
            rowUnknown = false;
            row = r ? leadingNumber(*r) - 1 : row + 1;
            col = -1;
        } else if (named(e.name, "c")) {
            inCell = true;
            formula = false;
            value.clear();
            // The cell's attributes in one pass: a cell has a few and there are many cells.
            const std::string_view *t = nullptr, *st = nullptr, *r = nullptr;
            for (std::size_t i = attrCount; i-- > 0;) {
                const XmlAttribute& a = attrItems[i];
                if (!a.prefix.empty()) continue;
                if (named(a.name, "r"))
                    r = &a.value;
                else if (named(a.name, "t"))
                    t = &a.value;
                else if (named(a.name, "s"))
                    st = &a.value;
            }
            type = t ? typeOf(*t) : Type::Number;
            textAt = std::size_t(book->block.size());
            xf = st ? std::size_t(leadingNumber(*st)) : 0;
            if (r) {
                if (!cellAddress(*r, row, col)) throw Damaged{};
            } else {
                ++col;
            }
        } else if (inCell && named(e.name, "v")) {
            inValue = true;
        } else if (inCell && named(e.name, "f")) {
            formula = true;
        } else if (inCell && named(e.name, "rPh")) {
            ++phonetic;
        } else if (inCell && named(e.name, "t")) {
            inText = phonetic == 0;
        }
    }
    void end_element(const Element& e) {
        if (named(e.name, "v")) {
            inValue = false;
        } else if (named(e.name, "t")) {
            inText = false;
        } else if (named(e.name, "rPh")) {
            --phonetic;
        } else if (named(e.name, "c") && inCell) {
            inCell = false;
            addCell();
        }
    }
    // A text goes straight to the book's block, where it stays.
    void characters(std::string_view v) {
        if (inValue || (inText && type == Type::Inline)) {
            if (type == Type::Formula || type == Type::Inline)
                book->block.append(v.data(), qsizetype(v.size()));
            else
                value.append(v);
        }
    }

    static Type typeOf(std::string_view t) {
        if (named(t, "s")) return Type::Shared;
        if (named(t, "str")) return Type::Formula;
        if (named(t, "inlineStr")) return Type::Inline;
        if (named(t, "b")) return Type::Boolean;
        if (named(t, "e")) return Type::Error;
        if (named(t, "d")) return Type::Date;
        return Type::Number;
    }

    void addCell() {
        Cell c = Book::at(row, col);
        c.formula = formula;
        if (type == Type::Shared) {
            char* end = nullptr;
            const unsigned long long index = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end || index >= book->sharedCount) return;
            if (book->texts[std::size_t(index)].second == 0) return;
            c.type = CellType::Text;
            c.text = std::uint32_t(index);
        } else if (type == Type::Formula || type == Type::Inline) {
            if (std::size_t(book->block.size()) == textAt)
                return;  // an empty text shows as an empty cell
            c.type = CellType::Text;
            c.text = book->textFrom(textAt);
        } else if (type == Type::Boolean) {
            if (value.empty()) return;
            c.type = CellType::Boolean;
            c.code = value == "1" || value == "true" ? 1 : 0;
        } else if (type == Type::Error) {
            c.type = CellType::Error;
            c.code = errorCode(value);
        } else if (type == Type::Date) {
            const std::optional<double> serial = isoSerial(value, book->mode1904);
            if (!serial) return;
            c.type = CellType::Number;
            c.date = true;
            c.number = *serial;
        } else {
            const std::optional<double> number = numberOf(value);
            if (!number) return;
            c.type = CellType::Number;
            c.number = *number;
            c.date = xf < book->xfIsDate.size() && book->xfIsDate[xf];
        }
        book->count(1);
        cells->push_back(c);
    }
};

// .xlsx: the shared strings, rich text runs joined, phonetic guides left out.
struct XlsxStrings : SaxBase {
    Book* out = nullptr;
    std::string text;
    bool inItem = false, inText = false;
    int phonetic = 0;
    void start_element(const Element& e) {
        if (named(e.name, "si")) {
            inItem = true;
            text.clear();
        } else if (named(e.name, "rPh")) {
            ++phonetic;
        } else if (inItem && named(e.name, "t")) {
            inText = phonetic == 0;
        }
    }
    void end_element(const Element& e) {
        if (named(e.name, "t")) {
            inText = false;
        } else if (named(e.name, "rPh")) {
            --phonetic;
        } else if (named(e.name, "si")) {
            inItem = false;
            out->addText(text);
        }
    }
    void characters(std::string_view v) {
        if (inText) text.append(v);
    }
};

// .xlsx: which cell formats show dates: the number format of each, by its code or, for the
// built-in formats, by its number.
struct XlsxStyles : SaxBase {
    std::vector<bool>* xfIsDate = nullptr;
    QHash<long long, bool> formats;
    bool inCellXfs = false;
    void start_element(const Element& e) {
        if (named(e.name, "numFmt")) {
            const std::string_view* id = attr("numFmtId");
            const std::string_view* code = attr("formatCode");
            if (id && code && formats.size() < 100000)
                formats.insert(leadingNumber(*id), formatShowsDate(QString::fromUtf8(
                                                       code->data(), qsizetype(code->size()))));
        } else if (named(e.name, "cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && named(e.name, "xf")) {
            const std::string_view* id = attr("numFmtId");
            const long long format = id ? leadingNumber(*id) : 0;
            const auto known = formats.constFind(format);
            if (xfIsDate->size() >= (1u << 20)) throw TooLarge{};
            xfIsDate->push_back(known != formats.constEnd() ? known.value()
                                                            : format >= 0 && format < 1000 &&
                                                                  builtInDateFormat(int(format)));
        }
    }
    void end_element(const Element& e) {
        if (named(e.name, "cellXfs")) inCellXfs = false;
    }
    void characters(std::string_view) {}
};

// The sheets of an .xlsx in workbook order, and the date system.
struct XlsxSheetList : SaxBase {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
    bool mode1904 = false;
    void start_element(const Element& e) {
        if (named(e.name, "workbookPr")) {
            const std::string_view* d = attr("date1904");
            mode1904 = d && (*d == "1" || *d == "true");
        } else if (named(e.name, "sheet")) {
            const std::string_view* name = attr("name");
            const std::string_view* id = attr("r:id");
            if (sheets.size() >= kMaxSheets) throw TooLarge{};
            sheets.emplace_back(name ? std::string(*name) : std::string(),
                                id ? std::string(*id) : std::string());
        }
    }
    void end_element(const Element&) {}
    void characters(std::string_view) {}
};

struct XlsxRelations : SaxBase {
    struct Target {
        std::string id, type, path;
    };
    std::vector<Target> targets;
    void start_element(const Element& e) {
        if (named(e.name, "Relationship")) {
            const std::string_view* id = attr("Id");
            const std::string_view* type = attr("Type");
            const std::string_view* target = attr("Target");
            if (id && target && !target->empty() && targets.size() < 100000) {
                // Targets are relative to the folder of the workbook part, or absolute.
                const std::string path = (*target)[0] == '/' ? std::string(target->substr(1))
                                                             : "xl/" + std::string(*target);
                targets.push_back(
                    {std::string(*id), type ? std::string(*type) : std::string(), path});
            }
        }
    }
    void end_element(const Element&) {}
    void characters(std::string_view) {}
    static bool endsWith(const std::string& s, std::string_view suffix) {
        return s.size() >= suffix.size() &&
               s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    std::string byType(std::string_view suffix) const {
        for (const Target& t : targets)
            if (endsWith(t.type, suffix)) return t.path;
        return {};
    }
};

// Reads the cells of a worksheet part. A large part is read by two threads at once: this one from
// the start, a second one from the first row that starts past the middle. When the first reaches
// that row and finds the reading of the second sound (the same elements open there, nothing
// depending on earlier rows, no error), it takes the second one's cells and texts and stops;
// otherwise it reads on by itself. Either way the cells and the refusals are those of one reading
// from start to end.
void readWorksheet(const QByteArray& part, Book& book, std::vector<Cell>& cells) {
    const std::size_t size = std::size_t(part.size());
    book.reserveFor(size, cells);

    XlsxCells first;
    first.book = &book;
    first.cells = &cells;
    const std::string_view xml(part.constData(), size);
    std::size_t from = std::string_view::npos;
    if (!isUtf16(part) && size >= worksheetSplit().minBytes &&
        std::thread::hardware_concurrency() > 1) {
        for (from = xml.find("<row", size / 2); from != std::string_view::npos;
             from = xml.find("<row", from + 4)) {
            const char next = from + 4 < size ? xml[from + 4] : '\0';
            if (next == '>' || next == '/' || xmlscan::isSpace(next)) break;
        }
    }
    if (from == std::string_view::npos) {
        parseXml(part, first);
        return;
    }

    // The second reading collects into a book of its own, which knows the shared strings and the
    // cell formats; its own texts follow the shared ones, as in the book. What it writes has
    // cache lines of its own, so that the two threads do not slow each other down.
    struct alignas(64) Rest {
        Book book;
        std::vector<Cell> cells;
        XlsxCells handler;
        XmlTail tail;
        bool sound = false;
    };
    const auto second = std::make_unique<Rest>();
    Book& rest = second->book;
    std::vector<Cell>& restCells = second->cells;
    rest.sharedCount = book.sharedCount;
    rest.texts.assign(book.texts.begin(), book.texts.begin() + std::ptrdiff_t(book.sharedCount));
    rest.xfIsDate = book.xfIsDate;
    rest.mode1904 = book.mode1904;
    second->handler.book = &rest;
    second->handler.cells = &restCells;
    second->handler.rowUnknown = true;
    std::jthread reader;
    try {
        reader = std::jthread([&, r = second.get()] {
            try {
                r->book.reserveFor(size - from, r->cells);
                scanXmlTail(xml, from, r->handler, r->tail);
                r->sound = !r->handler.dependsOnEarlier;
            } catch (...) {
                // Whatever went wrong is met again, in order, by the reading from the start.
            }
        });
    } catch (const std::system_error&) {
        parseXml(part, first);  // no thread to be had: one reading does it all
        return;
    }
    const std::function<bool(OpenElements)> takeOver = [&](OpenElements open) {
        reader.join();
        if (!second->sound || !first.atRest() || !second->tail.fits(open)) return false;
        book.append(rest, restCells, cells);
        ++worksheetSplit().taken;
        return true;
    };
    try {
        scanXmlUntil(xml, first, from, takeOver);
    } catch (const XmlMalformed&) {
        throw Damaged{};
    }
}

void readXlsx(Container& zip, Book& book) {
    Part xml;
    if (!zip.read("xl/workbook.xml", xml)) throw Damaged{};
    XlsxSheetList list;
    parseXml(xml.bytes, list);
    book.mode1904 = list.mode1904;
    XlsxRelations rels;
    if (zip.read("xl/_rels/workbook.xml.rels", xml)) parseXml(xml.bytes, rels);

    if (const std::string part = rels.byType("/sharedStrings");
        !part.empty() && zip.read(part, xml)) {
        XlsxStrings strings;
        strings.out = &book;
        parseXml(xml.bytes, strings);
    }
    book.sharedCount = book.texts.size();
    if (const std::string part = rels.byType("/styles"); !part.empty() && zip.read(part, xml)) {
        XlsxStyles styles;
        styles.xfIsDate = &book.xfIsDate;
        parseXml(xml.bytes, styles);
    }
    for (const auto& [name, id] : list.sheets) {
        const XlsxRelations::Target* target = nullptr;
        for (const auto& t : rels.targets)
            if (t.id == id) target = &t;
        // Chart sheets and macro sheets are not listed, as in a .xls.
        if (!target || !XlsxRelations::endsWith(target->type, "/worksheet")) continue;
        if (!zip.read(target->path, xml)) throw Damaged{};
        book.names << QString::fromStdString(name);
        book.sheets.emplace_back();
        readWorksheet(xml.bytes, book, book.sheets.back());
    }
}

// .ods: the cells of the content part. A cell's value type tells where its value is: a number
// (float, percentage, currency) in office:value, a date in office:date-value, a time of day in
// office:time-value, a Boolean in office:boolean-value, a text in office:string-value or in its
// paragraphs (joined by line breaks; notes left out). A formula cell carries its stored result
// the same way; an error result is marked by calcext:value-type. Repeated rows and cells are
// repeated; covered cells (inside merged ones) take their place and hold nothing.
struct OdsCells : SaxBase {
    Book* book = nullptr;
    std::vector<Cell>* cells = nullptr;
    int tableDepth = 0, annotation = 0;
    std::int64_t row = 0, col = 0, rowRepeat = 1, colRepeat = 1;
    std::size_t rowStart = 0;  // where the cells of the current row begin
    bool inCell = false, covered = false, formula = false, booleanValue = false;
    std::string valueType, calcType, value, dateValue, timeValue;
    std::optional<std::string> stringValue;
    std::string text;
    int paragraphs = 0;

    void start_element(const Element& e) {
        if (is(e, "table", "null-date")) {
            const std::string_view* d = attr("table:date-value");
            book->mode1904 = d && d->rfind("1904-01-01", 0) == 0;
        } else if (is(e, "table", "table")) {
            if (++tableDepth > 1) return;  // a table inside a cell is no sheet
            if (book->sheets.size() >= kMaxSheets) throw TooLarge{};
            const std::string_view* name = attr("table:name");
            book->names << (name ? QString::fromUtf8(name->data(), qsizetype(name->size()))
                                 : QString());
            book->sheets.emplace_back();
            cells = &book->sheets.back();
            row = 0;
        } else if (tableDepth != 1) {
            return;
        } else if (is(e, "table", "table-row")) {
            col = 0;
            const std::string_view* r = attr("table:number-rows-repeated");
            rowRepeat = r ? std::max<std::int64_t>(1, leadingNumber(*r)) : 1;
            rowStart = cells->size();
        } else if (is(e, "table", "table-cell") || is(e, "table", "covered-table-cell")) {
            inCell = true;
            covered = named(e.name, "covered-table-cell");
            const std::string_view* r = attr("table:number-columns-repeated");
            colRepeat = r ? std::max<std::int64_t>(1, leadingNumber(*r)) : 1;
            formula = attr("table:formula") != nullptr;
            const auto get = [&](std::string_view name, std::string& out) {
                const std::string_view* a = attr(name);
                out = a ? std::string(*a) : std::string();
            };
            get("office:value-type", valueType);
            get("calcext:value-type", calcType);
            get("office:value", value);
            get("office:date-value", dateValue);
            get("office:time-value", timeValue);
            const std::string_view* bv = attr("office:boolean-value");
            booleanValue = bv && (*bv == "true" || *bv == "1");
            const std::string_view* sv = attr("office:string-value");
            stringValue = sv ? std::optional<std::string>(std::string(*sv)) : std::nullopt;
            text.clear();
            paragraphs = 0;
        } else if (inCell && is(e, "office", "annotation")) {
            ++annotation;
        } else if (inCell && annotation == 0) {
            if (is(e, "text", "p")) {
                if (paragraphs++ > 0) text.append("\n");
            } else if (is(e, "text", "s")) {
                const std::string_view* c = attr("text:c");
                const std::int64_t n = c ? std::clamp<std::int64_t>(leadingNumber(*c), 1, 1000) : 1;
                text.append(std::size_t(n), ' ');
            } else if (is(e, "text", "tab")) {
                text.append("\t");
            } else if (is(e, "text", "line-break")) {
                text.append("\n");
            }
        }
    }
    void end_element(const Element& e) {
        if (is(e, "table", "table")) {
            --tableDepth;
        } else if (tableDepth != 1) {
            return;
        } else if (is(e, "table", "table-row")) {
            repeatRow();
            row += rowRepeat;
        } else if (is(e, "table", "table-cell") || is(e, "table", "covered-table-cell")) {
            inCell = false;
            addCell();
            col += colRepeat;
        } else if (is(e, "office", "annotation")) {
            --annotation;
        }
    }
    void characters(std::string_view v) {
        if (inCell && annotation == 0 && paragraphs > 0) text.append(v);
    }

    // The cell just read, as many times as it is repeated across.
    void addCell() {
        if (covered) return;
        Cell c;
        c.formula = formula;
        if (formula && calcType == "error") {
            c.type = CellType::Error;
            c.code = errorCode(text);
        } else if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
            const std::optional<double> number = numberOf(value);
            if (!number) return;
            c.type = CellType::Number;
            c.number = *number;
        } else if (valueType == "date") {
            const std::optional<double> serial = isoSerial(dateValue, book->mode1904);
            if (!serial) return;
            c.type = CellType::Number;
            c.date = true;
            c.number = *serial;
        } else if (valueType == "time") {
            c.type = CellType::Number;
            c.date = true;
            c.number = durationDays(timeValue);
        } else if (valueType == "boolean") {
            c.type = CellType::Boolean;
            c.code = booleanValue ? 1 : 0;
        } else if (valueType == "string") {
            const std::string& s = stringValue ? *stringValue : text;
            if (s.empty()) return;  // an empty text shows as an empty cell
            c.type = CellType::Text;
            c.text = book->addText(s);
        } else {
            return;
        }
        if (row >= kMaxRows || col + colRepeat > kMaxColumns) throw TooLarge{};
        book->count(std::size_t(colRepeat));
        for (std::int64_t k = col; k < col + colRepeat; ++k) {
            c.row = std::uint16_t(row);
            c.col = std::uint16_t(k);
            cells->push_back(c);
        }
    }

    // The row just read, as many times as it is repeated down, when it holds anything.
    void repeatRow() {
        const std::size_t end = cells->size();
        if (rowRepeat <= 1 || end == rowStart) return;
        if (row + rowRepeat > kMaxRows) throw TooLarge{};
        book->count(std::size_t(rowRepeat - 1) * (end - rowStart));
        for (std::int64_t r = 1; r < rowRepeat; ++r)
            for (std::size_t i = rowStart; i < end; ++i) {
                Cell c = (*cells)[i];
                c.row = std::uint16_t(row + r);
                cells->push_back(c);
            }
    }
};

void readOds(Container& zip, Book& book) {
    Part xml;
    if (!zip.read("content.xml", xml)) throw Damaged{};
    OdsCells cells;
    cells.book = &book;
    parseXml(xml.bytes, cells);
}

Result corruptPackage(const QString& fileName) {
    return Result::failure(
        ErrorKind::Corrupt,
        QStringLiteral("ブック「%1」は壊れているため読めません。").arg(fileName));
}

enum class Kind { Xlsx, Ods, Other };

// What the container holds: an OpenDocument spreadsheet names its kind in the "mimetype" part,
// an Office Open XML workbook has its workbook part.
Kind kindOf(Container& zip) {
    Part mime;
    if (zip.read("mimetype", mime))
        return mime.bytes == "application/vnd.oasis.opendocument.spreadsheet" ? Kind::Ods
                                                                              : Kind::Other;
    if (zip.has("xl/workbook.xml")) return Kind::Xlsx;
    return Kind::Other;
}

}  // namespace

WorksheetSplit& worksheetSplit() {
    static WorksheetSplit split;
    return split;
}

bool looksLikeZip(const QByteArray& bytes) {
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

Result readPackage(const QByteArray& bytes, const QString& fileName, LoadedBook& loaded) {
    loaded = {};
    std::uint64_t unpacked = 0;
    Container zip(bytes);
    if (!zip.load(unpacked)) return corruptPackage(fileName);
    if (unpacked > kMaxUnpackedBytes || unpacked / kMaxRatio > std::uint64_t(bytes.size()))
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("ブック「%1」は展開すると大きすぎるため読めません。").arg(fileName));

    Book book;
    try {
        switch (kindOf(zip)) {
            case Kind::Xlsx:
                readXlsx(zip, book);
                break;
            case Kind::Ods:
                readOds(zip, book);
                break;
            case Kind::Other:
                return notAWorkbook(fileName);
        }
    } catch (const TooLarge&) {
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("ブック「%1」は 65536 行か 256 列を超えるシートがあるため読めません。")
                .arg(fileName));
    } catch (const TooManyCells&) {
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("ブック「%1」は値のあるセルが多すぎるため読めません。").arg(fileName));
    } catch (const Damaged&) {
        return corruptPackage(fileName);
    } catch (const std::bad_alloc&) {
        return Result::failure(
            ErrorKind::Corrupt,
            QStringLiteral("ブック「%1」は大きすぎるため読めません。").arg(fileName));
    }

    if (book.sheets.empty())
        return Result::failure(
            ErrorKind::NotWorkbook,
            QStringLiteral(
                "ブック「%1」にはワークシートがありません（マクロだけのブックは読めません）。")
                .arg(fileName));
    loaded.date1904 = book.mode1904;
    loaded.names = book.names;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        Sheet sheet;
        sheet.name = book.names[qsizetype(i)];
        inPositionOrder(book.sheets[i]);
        sheet.cells = std::move(book.sheets[i]);
        loaded.sheets.push_back(std::move(sheet));
    }
    // The texts are places in the block, which the book keeps.
    loaded.storage = std::move(book.block);
    loaded.spans = std::move(book.texts);
    return Result::success();
}

}  // namespace pellix::datasource
