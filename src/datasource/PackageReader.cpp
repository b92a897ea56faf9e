// Office Open XML (.xlsx) and OpenDocument (.ods) spreadsheets. The ZIP container is read by
// libgsf; the sizes its directory declares are checked before anything is unpacked, so that a
// file that would unpack to far more than it could hold is refused instead of filling the
// memory. The XML parts are read by libxml2's SAX2 parser as they are unpacked, a piece at a
// time: names are matched by their namespace URI, not by their prefix; no DTD is loaded, no
// entity is declared or substituted, nothing is fetched, and the parser keeps its own limits.
// Formula cells keep the result their writer stored; nothing is calculated.
//
// An .xlsx is read as its workbook part and relationships say: the workbook, shared strings and
// styles when the reader is made, each worksheet part when its sheet is asked for. An .ods holds
// every sheet in its content part, which is read when the reader is made.

// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include "datasource/BookReaders.h"
#include "platform/MessageText.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::datasource {

namespace {

// What the parts of a container may unpack to, together: far beyond any sheet of 65,536 rows
// and 256 columns that a shop keeps, far below what would exhaust the memory.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxRatio = 1000;  // deflate cannot do better than about 1:1032
constexpr std::size_t kMaxParts = 100000;
constexpr std::size_t kChunk = std::size_t(1) << 16;  // bytes unpacked and parsed at a time
// Elements open at once. The parser keeps a name for each, and no part of these formats nests
// deeper than a few dozen.
constexpr int kMaxDepth = 256;

// Raised while reading to abandon a file or a sheet; never thrown through the parser, which
// is stopped instead (SaxHandler).
struct TooLarge {};      // a value beyond row 65,536 or column 256
struct TooManyCells {};  // more cells with a value than the file may hold
struct OverBudget {};    // more texts or names than the file may hold, or more unpacked
struct Late {};          // the deadline passed
struct Unsupported {};   // a part stored in a way that is not read (compression, encryption)
struct Damaged {};
struct PreRelease {};  // the namespace of a pre-release of the format

namespace ns {
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kPackageRel =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExt =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
}  // namespace ns

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool isMain(std::string_view uri) {
    return uri == ns::kMain || uri == ns::kMainStrict;
}

// An element's name as the parser gives it: its namespace URI and its local name.
struct Name {
    std::string_view uri, local;
    bool is(std::string_view u, std::string_view l) const { return local == l && uri == u; }
    bool main(std::string_view l) const { return local == l && isMain(uri); }
};

// The attributes of an element now starting, looked up by namespace URI and local name.
class Attributes {
  public:
    Attributes(const xmlChar** items, int count) : items_(items), count_(count) {}
    // The value of the attribute, its characters as written; uri empty for an attribute without
    // a namespace.
    std::optional<std::string_view> get(std::string_view uri, std::string_view local) const {
        for (int i = 0; i < count_; ++i) {
            const xmlChar* const* a = items_ + 5 * i;
            if (view(a[0]) == local && view(a[2]) == uri)
                return decoded(std::string_view(reinterpret_cast<const char*>(a[3]),
                                                std::size_t(a[4] - a[3])));
        }
        return std::nullopt;
    }
    std::optional<std::string_view> get(std::string_view local) const { return get({}, local); }

  private:
    // Without entity substitution the parser replaces every other reference in an attribute
    // value, but keeps an ampersand as the reference "&#38;" (so "5&amp;4" arrives as
    // "5&#38;4"); every ampersand it hands over begins one.
    std::string_view decoded(std::string_view value) const {
        constexpr std::string_view kAmpersand = "&#38;";
        std::size_t at = value.find(kAmpersand);
        if (at == std::string_view::npos) return value;
        std::string& out = decoded_.emplace_back();
        out.reserve(value.size());
        std::size_t from = 0;
        for (; at != std::string_view::npos; at = value.find(kAmpersand, from)) {
            out.append(value.substr(from, at - from)).push_back('&');
            from = at + kAmpersand.size();
        }
        out.append(value.substr(from));
        return out;
    }

    const xmlChar** items_;
    int count_;
    mutable std::deque<std::string> decoded_;  // the values decoded, while the element starts
};

// A reader of one XML part: the parser calls it for each element and text. What it throws is
// kept and raised again once the parser has stopped.
class SaxHandler {
  public:
    virtual ~SaxHandler() = default;
    virtual void start(const Name& e, const Attributes& a) = 0;
    virtual void end(const Name& e) = 0;
    virtual void text(std::string_view) {}

    xmlParserCtxtPtr parser = nullptr;
    std::exception_ptr failure;
    int depth = 0;  // of the element now open; the root is 1
};

template <class F>
void guarded(void* ctx, F&& f) {
    auto* h = static_cast<SaxHandler*>(ctx);
    if (h->failure) return;
    try {
        f(*h);
    } catch (...) {
        h->failure = std::current_exception();
        xmlStopParser(h->parser);
    }
}

void onStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int,
             const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    guarded(ctx, [&](SaxHandler& h) {
        if (++h.depth > kMaxDepth) throw Damaged{};
        h.start(Name{view(uri), view(local)}, Attributes(attributes, attributeCount));
    });
}
void onEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
    guarded(ctx, [&](SaxHandler& h) {
        h.end(Name{view(uri), view(local)});
        --h.depth;
    });
}
void onText(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](SaxHandler& h) {
        h.text(std::string_view(reinterpret_cast<const char*>(text), std::size_t(length)));
    });
}
// A document type declaration is no part of these formats; what it could declare (entities
// that expand, outside files) is refused with it.
void onDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    guarded(ctx, [](SaxHandler&) { throw Damaged{}; });
}
// The parser's complaints about a damaged part: the part is refused, nothing is printed.
void onError(void*, xmlErrorPtr) {}

// What the parts of one workbook unpack to, together, however often they are read; and the
// deadline, looked at before each piece.
struct Unpacking {
    ReadBudget* budget = nullptr;
    std::uint64_t bytes = 0;
};

