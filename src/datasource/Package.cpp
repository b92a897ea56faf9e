// The package of the .xlsx and .ods readers (Package.h): the ZIP container read by libgsf, its
// parts read by libxml2's SAX2 parser as they are unpacked, a piece at a time: names are matched
// by their namespace URI, not by their prefix; no DTD is loaded, no entity is declared or
// substituted, nothing is fetched, and the parser keeps its own limits.

// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include "datasource/Package.h"
#include "platform/MessageText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace pellix::datasource {

namespace package {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 16;  // bytes unpacked and parsed at a time
// Elements open at once. The parser keeps a name for each, and no part of these formats nests
// deeper than a few dozen.
constexpr int kMaxDepth = 256;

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

// A date and time of day as written, whatever zone it names (Z, +09:00): the zone says where it
// was written, not another time of the sheet. Without a zone it is read as UTC, so that no change
// of the local clock moves it. 24:00 is the start of the next day.
std::optional<QDateTime> dateTimeOf(const QString& text) {
    const QString time = text.section(u'T', 1, -1, QString::SectionCaseInsensitiveSeps);
    const bool zoned =
        time.endsWith(u'Z', Qt::CaseInsensitive) || time.contains(u'+') || time.contains(u'-');
    const QDateTime at = QDateTime::fromString(zoned ? text : text + u'Z', Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    return at;
}

// The seconds of a time of day, to the millisecond.
double secondsOf(const QTime& time) {
    return time.msecsSinceStartOfDay() / 1000.0;
}

}  // namespace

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

std::optional<double> isoSerial(std::string_view text, bool mode1904, bool excelDays) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && (text.front() == 'P' || text.front() == '-')) return durationDays(text);
    const QString written = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // A time of day alone: the seconds since the start of any day.
    if (text.find(':') != std::string_view::npos && text.find('-') == std::string_view::npos) {
        const QDate day(2000, 1, 1);
        const std::optional<QDateTime> at = dateTimeOf(day.toString(Qt::ISODate) + u'T' + written);
        if (!at) return std::nullopt;
        return double(day.daysTo(at->date())) + secondsOf(at->time()) / 86400.0;
    }
    QDate date;
    double seconds = 0;
    if (!written.contains(u'T', Qt::CaseInsensitive)) {
        // The date alone, whole: Qt's reading passes over what follows it.
        if (written.size() == 10) date = QDate::fromString(written, Qt::ISODate);
    } else if (const std::optional<QDateTime> at = dateTimeOf(written)) {
        date = at->date();
        seconds = secondsOf(at->time());
    }
    if (!date.isValid()) return std::nullopt;
    if (!excelDays && !mode1904)
        return double(QDate(1899, 12, 30).daysTo(date)) + seconds / 86400.0;
    return serialOf(date, seconds, mode1904);
}

std::uint8_t errorCode(std::string_view text) {
    static const std::pair<std::string_view, std::uint8_t> codes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    for (const auto& [name, code] : codes)
        if (text == name) return code;
    return 0x2A;
}

Container::~Container() {
    releaseFolders();
    if (zip_) g_object_unref(zip_);
    if (input_) g_object_unref(input_);
}

bool Container::open(const QByteArray& bytes) {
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

std::optional<std::uint32_t> Container::crcOf(const std::string& name) const {
    const auto found = facts_.find(normal(name));
    if (found == facts_.end()) return std::nullopt;
    return found->second.crc;
}

GsfInput* Container::part(const std::string& name) const {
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

std::string Container::normal(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

void Container::collect(GsfInfile* folder, const std::string& path, int depth) {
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

void Container::readDirectory(const QByteArray& bytes) {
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

void Container::releaseFolders() {
    for (GsfInfile* f : folders_) g_object_unref(f);
    folders_.clear();
}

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

std::string smallPart(const Container& zip, const std::string& name) {
    GsfInput* part = zip.part(name);
    if (!part) return {};
    std::string out(std::size_t(std::clamp<gsf_off_t>(gsf_input_size(part), 0, 256)), '\0');
    const bool read = gsf_input_read(part, out.size(), reinterpret_cast<guint8*>(out.data()));
    g_object_unref(part);
    if (!read) throw Damaged{};
    return out;
}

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

Relationships relationshipsOf(const Container& zip, const std::string& part, Limits& limits) {
    Relationships rels;
    rels.limits = &limits;
    rels.folder = folderOf(part);
    const std::size_t slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    readPart(zip, rels.folder + "_rels/" + name + ".rels", rels);
    return rels;
}

Result refusal(const QString& fileName, const QString* sheet) {
    try {
        throw;
    } catch (const TooLarge&) {
        return sheet ? sheetTooLarge(fileName, *sheet) : tooManySheets(fileName);
    } catch (const TooManyCells&) {
        return tooManyCells(fileName);
    } catch (const OverBudget&) {
        return tooMuchContent(fileName);
    } catch (const Late&) {
        return readTooLong();
    } catch (const Unsupported&) {
        return unreadablePackage(fileName);
    } catch (const PreRelease&) {
        return preRelease(fileName);
    } catch (const Damaged&) {
        return corruptBook(fileName);
    } catch (const std::bad_alloc&) {
        return tooBig(fileName);
    }
}

Result refused(ErrorKind kind, const QString& text, const QString& fileName) {
    return Result::failure(kind, text.arg(platform::shortened(fileName)));
}

Result preRelease(const QString& fileName) {
    return refused(ErrorKind::NotWorkbook,
                   QStringLiteral("ブック「%1」は正式版より前の Excel の形式のため読めません。"
                                  "Excel で保存し直してください。"),
                   fileName);
}

Result tooBig(const QString& fileName) {
    return refused(ErrorKind::Corrupt, QStringLiteral("ブック「%1」は大きすぎるため読めません。"),
                   fileName);
}

}  // namespace package

bool looksLikeZip(const QByteArray& bytes) {
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

Result makePackageReader(QByteArray bytes, const QString& fileName,
                         std::unique_ptr<BookReader>& reader, BookGlobals& globals,
                         TextTable& texts, ReadBudget& budget) {
    using namespace package;
    initGsf();
    xmlInitParser();
    const qsizetype fileSize = bytes.size();
    auto opened = std::make_unique<Package>();
    opened->bytes = std::move(bytes);
    Container& zip = opened->zip;
    zip.unpacking.budget = &budget;
    if (!zip.open(opened->bytes)) return corruptBook(fileName);
    const std::uint64_t unpacked = zip.declaredSize();
    if (unpacked > kMaxUnpackedBytes || unpacked / kMaxRatio > std::uint64_t(fileSize))
        return refused(ErrorKind::Corrupt,
                       QStringLiteral("ブック「%1」は展開すると大きすぎるため読めません。"),
                       fileName);

    try {
        // An OpenDocument spreadsheet names its kind in the "mimetype" part; an Office Open XML
        // workbook is the office document of the package's relationships.
        if (zip.has("mimetype")) {
            if (smallPart(zip, "mimetype") != "application/vnd.oasis.opendocument.spreadsheet")
                return notAWorkbook(fileName);
            return makeOdsReader(*opened, fileName, reader, globals, texts, budget);
        }
        return makeXlsxReader(std::move(opened), fileName, reader, globals, texts, budget);
    } catch (...) {
        return refusal(fileName, nullptr);
    }
}

}  // namespace pellix::datasource
