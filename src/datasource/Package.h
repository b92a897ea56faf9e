#pragma once

// The package of the .xlsx and .ods readers (XlsxReader.cpp, OdsReader.cpp): the ZIP container
// read by libgsf, its limits, its parts read by libxml2's SAX2 parser as they are unpacked, the
// relationships between parts, and the values both formats write alike (numbers, error values,
// ISO 8601 dates, times and durations). The sizes the container's directory declares are checked
// before anything is unpacked, and each part's CRC-32 and encryption flag are read from that
// directory, which libgsf does not tell.

// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input.h>
#include <libxml/parser.h>

#include "datasource/BookReaders.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::datasource::package {

// What the parts of a container may unpack to, together: far beyond any sheet of 65,536 rows
// and 256 columns that a shop keeps, far below what would exhaust the memory.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxRatio = 1000;  // deflate cannot do better than about 1:1032
constexpr std::size_t kMaxParts = 100000;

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

inline std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

inline bool isMain(std::string_view uri) {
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

// What the parts of one workbook unpack to, together, however often they are read; and the
// deadline, looked at before each piece.
struct Unpacking {
    ReadBudget* budget = nullptr;
    std::uint64_t bytes = 0;
};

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

// The parts of a ZIP container by name. Names are matched without regard to letter case and
// with backslashes taken as slashes, as the spreadsheet programs find them.
class Container {
  public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container();

    // Opens the container; false when libgsf finds no ZIP directory in the bytes, which must
    // outlive it (libgsf reads them where they lie).
    bool open(const QByteArray& bytes);

    // The CRC-32 the directory holds for the part, when its entry was found.
    std::optional<std::uint32_t> crcOf(const std::string& name) const;

    // The sizes the directory declares for the parts, together.
    std::uint64_t declaredSize() const { return declared_; }
    bool has(const std::string& name) const { return parts_.count(normal(name)) != 0; }

    // The part of that name, opened for reading (the caller releases it); nullptr when there is
    // none.
    GsfInput* part(const std::string& name) const;

    // What the parts unpack to, and the deadline, for each part read.
    mutable Unpacking unpacking;

    static std::string normal(std::string name);

  private:
    static constexpr int kStored = 0, kDeflated = 8;  // ZIP's compression methods
    struct Where {
        GsfInfile* folder;
        int index;
    };
    // Folders nested deeper than any part of these formats is are not looked into.
    void collect(GsfInfile* folder, const std::string& path, int depth);

    // What the container library does not tell of each part: its flags and its CRC-32, from
    // the entries of the directory at the end of the container (the one the library read).
    // Names are taken as they are matched; a directory that cannot be followed gives nothing,
    // and the parts are read as the library reads them.
    struct Facts {
        std::uint16_t flags;
        std::uint32_t crc;
    };
    void readDirectory(const QByteArray& bytes);
    void releaseFolders();

    GsfInput* input_ = nullptr;
    GsfInfile* zip_ = nullptr;
    std::map<std::string, Facts> facts_;
    std::vector<GsfInfile*> folders_;  // kept open while the parts are looked up in them
    std::map<std::string, Where> parts_;
    std::uint64_t declared_ = 0;
};

// An opened package: its bytes, which libgsf reads where they lie, and its parts.
struct Package {
    QByteArray bytes;
    Container zip;
};

// Reads a part of the container with the handler; false when there is no such part.
bool readPart(const Container& zip, const std::string& name, SaxHandler& handler);

// The text of a small part, such as "mimetype".
std::string smallPart(const Container& zip, const std::string& name);

// The folder of a part ("xl/" of "xl/workbook.xml") and a relationship's target resolved
// against it: "..", "." and absolute targets as paths mean them.
std::string folderOf(const std::string& part);
std::string resolve(const std::string& folder, std::string target);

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

Relationships relationshipsOf(const Container& zip, const std::string& part, Limits& limits);

// The whole number at the start of a text, as atoll reads it (0 when there is none).
long long leadingNumber(std::string_view text);

// A number written in a value (in the C locale, whatever the user's); nothing when the text
// holds more.
std::optional<double> numberOf(std::string_view text);

// The error code of an error value's text ("#DIV/0!"); #N/A for any other.
std::uint8_t errorCode(std::string_view text);

// A duration (PT24H0M0.000S, P1DT2H) as days.
std::optional<double> durationDays(std::string_view text);

// An ISO 8601 date, date and time, time of day or duration as a serial number. excelDays counts
// days before 1900-03-01 as Excel does; without it they are counted from 1899-12-30 straight,
// as the program writing OpenDocument files from Excel workbooks writes them.
std::optional<double> isoSerial(std::string_view text, bool mode1904, bool excelDays = true);

// The refusal of a workbook: the text with the workbook's name (shortened) for its %1.
Result refused(ErrorKind kind, const QString& text, const QString& fileName);
// A workbook that would take more memory than there is.
Result tooBig(const QString& fileName);
// A workbook of a pre-release of the .xlsx format.
Result preRelease(const QString& fileName);

// What reading raised (TooLarge and the others above, or std::bad_alloc) as the workbook's
// refusal; `sheet`: the name of the sheet being read, none while the globals are read. Called
// in a catch block; any other exception goes on.
Result refusal(const QString& fileName, const QString* sheet);

// The readers of the two formats over an opened package; what they raise while reading the
// globals (TooLarge and the like) makePackageReader makes a refusal.
Result makeXlsxReader(std::unique_ptr<Package> package, const QString& fileName,
                      std::unique_ptr<BookReader>& reader, BookGlobals& globals, TextTable& texts,
                      ReadBudget& budget);
Result makeOdsReader(const Package& package, const QString& fileName,
                     std::unique_ptr<BookReader>& reader, BookGlobals& globals, TextTable& texts,
                     ReadBudget& budget);

}  // namespace pellix::datasource::package