// A part of the container, unpacked a piece at a time, its CRC-32 checked at its end against
// the one its directory entry holds (when the entry could be found).
class PartInput {
  public:
    PartInput(GsfInput* input, Unpacking& unpacking, std::optional<std::uint32_t> crc)
        : input_(input), unpacking_(unpacking), expected_(crc) {}
    // The next piece into buffer; 0 at the end. A part whose bytes do not unpack, or unpack to
    // other bytes than were stored, is damaged.
    std::size_t read(char* buffer, std::size_t size) {
        const gsf_off_t left = gsf_input_remaining(input_);
        if (left <= 0) {
            if (expected_ && crc_ != *expected_) throw Damaged{};
            return 0;
        }
        const std::size_t n = std::min<std::size_t>(size, std::size_t(left));
        if (unpacking_.budget && unpacking_.budget->expired()) throw Late{};
        if (n > kMaxUnpackedBytes - unpacking_.bytes) throw OverBudget{};
        unpacking_.bytes += n;
        if (!gsf_input_read(input_, n, reinterpret_cast<guint8*>(buffer))) throw Damaged{};
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer), n);
        return n;
    }

  private:
    GsfInput* input_;
    Unpacking& unpacking_;
    std::optional<std::uint32_t> expected_;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

// What one start tag may hold: far more than any element of these formats has (a cell's
// attributes come to a few hundred bytes, a formula to a few thousand), far less than would
// keep the parser inside one piece for long. The parser takes a start tag only whole, and
// compares each of its attributes with every other, so a tag past these is refused before it
// is handed over, and the deadline is looked at again within the next piece.
constexpr std::size_t kMaxTagBytes = std::size_t(1) << 20;
constexpr int kMaxAttributes = 10000;

// Follows the start tags in the bytes handed to the parser, and refuses one past the bounds
// as damaged. It only counts: characters of two bytes (UTF-16) are followed by their ASCII
// byte, the other one, NUL, passed over; comments, processing instructions, sections and end
// tags are passed over as text.
class TagBound {
  public:
    void feed(const char* p, std::size_t n) {
        const char* const end = p + n;
        while (p < end) {
            if (state_ == State::Text) {
                p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
                if (!p) return;
                state_ = State::Open;
                ++p;
                continue;
            }
            const char c = *p++;
            if (c == '\0') continue;
            switch (state_) {
                case State::Open:
                    if (c == '/' || c == '!' || c == '?') {
                        state_ = State::Text;
                        continue;
                    }
                    state_ = State::InTag;
                    bytes_ = 0;
                    attributes_ = 0;
                    break;
                case State::InTag:
                    if (c == '>')
                        state_ = State::Text;
                    else if (c == '"' || c == '\'') {
                        quote_ = c;
                        state_ = State::Quoted;
                    } else if (c == '=' && ++attributes_ > kMaxAttributes)
                        throw Damaged{};
                    break;
                case State::Quoted:
                    if (c == quote_) state_ = State::InTag;
                    break;
                case State::Text:
                    break;
            }
            if (++bytes_ > kMaxTagBytes) throw Damaged{};
        }
    }

  private:
    enum class State { Text, Open, InTag, Quoted };
    State state_ = State::Text;
    char quote_ = '"';
    std::size_t bytes_ = 0;
    int attributes_ = 0;
};

// Reads the part with the handler. A part that is not well-formed XML is damaged.
void parsePart(GsfInput* part, Unpacking& unpacking, std::optional<std::uint32_t> crc,
               SaxHandler& handler) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    sax.internalSubset = onDocumentType;
    sax.serror = onError;

    PartInput input(part, unpacking, crc);
    TagBound tags;
    std::string buffer(kChunk, '\0');
    const std::size_t first = input.read(buffer.data(), 4);
    tags.feed(buffer.data(), first);
    xmlParserCtxtPtr parser =
        xmlCreatePushParserCtxt(&sax, &handler, buffer.data(), int(first), nullptr);
    if (!parser) throw std::bad_alloc();
    const struct Free {
        xmlParserCtxtPtr p;
        ~Free() { xmlFreeParserCtxt(p); }
    } release{parser};
    handler.parser = parser;
    // No network, no DTD, no entity substitution, the parser's limits on.
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool ended = first == 0;
    while (!ended && !handler.failure) {
        const std::size_t n = input.read(buffer.data(), buffer.size());
        tags.feed(buffer.data(), n);
        ended = n == 0;
        if (xmlParseChunk(parser, buffer.data(), int(n), ended ? 1 : 0) != 0 && !handler.failure)
            throw Damaged{};
    }
    if (handler.failure) std::rethrow_exception(handler.failure);
    if (first == 0 || !parser->wellFormed) throw Damaged{};
}

// What the workbook builds, counted against its budget, and the rows and columns of a sheet:
// every limit of what a file may hold is checked here.
struct Limits {
    ReadBudget* budget = nullptr;

    // n cells more.
    void count(std::uint64_t n) {
        if (!budget->takeCells(n)) throw TooManyCells{};
    }
    // A text kept in the table.
    void add(TextTable& texts, std::string_view text, std::uint32_t& index) {
        if (!budget->takeText(text.size())) throw OverBudget{};
        if (!texts.add(QByteArrayView(text.data(), qsizetype(text.size())), index))
            throw TooManyCells{};
    }
    // Memory kept for a name.
    void keep(std::uint64_t bytes) {
        if (!budget->takeMemory(bytes)) throw OverBudget{};
    }
    // A text being built grows to size bytes: it may not outgrow what the workbook may still
    // take.
    void growing(std::size_t size) const {
        if (!budget->hasRoom(size)) throw OverBudget{};
    }
    static void place(std::int64_t row, std::int64_t col, std::int64_t rows = 1,
                      std::int64_t cols = 1) {
        if (row < 0 || col < 0 || row >= kMaxWideRows || col >= kMaxWideColumns ||
            rows > kMaxWideRows - row || cols > kMaxWideColumns - col)
            throw TooLarge{};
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

// A number written in a value (in the C locale, whatever the user's); nothing when the text
// holds more.
std::optional<double> numberOf(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// A date serial number of the workbook's date system. In the 1900 system day 1 is 1900-01-01
// and day 60 the 1900-02-29 that never was, as Excel counts; days before it are one less than
// their distance from 1899-12-30.
double serialOf(const QDate& date, double seconds, bool mode1904) {
    qint64 days = 0;
    if (mode1904) {
        days = QDate(1904, 1, 1).daysTo(date);
    } else {
        days = QDate(1899, 12, 30).daysTo(date);
        if (date < QDate(1900, 3, 1)) --days;
    }
    return double(days) + seconds / 86400.0;
}

// Hours, minutes and seconds ("13:30", "10:10:10.5") as seconds.
std::optional<double> clockSeconds(std::string_view t) {
    int h = 0, m = 0;
    double s = 0;
    const char* p = t.data();
    const char* const end = p + t.size();
    auto r = std::from_chars(p, end, h);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ':') return std::nullopt;
    r = std::from_chars(r.ptr + 1, end, m);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
    if (p != end && *p == ':') {
        const auto rs = std::from_chars(p + 1, end, s);
        if (rs.ec != std::errc()) return std::nullopt;
        p = rs.ptr;
    }
    // A zone (Z, +09:00) says where the time was written, not a different time of the sheet.
    if (p != end && *p != 'Z' && *p != '+' && *p != '-') return std::nullopt;
    if (h < 0 || h > 24 || m < 0 || m > 59 || !(s >= 0 && s < 61)) return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

// A duration (PT24H0M0.000S, P1DT2H) as days.
std::optional<double> durationDays(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() != 'P') return std::nullopt;
    double seconds = 0;
    bool inTime = false, any = false;
    const char* p = text.data() + 1;
    const char* const end = text.data() + text.size();
    while (p != end) {
        if (*p == 'T') {
            inTime = true;
            ++p;
            continue;
        }
        double n = 0;
        const auto r = std::from_chars(p, end, n);
        if (r.ec != std::errc() || r.ptr == end || n < 0) return std::nullopt;
        switch (*r.ptr) {
            case 'D':
                if (inTime) return std::nullopt;
                seconds += n * 86400;
                break;
            case 'H':
                seconds += n * 3600;
                break;
            case 'M':
                if (!inTime) return std::nullopt;  // months have no fixed length
                seconds += n * 60;
                break;
            case 'S':
                seconds += n;
                break;
            default:
                return std::nullopt;
        }
        any = true;
        p = r.ptr + 1;
    }
    if (!any) return std::nullopt;
    return (negative ? -seconds : seconds) / 86400.0;
}

// An ISO 8601 date, date and time, time of day or duration as a serial number. excelDays counts
// days before 1900-03-01 as Excel does; without it they are counted from 1899-12-30 straight,
// as the program writing OpenDocument files from Excel workbooks writes them.
std::optional<double> isoSerial(std::string_view text, bool mode1904, bool excelDays = true) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && (text.front() == 'P' || text.front() == '-')) return durationDays(text);
    if (text.find(':') != std::string_view::npos && text.find('-') == std::string_view::npos) {
        const std::optional<double> seconds = clockSeconds(text);
        if (!seconds) return std::nullopt;
        return *seconds / 86400.0;
    }
    const std::size_t t = text.find('T');
    const std::string_view day = text.substr(0, t);
    int y = 0, mo = 0, d = 0;
    const char* const end = day.data() + day.size();
    auto r = std::from_chars(day.data(), end, y);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return std::nullopt;
    r = std::from_chars(r.ptr + 1, end, mo);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return std::nullopt;
    r = std::from_chars(r.ptr + 1, end, d);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid()) return std::nullopt;
    double seconds = 0;
    if (t != std::string_view::npos) {
        const std::optional<double> s = clockSeconds(text.substr(t + 1));
        if (!s) return std::nullopt;
        seconds = *s;
    }
    if (!excelDays && !mode1904)
        return double(QDate(1899, 12, 30).daysTo(date)) + seconds / 86400.0;
    return serialOf(date, seconds, mode1904);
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

// A cell reference in A1 form ("B7", "$B$7", "b7") as a 0-based row and column.
bool cellAddress(std::string_view text, std::int64_t& row, std::int64_t& col) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    std::int64_t c = 0, r = 0;
    bool letters = false, digits = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch >= 'A' && ch <= 'Z')
            c = c * 26 + (ch - 'A' + 1);
        else if (ch >= 'a' && ch <= 'z')
            c = c * 26 + (ch - 'a' + 1);
        else
            break;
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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text of an .xlsx with the format's escapes for characters (_xHHHH_, a UTF-16 code unit)
// made the characters: "_x000D_" a carriage return, "_x005F_" an underscore, so that
// "_x005F_x0000_" stays the text "_x0000_".
void unescapeText(std::string& text) {
    if (text.find("_x") == std::string::npos) return;
    std::u16string units;
    std::string out;
    const auto flush = [&] {
        if (units.empty()) return;
        out += QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
        units.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            int unit = 0;
            bool hex = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int d = hexDigit(text[k]);
                hex = hex && d >= 0;
                unit = unit * 16 + std::max(d, 0);
            }
            if (hex) {
                units.push_back(char16_t(unit));
                i += 7;
                continue;
            }
        }
        flush();
        out += text[i++];
    }
    flush();
    text = std::move(out);
}

// The parts of a ZIP container by name. Names are matched without regard to letter case and
// with backslashes taken as slashes, as the spreadsheet programs find them.
class Container {
  public:
    // Opens the container; false when libgsf finds no ZIP directory in the bytes.
    bool open(const QByteArray& bytes) {
        input_ = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.constData()),
                                      gsf_off_t(bytes.size()), FALSE);
        if (!input_) return false;
        GError* err = nullptr;
        zip_ = gsf_infile_zip_new(input_, &err);
        if (err) g_error_free(err);
        if (!zip_) return false;
        collect(zip_, std::string(), 0);
        readDirectory(bytes);
        return parts_.size() <= kMaxParts;
    }

    // The CRC-32 the directory holds for the part, when its entry was found.
    std::optional<std::uint32_t> crcOf(const std::string& name) const {
        const auto found = facts_.find(normal(name));
        if (found == facts_.end()) return std::nullopt;
        return found->second.crc;
    }
    ~Container() {
        releaseFolders();
        if (zip_) g_object_unref(zip_);
        if (input_) g_object_unref(input_);
    }

    // The sizes the directory declares for the parts, together.
    std::uint64_t declaredSize() const { return declared_; }
    bool has(const std::string& name) const { return parts_.count(normal(name)) != 0; }

    // The part of that name, opened for reading (the caller releases it); nullptr when there is
    // none.
    GsfInput* part(const std::string& name) const {
        const auto found = parts_.find(normal(name));
        if (found == parts_.end()) return nullptr;
        GsfInput* entry = gsf_infile_child_by_index(found->second.folder, found->second.index);
        if (!entry) throw Damaged{};
        // Parts are stored as they are or deflated; any other method (LZMA, bzip2, AES
        // encryption, ...) is not read, nor is a part encrypted the traditional way (flag 0).
        int method = 0;
        g_object_get(entry, "compression-level", &method, nullptr);
        const auto facts = facts_.find(found->first);
        const bool encrypted = facts != facts_.end() && (facts->second.flags & 1) != 0;
        if ((method != kStored && method != kDeflated) || encrypted) {
            g_object_unref(entry);
            throw Unsupported{};
        }
        return entry;
    }

    // What the parts unpack to, and the deadline, for each part read.
    mutable Unpacking unpacking;

    static std::string normal(std::string name) {
        for (char& c : name) {
            if (c == '\\') c = '/';
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (!name.empty() && name.front() == '/') name.erase(0, 1);
        return name;
    }

  private:
    static constexpr int kStored = 0, kDeflated = 8;  // ZIP's compression methods
    struct Where {
        GsfInfile* folder;
        int index;
    };
    // Folders nested deeper than any part of these formats is are not looked into.
    void collect(GsfInfile* folder, const std::string& path, int depth) {
        if (depth > 16) return;
        const int n = gsf_infile_num_children(folder);
        for (int i = 0; i < n && parts_.size() <= kMaxParts; ++i) {
            const char* name = gsf_infile_name_by_index(folder, i);
            if (!name) continue;
            GsfInput* child = gsf_infile_child_by_index(folder, i);
            if (!child) continue;
            const std::string full = path + name;
            if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
                collect(GSF_INFILE(child), full + '/', depth + 1);
                folders_.push_back(GSF_INFILE(child));
            } else {
                declared_ += std::uint64_t(std::max<gsf_off_t>(gsf_input_size(child), 0));
                parts_.emplace(normal(full), Where{folder, i});
                g_object_unref(child);
            }
        }
    }

    // What the container library does not tell of each part: its flags and its CRC-32, from
    // the entries of the directory at the end of the container (the one the library read).
    // Names are taken as they are matched; a directory that cannot be followed gives nothing,
    // and the parts are read as the library reads them.
    struct Facts {
        std::uint16_t flags;
        std::uint32_t crc;
    };
    void readDirectory(const QByteArray& bytes) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const std::size_t size = std::size_t(bytes.size());
        const auto u16 = [&](std::size_t at) { return std::uint16_t(p[at] | (p[at + 1] << 8)); };
        const auto u32 = [&](std::size_t at) {
            return std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16);
        };
        const auto u64 = [&](std::size_t at) {
            return std::uint64_t(u32(at)) | (std::uint64_t(u32(at + 4)) << 32);
        };
        // The end record: within the last 64 KiB and its 22 bytes.
        if (size < 22) return;
        std::size_t end = size - 22;
        const std::size_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
        while (u32(end) != 0x06054b50) {
            if (end == lowest) return;
            --end;
        }
        std::uint64_t count = u16(end + 10), offset = u32(end + 16);
        if ((count == 0xFFFF || offset == 0xFFFFFFFF) && end >= 20 && u32(end - 20) == 0x07064b50) {
            const std::uint64_t at = u64(end - 20 + 8);
            if (at > size - 56 || u32(std::size_t(at)) != 0x06064b50) return;
            count = u64(std::size_t(at) + 32);
            offset = u64(std::size_t(at) + 48);
        }
        std::size_t at = std::size_t(std::min<std::uint64_t>(offset, size));
        for (std::uint64_t i = 0; i < count && i <= kMaxParts; ++i) {
            if (size - at < 46 || u32(at) != 0x02014b50) return;
            const std::size_t nameBytes = u16(at + 28);
            const std::size_t next = at + 46 + nameBytes + u16(at + 30) + u16(at + 32);
            if (next > size) return;
            facts_[normal(std::string(bytes.constData() + at + 46, nameBytes))] =
                Facts{u16(at + 8), u32(at + 16)};
            at = next;
        }
    }

    GsfInput* input_ = nullptr;
    GsfInfile* zip_ = nullptr;
    std::map<std::string, Facts> facts_;
    std::vector<GsfInfile*> folders_;  // kept open while the parts are looked up in them
    std::map<std::string, Where> parts_;
    std::uint64_t declared_ = 0;

  public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    void releaseFolders() {
        for (GsfInfile* f : folders_) g_object_unref(f);
        folders_.clear();
    }
};

// Reads a part of the container with the handler; false when there is no such part.
bool readPart(const Container& zip, const std::string& name, SaxHandler& handler) {
    GsfInput* part = zip.part(name);
    if (!part) return false;
    const struct Release {
        GsfInput* p;
        ~Release() { g_object_unref(p); }
    } release{part};
    parsePart(part, zip.unpacking, zip.crcOf(name), handler);
    return true;
}

// The folder of a part ("xl/" of "xl/workbook.xml") and a relationship's target resolved
// against it: "..", "." and absolute targets as paths mean them.
std::string folderOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}
std::string resolve(const std::string& folder, std::string target) {
    for (char& c : target)
        if (c == '\\') c = '/';
    std::string joined = !target.empty() && target.front() == '/' ? target : folder + target;
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (at <= joined.size()) {
        std::size_t slash = joined.find('/', at);
        if (slash == std::string::npos) slash = joined.size();
        const std::string seg = joined.substr(at, slash - at);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

// The relationships of a part ("_rels/<name>.rels" beside it), by id, with their types.
struct Relationships : SaxHandler {
    struct Target {
        std::string type, path;
    };
    std::string folder;
    Limits* limits = nullptr;
    std::map<std::string, Target> byId;
    std::vector<std::string> order;

    void start(const Name& e, const Attributes& a) override {
        if (e.local != "Relationship" || e.uri != ns::kPackageRel) return;
        const auto id = a.get("Id");
        const auto target = a.get("Target");
        const auto mode = a.get("TargetMode");
        if (!id || !target || target->empty() || (mode && *mode == "External")) return;
        if (byId.size() >= kMaxParts) throw Damaged{};
        const auto type = a.get("Type").value_or(std::string_view());
        limits->keep(2 * id->size() + type.size() + target->size() + 128);
        const std::string key(*id);
        if (!byId.count(key)) order.push_back(key);
        byId[key] = {std::string(type), resolve(folder, std::string(*target))};
    }
    void end(const Name&) override {}

    static bool endsWith(const std::string& s, std::string_view suffix) {
        return s.size() >= suffix.size() &&
               s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    std::string byType(std::string_view suffix) const {
        for (const std::string& id : order)
            if (endsWith(byId.at(id).type, suffix)) return byId.at(id).path;
        return {};
    }
};

Relationships relationshipsOf(const Container& zip, const std::string& part, Limits& limits) {
    Relationships rels;
    rels.limits = &limits;
    rels.folder = folderOf(part);
    const std::size_t slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    readPart(zip, rels.folder + "_rels/" + name + ".rels", rels);
    return rels;
}

// The root element of an .xlsx part must be in the format's namespace; a part of a pre-release
// of the format has another, and its parts are read differently.
void checkRoot(const Name& e, int depth) {
    if (depth == 1 && !isMain(e.uri)) throw PreRelease{};
}

// .xlsx: the sheets in workbook order and the date system.
struct XlsxWorkbook : SaxHandler {
    Limits* limits = nullptr;
    std::vector<std::pair<QString, std::string>> sheets;  // name, relationship id
    bool mode1904 = false;
    bool dateCompatible = true;  // 1900 dates count the day that never was
    void start(const Name& e, const Attributes& a) override {
        checkRoot(e, depth);
        if (e.main("workbookPr")) {
            const auto d = a.get("date1904");
            mode1904 = d && (*d == "1" || *d == "true");
            const auto c = a.get("dateCompatibility");
            dateCompatible = !c || !(*c == "0" || *c == "false");
        } else if (e.main("sheet")) {
            if (sheets.size() >= kMaxSheets) throw TooLarge{};
            const auto name = a.get("name").value_or(std::string_view());
            std::optional<std::string_view> id = a.get(ns::kRel, "id");
            if (!id) id = a.get(ns::kRelStrict, "id");
            limits->keep(2 * name.size() + (id ? id->size() : 0) + 64);
            sheets.emplace_back(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                std::string(id.value_or(std::string_view())));
        }
    }
    void end(const Name&) override {}
};

// .xlsx: the text of a shared string or inline string: its text runs joined, phonetic guides
// left out.
struct RichText {
    std::string text;
    int phonetic = 0;
    bool inText = false;
    void start(const Name& e) {
        if (e.main("rPh"))
            ++phonetic;
        else if (e.main("t"))
            inText = phonetic == 0;
    }
    void end(const Name& e) {
        if (e.main("rPh"))
            --phonetic;
        else if (e.main("t"))
            inText = false;
    }
    void add(std::string_view v) {
        if (inText) text.append(v);
    }
};

// .xlsx: the shared strings.
struct XlsxStrings : SaxHandler {
    TextTable* texts = nullptr;
    Limits* limits = nullptr;
    RichText item;
    bool inItem = false;
    void start(const Name& e, const Attributes&) override {
        checkRoot(e, depth);
        if (e.main("si")) {
            inItem = true;
            item = {};
        } else if (inItem) {
            item.start(e);
        }
    }
    void end(const Name& e) override {
        if (e.main("si")) {
            inItem = false;
            unescapeText(item.text);
            std::uint32_t index = 0;
            limits->add(*texts, item.text, index);
        } else if (inItem) {
            item.end(e);
        }
    }
    void text(std::string_view v) override {
        limits->growing(item.text.size() + v.size());
        item.add(v);
    }
};

// .xlsx: which cell formats show dates: the number format of each, by its code or, for the
// built-in formats, by its number.
struct XlsxStyles : SaxHandler {
    std::vector<bool>* xfIsDate = nullptr;
    QHash<long long, bool> formats;
    bool inCellXfs = false;
    void start(const Name& e, const Attributes& a) override {
        if (e.main("numFmt")) {
            const auto id = a.get("numFmtId");
            const auto code = a.get("formatCode");
            if (id && code && formats.size() < 100000)
                formats.insert(leadingNumber(*id), formatShowsDate(QString::fromUtf8(
                                                       code->data(), qsizetype(code->size()))));
        } else if (e.main("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && e.main("xf")) {
            const auto id = a.get("numFmtId");
            const long long format = id ? leadingNumber(*id) : 0;
            const auto known = formats.constFind(format);
            if (xfIsDate->size() >= (1u << 20)) throw TooLarge{};
            xfIsDate->push_back(known != formats.constEnd() ? known.value()
                                                            : format >= 0 && format < 1000 &&
                                                                  builtInDateFormat(int(format)));
        }
    }
    void end(const Name& e) override {
        if (e.main("cellXfs")) inCellXfs = false;
    }
};

// .xlsx: the cells of one worksheet part. A cell's type attribute tells how its value reads: a
// number (with its cell format, which may show a date), an index into the shared strings, the
// text result of a formula ("str"), an inline text ("inlineStr", its <is> element), a Boolean,
// an error value, or an ISO 8601 date, time or duration ("d"). A formula cell gives its stored
// result. Cells without a value are left out wherever they are.
struct XlsxCells : SaxHandler {
    enum class Type { Number, Shared, Formula, Inline, Boolean, Error, Date };
    TextTable* texts = nullptr;
    Limits* limits = nullptr;
    const std::vector<bool>* xfIsDate = nullptr;
    std::size_t sharedCount = 0;
    bool mode1904 = false, dateCompatible = true;
    std::vector<Cell>* cells = nullptr;

    std::int64_t row = -1, col = -1;
    Type type = Type::Number;
    std::string value;
    RichText inlineText;
    std::size_t xf = 0;
    bool inCell = false, inValue = false, inInline = false, formula = false, hasValue = false;
    bool hasInline = false;  // the cell has its <is> element

    void start(const Name& e, const Attributes& a) override {
        checkRoot(e, depth);
        if (!isMain(e.uri)) return;
        if (e.local == "row") {
            const auto r = a.get("r");
            row = r ? leadingNumber(*r) - 1 : row + 1;
            col = -1;
        } else if (e.local == "c") {
            inCell = true;
            formula = hasValue = hasInline = false;
            value.clear();
            inlineText = {};
            const auto t = a.get("t");
            type = t ? typeOf(*t) : Type::Number;
            const auto s = a.get("s");
            xf = s ? std::size_t(std::max<long long>(leadingNumber(*s), 0)) : 0;
            if (const auto r = a.get("r")) {
                if (!cellAddress(*r, row, col)) throw Damaged{};
            } else {
                ++col;
            }
        } else if (!inCell) {
            return;
        } else if (e.local == "v") {
            inValue = true;
            hasValue = true;
        } else if (e.local == "f") {
            formula = true;
        } else if (e.local == "is") {
            inInline = true;
            hasValue = hasInline = true;
        } else if (inInline) {
            inlineText.start(e);
        }
    }
    void end(const Name& e) override {
        if (!isMain(e.uri)) return;
        if (e.local == "v") {
            inValue = false;
        } else if (e.local == "is") {
            inInline = false;
        } else if (e.local == "c" && inCell) {
            inCell = false;
            addCell();
        } else if (inInline) {
            inlineText.end(e);
        }
    }
    void text(std::string_view v) override {
        if (inValue) {
            limits->growing(value.size() + v.size());
            value.append(v);
        } else if (inInline) {
            limits->growing(inlineText.text.size() + v.size());
            inlineText.add(v);
        }
    }

    static Type typeOf(std::string_view t) {
        if (t == "s") return Type::Shared;
        if (t == "str") return Type::Formula;
        if (t == "inlineStr") return Type::Inline;
        if (t == "b") return Type::Boolean;
        if (t == "e") return Type::Error;
        if (t == "d") return Type::Date;
        return Type::Number;
    }

    void addText(Cell& c, std::string& text) {
        unescapeText(text);
        if (text.empty()) return;  // an empty text shows as an empty cell
        c.type = CellType::Text;
        limits->add(*texts, text, c.text);
    }

    void addCell() {
        if (!hasValue) return;
        Cell c;
        c.formula = formula;
        switch (type) {
            case Type::Shared: {
                // An index that names no shared string (outside the table, negative, not a
                // whole number, or no table at all) is a damaged part, not an empty cell.
                std::uint64_t index = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), index);
                if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                    index >= sharedCount)
                    throw Damaged{};
                if (texts->spans[std::size_t(index)].second == 0) return;
                c.type = CellType::Text;
                c.text = std::uint32_t(index);
                break;
            }
            case Type::Formula:
                addText(c, value);
                break;
            case Type::Inline:
                // A formula's inline text result may stand in <v>, as some writers put it.
                addText(c, hasInline ? inlineText.text : value);
                break;
            case Type::Boolean:
                if (value.empty()) return;
                c.type = CellType::Boolean;
                c.code = value == "1" || value == "true" ? 1 : 0;
                break;
            case Type::Error:
                c.type = CellType::Error;
                c.code = errorCode(value);
                break;
            case Type::Date: {
                const std::optional<double> serial = isoSerial(value, mode1904);
                if (!serial) return;
                c.type = CellType::Number;
                c.date = true;
                c.number = *serial;
                break;
            }
            case Type::Number: {
                const std::optional<double> number = numberOf(value);
                if (!number) return;
                c.type = CellType::Number;
                c.number = *number;
                c.date = xf < xfIsDate->size() && (*xfIsDate)[xf];
                // Without the day that never was, days before 1900-03-01 are one day later
                // than Excel's count.
                if (c.date && !mode1904 && !dateCompatible && c.number >= 1 && c.number < 61)
                    c.number -= 1;
                break;
            }
        }
        if (c.type == CellType::Empty) return;
        Limits::place(row, col);
        limits->count(1);
        c.row = std::uint32_t(row);
        c.col = std::uint16_t(col);
        cells->push_back(c);
    }
};

class XlsxReader : public BookReader {
  public:
    XlsxReader(QByteArray bytes, const QString& fileName, ReadBudget& budget)
        : bytes_(std::move(bytes)), fileName_(fileName) {
        limits_.budget = &budget;
        zip_.unpacking.budget = &budget;
    }

    // Sheets whose entries name one part share its cells: the part is unpacked and read once.
    std::size_t sameCellsAs(std::size_t index) const override {
        if (index >= parts_.size()) return index;
        return std::size_t(std::find(parts_.begin(), parts_.end(), parts_[index]) - parts_.begin());
    }

    Container& container() { return zip_; }
    Limits& limits() { return limits_; }
    const QByteArray& bytes() const { return bytes_; }

    void readGlobals(const std::string& workbookPart, BookGlobals& globals, TextTable& texts) {
        XlsxWorkbook book;
        book.limits = &limits_;
        if (!readPart(zip_, workbookPart, book)) throw Damaged{};
        mode1904_ = book.mode1904;
        dateCompatible_ = book.dateCompatible;
        globals.date1904 = book.mode1904;
        const Relationships rels = relationshipsOf(zip_, workbookPart, limits_);
        if (const std::string part = rels.byType("/sharedStrings"); !part.empty()) {
            XlsxStrings strings;
            strings.texts = &texts;
            strings.limits = &limits_;
            readPart(zip_, part, strings);
        }
        sharedCount_ = texts.spans.size();
        if (const std::string part = rels.byType("/styles"); !part.empty()) {
            XlsxStyles styles;
            styles.xfIsDate = &xfIsDate_;
            readPart(zip_, part, styles);
        }
        for (const auto& [name, id] : book.sheets) {
            const auto target = rels.byId.find(id);
            // Chart sheets and macro sheets are not listed, as in a .xls.
            if (target == rels.byId.end() ||
                !Relationships::endsWith(target->second.type, "/worksheet"))
                continue;
            if (!zip_.has(target->second.path)) throw Damaged{};
            globals.names << name;
            parts_.push_back(target->second.path);
        }
    }

    Result readSheet(std::size_t index, Sheet& sheet, TextTable& texts) override {
        if (index >= parts_.size()) return corruptBook(fileName_);
        try {
            XlsxCells cells;
            cells.texts = &texts;
            cells.limits = &limits_;
            cells.xfIsDate = &xfIsDate_;
            cells.sharedCount = sharedCount_;
            cells.mode1904 = mode1904_;
            cells.dateCompatible = dateCompatible_;
            cells.cells = &sheet.cells;
            if (!readPart(zip_, parts_[index], cells)) return corruptBook(fileName_);
        } catch (const TooLarge&) {
            sheet.cells = {};
            return sheetTooLarge(fileName_, sheet.name);
        } catch (const TooManyCells&) {
            sheet.cells = {};
            return tooManyCells(fileName_);
        } catch (const OverBudget&) {
            sheet.cells = {};
            return tooMuchContent(fileName_);
        } catch (const Late&) {
            sheet.cells = {};
            return readTooLong();
        } catch (const Unsupported&) {
            return unreadablePackage(fileName_);
        } catch (const PreRelease&) {
            return preRelease(fileName_);
        } catch (const Damaged&) {
            return corruptBook(fileName_);
        } catch (const std::bad_alloc&) {
            sheet.cells = {};
            return tooBig(fileName_);
        }
        inPositionOrder(sheet.cells);
        sheet.cells.shrink_to_fit();
        return Result::success();
    }

    static Result tooBig(const QString& fileName) {
        return Result::failure(ErrorKind::Corrupt,
                               QStringLiteral("ブック「%1」は大きすぎるため読めません。")
                                   .arg(platform::shortened(fileName)));
    }
    static Result preRelease(const QString& fileName) {
        return Result::failure(
            ErrorKind::NotWorkbook,
            QStringLiteral("ブック「%1」は正式版より前の Excel の形式のため読めません。Excel "
                           "で保存し直してください。")
                .arg(platform::shortened(fileName)));
    }

  private:
    QByteArray bytes_;  // the container's bytes, read by libgsf where they lie
    QString fileName_;
    Container zip_;
    Limits limits_;
    std::vector<std::string> parts_;  // the worksheet part of each sheet
    std::vector<bool> xfIsDate_;
    std::size_t sharedCount_ = 0;
    bool mode1904_ = false, dateCompatible_ = true;
};

// .ods: the cells of the content part. A cell's value type tells where its value is: a number
// (float, percentage, currency) in office:value, a date in office:date-value, a time of day in
// office:time-value, a Boolean in office:boolean-value, a text in office:string-value or in its
// paragraphs (joined by line breaks; notes left out). A formula cell carries its stored result
// the same way; an error result is marked by calcext:value-type. Repeated rows and cells are
// repeated; covered cells (inside merged ones) hold nothing, as the spreadsheet shows them. A
// sheet with a value beyond the limits is marked and read no further; the others are read.
struct OdsCells : SaxHandler {
    TextTable* texts = nullptr;
    Limits* limits = nullptr;
    BookGlobals* globals = nullptr;
    std::vector<Sheet>* sheets = nullptr;
    std::vector<bool>* tooLarge = nullptr;
    int tableDepth = 0, annotation = 0;
    std::int64_t row = 0, col = 0, rowRepeat = 1, colRepeat = 1;
    std::size_t rowStart = 0;  // where the cells of the current row begin
    bool inCell = false, covered = false, formula = false, booleanValue = false;
    std::string valueType, calcType, value, dateValue, timeValue;
    std::optional<std::string> stringValue;
    std::string paragraphText;
    int paragraphs = 0;

    std::vector<Cell>& cells() { return sheets->back().cells; }
    bool skipping() const { return tooLarge->back(); }

    void start(const Name& e, const Attributes& a) override {
        if (e.is(ns::kTable, "null-date")) {
            const auto d = a.get(ns::kTable, "date-value");
            globals->date1904 = d && d->substr(0, 10) == "1904-01-01";
        } else if (e.is(ns::kTable, "table")) {
            if (++tableDepth > 1) return;  // a table inside a cell is no sheet
            if (sheets->size() >= kMaxSheets) throw TooLarge{};
            const auto name = a.get(ns::kTable, "name").value_or(std::string_view());
            limits->keep(2 * name.size() + 64);
            globals->names << QString::fromUtf8(name.data(), qsizetype(name.size()));
            sheets->emplace_back();
            sheets->back().name = globals->names.back();
            tooLarge->push_back(false);
            row = 0;
        } else if (tableDepth != 1) {
            return;
        } else if (e.is(ns::kTable, "table-row")) {
            col = 0;
            rowRepeat = repeats(a.get(ns::kTable, "number-rows-repeated"), kMaxWideRows);
            rowStart = cells().size();
        } else if (e.is(ns::kTable, "table-cell") || e.is(ns::kTable, "covered-table-cell")) {
            inCell = true;
            covered = e.local == "covered-table-cell";
            colRepeat = repeats(a.get(ns::kTable, "number-columns-repeated"), kMaxWideColumns);
            formula = a.get(ns::kTable, "formula").has_value();
            const auto get = [&](std::string_view uri, std::string_view name, std::string& out) {
                out = std::string(a.get(uri, name).value_or(std::string_view()));
            };
            get(ns::kOffice, "value-type", valueType);
            get(ns::kCalcExt, "value-type", calcType);
            get(ns::kOffice, "value", value);
            get(ns::kOffice, "date-value", dateValue);
            get(ns::kOffice, "time-value", timeValue);
            const auto bv = a.get(ns::kOffice, "boolean-value");
            booleanValue = bv && (*bv == "true" || *bv == "1");
            const auto sv = a.get(ns::kOffice, "string-value");
            stringValue = sv ? std::optional<std::string>(std::string(*sv)) : std::nullopt;
            paragraphText.clear();
            paragraphs = 0;
        } else if (e.is(ns::kOffice, "annotation")) {
            // Counted wherever it stands, so that its end always finds its start.
            ++annotation;
        } else if (inCell && annotation == 0) {
            if (e.is(ns::kText, "p")) {
                if (paragraphs++ > 0) paragraphText.append("\n");
            } else if (e.is(ns::kText, "s")) {
                const auto c = a.get(ns::kText, "c");
                const std::int64_t n = c ? std::clamp<std::int64_t>(leadingNumber(*c), 1, 1000) : 1;
                limits->growing(paragraphText.size() + std::size_t(n));
                paragraphText.append(std::size_t(n), ' ');
            } else if (e.is(ns::kText, "tab")) {
                paragraphText.append("\t");
            } else if (e.is(ns::kText, "line-break")) {
                paragraphText.append("\n");
            }
        }
    }
    void end(const Name& e) override {
        if (e.is(ns::kTable, "table")) {
            --tableDepth;
        } else if (tableDepth != 1) {
            return;
        } else if (e.is(ns::kTable, "table-row")) {
            repeatRow();
            row = std::min<std::int64_t>(row + rowRepeat, kBeyond);
        } else if (e.is(ns::kTable, "table-cell") || e.is(ns::kTable, "covered-table-cell")) {
            inCell = false;
            addCell();
            col = std::min<std::int64_t>(col + colRepeat, kBeyond);
        } else if (e.is(ns::kOffice, "annotation")) {
            if (annotation == 0) throw Damaged{};
            --annotation;
        }
    }
    void text(std::string_view v) override {
        if (inCell && annotation == 0 && paragraphs > 0) {
            limits->growing(paragraphText.size() + v.size());
            paragraphText.append(v);
        }
    }

    // A row or column past every place a sheet has: where the counters stop, so that no count
    // of repeats, however large, makes them overflow.
    static constexpr std::int64_t kBeyond = std::int64_t(1) << 40;

    // A count of repeats: at least 1, and never more than one past the sheet's last row or
    // column (a value repeated that far lies beyond the sheet all the same).
    static std::int64_t repeats(std::optional<std::string_view> count, int most) {
        if (!count) return 1;
        return std::clamp<std::int64_t>(leadingNumber(*count), 1, std::int64_t(most) + 1);
    }

    // The sheet now read has a value beyond the limits: it is refused when it is asked for.
    void markTooLarge() {
        tooLarge->back() = true;
        cells() = {};
        rowStart = 0;
    }

    // The cell just read, as many times as it is repeated across.
    void addCell() {
        if (covered || skipping()) return;
        Cell c;
        c.formula = formula;
        if (formula && calcType == "error") {
            c.type = CellType::Error;
            c.code = errorCode(paragraphText);
        } else if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
            const std::optional<double> number = numberOf(value);
            if (!number) return;
            c.type = CellType::Number;
            c.number = *number;
        } else if (valueType == "date") {
            const std::optional<double> serial = isoSerial(dateValue, globals->date1904, false);
            if (!serial) return;
            c.type = CellType::Number;
            c.date = true;
            c.number = *serial;
        } else if (valueType == "time") {
            const std::optional<double> days = durationDays(timeValue);
            if (!days) return;
            c.type = CellType::Number;
            c.date = true;
            c.number = *days;
        } else if (valueType == "boolean") {
            c.type = CellType::Boolean;
            c.code = booleanValue ? 1 : 0;
        } else if (valueType == "string") {
            const std::string& s = stringValue ? *stringValue : paragraphText;
            if (s.empty()) return;  // an empty text shows as an empty cell
            c.type = CellType::Text;
            limits->add(*texts, s, c.text);
        } else {
            return;
        }
        try {
            Limits::place(row, col, 1, colRepeat);
        } catch (const TooLarge&) {
            return markTooLarge();
        }
        limits->count(std::uint64_t(colRepeat));
        for (std::int64_t k = col; k < col + colRepeat; ++k) {
            c.row = std::uint32_t(row);
            c.col = std::uint16_t(k);
            cells().push_back(c);
        }
    }

    // The row just read, as many times as it is repeated down, when it holds anything.
    void repeatRow() {
        if (skipping()) return;
        std::vector<Cell>& out = cells();
        const std::size_t end = out.size();
        if (rowRepeat <= 1 || end == rowStart) return;
        try {
            Limits::place(row, 0, rowRepeat);
        } catch (const TooLarge&) {
            return markTooLarge();
        }
        limits->count(std::uint64_t(rowRepeat - 1) * (end - rowStart));
        for (std::int64_t r = 1; r < rowRepeat; ++r)
            for (std::size_t i = rowStart; i < end; ++i) {
                Cell c = out[i];
                c.row = std::uint32_t(row + r);
                out.push_back(c);
            }
    }
};

class OdsReader : public BookReader {
  public:
    OdsReader(const QString& fileName, std::vector<Sheet> sheets, std::vector<bool> tooLarge)
        : fileName_(fileName), sheets_(std::move(sheets)), tooLarge_(std::move(tooLarge)) {}
    Result readSheet(std::size_t index, Sheet& sheet, TextTable&) override {
        if (index >= sheets_.size()) return corruptBook(fileName_);
        if (tooLarge_[index]) return sheetTooLarge(fileName_, sheets_[index].name);
        sheet.cells = std::move(sheets_[index].cells);
        inPositionOrder(sheet.cells);
        return Result::success();
    }

  private:
    QString fileName_;
    std::vector<Sheet> sheets_;
    std::vector<bool> tooLarge_;
};

// The text of a small part, such as "mimetype".
std::string smallPart(const Container& zip, const std::string& name) {
    GsfInput* part = zip.part(name);
    if (!part) return {};
    std::string out(std::size_t(std::clamp<gsf_off_t>(gsf_input_size(part), 0, 256)), '\0');
    const bool read = gsf_input_read(part, out.size(), reinterpret_cast<guint8*>(out.data()));
    g_object_unref(part);
    if (!read) throw Damaged{};
    return out;
}

}  // namespace

bool looksLikeZip(const QByteArray& bytes) {
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

Result makePackageReader(QByteArray bytes, const QString& fileName,
                         std::unique_ptr<BookReader>& reader, BookGlobals& globals,
                         TextTable& texts, ReadBudget& budget) {
    initGsf();
    xmlInitParser();
    const qsizetype fileSize = bytes.size();
    auto xlsx = std::make_unique<XlsxReader>(std::move(bytes), fileName, budget);
    Container& zip = xlsx->container();
    if (!zip.open(xlsx->bytes())) return corruptBook(fileName);
    const std::uint64_t unpacked = zip.declaredSize();
    if (unpacked > kMaxUnpackedBytes || unpacked / kMaxRatio > std::uint64_t(fileSize))
        return Result::failure(ErrorKind::Corrupt,
                               QStringLiteral("ブック「%1」は展開すると大きすぎるため読めません。")
                                   .arg(platform::shortened(fileName)));

    try {
        // An OpenDocument spreadsheet names its kind in the "mimetype" part; an Office Open XML
        // workbook is the office document of the package's relationships.
        if (zip.has("mimetype")) {
            if (smallPart(zip, "mimetype") != "application/vnd.oasis.opendocument.spreadsheet")
                return notAWorkbook(fileName);
            std::vector<Sheet> sheets;
            std::vector<bool> tooLarge;
            Limits limits;
            limits.budget = &budget;
            OdsCells cells;
            cells.texts = &texts;
            cells.limits = &limits;
            cells.globals = &globals;
            cells.sheets = &sheets;
            cells.tooLarge = &tooLarge;
            if (!readPart(zip, "content.xml", cells)) return corruptBook(fileName);
            if (sheets.empty()) throw Damaged{};
            reader = std::make_unique<OdsReader>(fileName, std::move(sheets), std::move(tooLarge));
            return Result::success();
        }
        std::string workbook = relationshipsOf(zip, "", xlsx->limits()).byType("/officeDocument");
        if (workbook.empty()) workbook = "xl/workbook.xml";
        if (!zip.has(workbook)) return notAWorkbook(fileName);
        xlsx->readGlobals(workbook, globals, texts);
    } catch (const TooLarge&) {
        return tooManySheets(fileName);
    } catch (const TooManyCells&) {
        return tooManyCells(fileName);
    } catch (const OverBudget&) {
        return tooMuchContent(fileName);
    } catch (const Late&) {
        return readTooLong();
    } catch (const Unsupported&) {
        return unreadablePackage(fileName);
    } catch (const PreRelease&) {
        return XlsxReader::preRelease(fileName);
    } catch (const Damaged&) {
        return corruptBook(fileName);
    } catch (const std::bad_alloc&) {
        return XlsxReader::tooBig(fileName);
    }
    if (globals.names.isEmpty())
        return Result::failure(
            ErrorKind::NotWorkbook,
            QStringLiteral(
                "ブック「%1」にはワークシートがありません（マクロだけのブックは読めません）。")
                .arg(platform::shortened(fileName)));
    reader = std::move(xlsx);
    return Result::success();
}

}  // namespace pellix::datasource
