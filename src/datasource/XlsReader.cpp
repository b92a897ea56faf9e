// Excel 97-2003 workbooks: the workbook stream of the compound file (through libgsf) is read
// record by record. The globals (sheet names and offsets, shared strings, number formats, date
// system) are read when the reader is made, a worksheet's cell records when it is asked for.
// Formula cells give the result Excel stored with them.
// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "datasource/BookReaders.h"
#include "platform/MessageText.h"

#include <QHash>
#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace pellix::datasource {

namespace {

// Record identifiers of the BIFF8 records the reader looks at.
enum : std::uint16_t {
    kFormula = 0x0006,
    kFormulaOld = 0x0406,  // the identifier of BIFF3 and BIFF4, which some writers still use
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kDimensions = 0x0200,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
    kBof2 = 0x0009,
    kBof3 = 0x0209,
    kBof4 = 0x0409,
};

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kWorksheetSubstream = 0x0010;

const unsigned char kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
double f64(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// RK: a compressed number (30-bit integer or the high 30 bits of a double, optionally / 100).
double rkValue(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        d = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    if (rk & 1) d /= 100.0;
    return d;
}

struct Record {
    std::uint16_t id = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t len = 0;
    std::size_t next = 0;  // offset of the following record
};

// The record at pos; false when its header or body runs past the end of the stream.
bool recordAt(const std::vector<std::uint8_t>& s, std::size_t pos, Record& r) {
    if (pos > s.size() || s.size() - pos < 4) return false;
    r.id = u16(&s[pos]);
    r.len = u16(&s[pos + 2]);
    if (s.size() - pos - 4 < r.len) return false;
    r.data = s.data() + pos + 4;
    r.next = pos + 4 + r.len;
    return true;
}

// A record body followed by the bodies of its CONTINUE records, read as one sequence. Texts
// follow their own rule: where a CONTINUE begins in the middle of a text's characters, its
// first byte is a fresh flag byte telling whether the rest is stored 8 or 16 bits a character.
class Pieces {
  public:
    void add(const std::uint8_t* data, std::uint32_t len) { segs_.push_back({data, len}); }

    // Collects the record at r and the CONTINUE records after it; answers the offset after them.
    std::size_t collect(const std::vector<std::uint8_t>& s, const Record& r, std::uint32_t from) {
        segs_.clear();
        seg_ = 0;
        off_ = 0;
        add(r.data + from, r.len - from);
        std::size_t pos = r.next;
        Record c;
        while (recordAt(s, pos, c) && c.id == kContinue) {
            add(c.data, c.len);
            pos = c.next;
        }
        return pos;
    }

    bool bytes(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            if (!ensure()) return false;
            const std::size_t k = std::min<std::size_t>(n, segs_[seg_].len - off_);
            std::memcpy(out, segs_[seg_].data + off_, k);
            out += k;
            n -= k;
            off_ += std::uint32_t(k);
        }
        return true;
    }
    bool u8(std::uint8_t& v) { return bytes(&v, 1); }
    bool u16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!bytes(b, 2)) return false;
        v = datasource::u16(b);
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!bytes(b, 4)) return false;
        v = datasource::u32(b);
        return true;
    }
    bool skip(std::uint64_t n) {
        while (n > 0) {
            if (!ensure()) return false;
            const std::uint64_t k = std::min<std::uint64_t>(n, segs_[seg_].len - off_);
            n -= k;
            off_ += std::uint32_t(k);
        }
        return true;
    }

    // Reads cch characters, stored 16 bits each when high is set, else 8 bits each.
    bool chars(std::uint32_t cch, bool high, std::u16string& out) {
        out.clear();
        out.reserve(cch);
        while (cch > 0) {
            if (off_ >= segs_[seg_].len) {
                if (seg_ + 1 >= segs_.size()) return false;
                ++seg_;
                off_ = 0;
                std::uint8_t flag = 0;
                if (!u8(flag)) return false;
                high = flag & 1;
                continue;
            }
            const std::uint32_t avail = segs_[seg_].len - off_;
            const std::uint8_t* p = segs_[seg_].data + off_;
            if (high) {
                const std::uint32_t n = std::min(cch, avail / 2);
                if (n == 0) return false;  // half a character at the end of a piece
                const std::size_t at = out.size();
                out.resize(at + n);
                for (std::uint32_t i = 0; i < n; ++i)
                    out[at + i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
                cch -= n;
                off_ += 2 * n;
            } else {
                const std::uint32_t n = std::min(cch, avail);
                const std::size_t at = out.size();
                out.resize(at + n);
                for (std::uint32_t i = 0; i < n; ++i) out[at + i] = char16_t(p[i]);
                cch -= n;
                off_ += n;
            }
        }
        return true;
    }

    // An XLUnicodeString: 16-bit character count, flags, characters (rich text and phonetic
    // runs, where flagged, are read past).
    bool unicodeString(std::u16string& out) {
        std::uint16_t cch = 0;
        std::uint8_t flags = 0;
        if (!u16(cch) || !u8(flags)) return false;
        return richBody(cch, flags, out);
    }

    bool richBody(std::uint16_t cch, std::uint8_t flags, std::u16string& out) {
        std::uint16_t runs = 0;
        std::uint32_t ext = 0;
        if ((flags & 0x08) && !u16(runs)) return false;
        if ((flags & 0x04) && !u32(ext)) return false;
        if (!chars(cch, flags & 1, out)) return false;
        return skip(std::uint64_t(runs) * 4) && skip(ext);
    }

  private:
    // Moves to the next piece when the current one is used up; false at the very end.
    bool ensure() {
        while (off_ >= segs_[seg_].len) {
            if (seg_ + 1 >= segs_.size()) return false;
            ++seg_;
            off_ = 0;
        }
        return true;
    }
    struct Seg {
        const std::uint8_t* data;
        std::uint32_t len;
    };
    std::vector<Seg> segs_;
    std::size_t seg_ = 0;
    std::uint32_t off_ = 0;
};

QByteArray utf8(const std::u16string& s) {
    return QStringView(s.data(), qsizetype(s.size())).toUtf8();
}

}  // namespace

// Whether a number format shows dates or times: it has date or time codes outside quoted
// literals, escapes and bracketed options (except the elapsed-time codes [h] [m] [s]).
bool formatShowsDate(QStringView f) {
    const QString s = f.toString().toLower();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char(';')) break;  // only the section for positive numbers
        if (QStringView(s).mid(i).startsWith(QLatin1String("general"))) {
            i += 6;
            continue;
        }
        switch (c.unicode()) {
            case '"': {
                const qsizetype e = s.indexOf(QLatin1Char('"'), i + 1);
                if (e < 0) return false;
                i = e;
                break;
            }
            case '\\':
            case '_':
            case '*':
                ++i;
                break;
            case '[': {
                const qsizetype e = s.indexOf(QLatin1Char(']'), i + 1);
                if (e < 0) return false;
                const QString in = s.mid(i + 1, e - i - 1);
                if (!in.isEmpty() &&
                    (in[0] == QLatin1Char('h') || in[0] == QLatin1Char('m') ||
                     in[0] == QLatin1Char('s')) &&
                    in.count(in[0]) == in.size())
                    return true;
                i = e;
                break;
            }
            case 'e':
                if (i + 1 < s.size() &&
                    (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')))
                    break;  // scientific notation
                return true;
            case 'd':
            case 'm':
            case 'y':
            case 'h':
            case 's':
            case 'g':
                return true;
            default:
                break;
        }
    }
    return false;
}

// Formats built into Excel that show dates or times, including those of Japanese Excel.
bool builtInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

namespace {

// The cell records of one worksheet read into its cells: read() dispatches a record to the
// function of its kind. Each answers false for a damaged record.
class SheetReader {
  public:
    SheetReader(const std::vector<std::uint8_t>& stream, TextTable& texts, std::size_t sharedCount,
                const std::vector<bool>& xfIsDate, std::vector<Cell>& cells, ReadBudget& budget)
        : stream_(stream),
          texts_(texts),
          sharedCount_(sharedCount),
          xfIsDate_(xfIsDate),
          cells_(cells),
          budget_(budget) {}

    // Whether the last record refused was refused for the workbook's budget, not as damaged.
    bool overBudget() const { return overBudget_; }

    // Reads the record r of the sheet's own level; next is the offset after it, moved past the
    // CONTINUE records that the record takes with it.
    bool read(const Record& r, std::size_t& next) {
        switch (r.id) {
            case kFormula:
            case kFormulaOld:
            case kNumber:
            case kRk:
            case kMulRk:
            case kLabelSst:
            case kLabel:
            case kRString:
            case kBoolErr:
                // A STRING record belongs only to the formula right before it.
                pendingString_ = false;
                break;
            default:
                break;
        }
        switch (r.id) {
            case kNumber:
                return number(r);
            case kRk:
                return rk(r);
            case kMulRk:
                return mulRk(r);
            case kLabelSst:
                return labelSst(r);
            case kLabel:
            case kRString:
                return label(r, next);
            case kBoolErr:
                return boolErr(r);
            case kFormula:
            case kFormulaOld:
                return formula(r);
            case kString:
                return string(r, next);
            default:
                return true;
        }
    }

  private:
    bool isDate(std::uint16_t xf) const { return xf < xfIsDate_.size() && xfIsDate_[xf]; }

    // Keeps a cell, counted against the budget.
    bool push(const Cell& c) {
        if (!budget_.takeCells(1)) {
            overBudget_ = true;
            return false;
        }
        cells_.push_back(c);
        return true;
    }

    // Row and column of a cell record; false for a column beyond the last.
    static bool place(Cell& c, const std::uint8_t* d) {
        c.row = u16(d);
        c.col = u16(d + 2);
        return c.col < kMaxColumns;
    }

    bool addNumber(const std::uint8_t* d, double v, std::uint16_t xf, bool formula) {
        Cell c;
        if (!place(c, d)) return false;
        c.type = CellType::Number;
        c.number = v;
        c.date = isDate(xf);
        c.formula = formula;
        return push(c);
    }

    bool addText(Cell c, const QByteArray& text) {
        if (text.isEmpty()) return true;  // an empty text shows as an empty cell
        c.type = CellType::Text;
        if (!budget_.takeText(std::uint64_t(text.size()))) {
            overBudget_ = true;
            return false;
        }
        if (!texts_.add(text, c.text)) return false;
        return push(c);
    }

    bool number(const Record& r) {
        if (r.len < 14) return true;
        return addNumber(r.data, f64(r.data + 6), u16(r.data + 4), false);
    }

    bool rk(const Record& r) {
        if (r.len < 10) return true;
        return addNumber(r.data, rkValue(u32(r.data + 6)), u16(r.data + 4), false);
    }

    // Several RK numbers side by side in one row.
    bool mulRk(const Record& r) {
        if (r.len < 6) return true;
        const std::uint32_t count = (r.len - 6) / 6;
        const std::uint16_t row = u16(r.data);
        const std::uint32_t first = u16(r.data + 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = r.data + 4 + 6 * i;
            const std::uint32_t col = first + i;
            if (col >= kMaxColumns) return false;
            Cell c;
            c.row = row;
            c.col = std::uint16_t(col);
            c.type = CellType::Number;
            c.number = rkValue(u32(e + 2));
            c.date = isDate(u16(e));
            if (!push(c)) return false;
        }
        return true;
    }

    // A text of the shared string table.
    bool labelSst(const Record& r) {
        if (r.len < 10) return true;
        const std::uint32_t isst = u32(r.data + 6);
        if (isst >= sharedCount_) return false;
        if (texts_.spans[isst].second == 0) return true;
        Cell c;
        if (!place(c, r.data)) return false;
        c.type = CellType::Text;
        c.text = isst;
        return push(c);
    }

    // A text stored in the cell record itself (LABEL, or RSTRING with its formatting runs).
    bool label(const Record& r, std::size_t& next) {
        if (r.len < 6) return true;
        next = pieces_.collect(stream_, r, 6);
        if (!pieces_.unicodeString(chars_)) return false;
        Cell c;
        if (!place(c, r.data)) return false;
        return addText(c, utf8(chars_));
    }

    bool boolErr(const Record& r) {
        if (r.len < 8) return true;
        Cell c;
        if (!place(c, r.data)) return false;
        c.type = r.data[7] ? CellType::Error : CellType::Boolean;
        c.code = c.type == CellType::Boolean ? (r.data[6] ? 1 : 0) : r.data[6];
        return push(c);
    }

    // The stored result of a formula: a number, or a marker for a text (which follows in a
    // STRING record), a Boolean, an error or an empty text.
    bool formula(const Record& r) {
        if (r.len < (r.id == kFormula ? 20u : 16u)) return true;
        const std::uint8_t* v = r.data + 6;
        if (v[6] != 0xFF || v[7] != 0xFF) return addNumber(r.data, f64(v), u16(r.data + 4), true);
        Cell c;
        if (!place(c, r.data)) return false;
        c.formula = true;
        switch (v[0]) {
            case 0:
                pending_ = c;
                pendingString_ = true;
                break;
            case 1:
                c.type = CellType::Boolean;
                c.code = v[2] ? 1 : 0;
                return push(c);
            case 2:
                c.type = CellType::Error;
                c.code = v[2];
                return push(c);
            default:  // an empty text
                break;
        }
        return true;
    }

    // The text result of the formula before it.
    bool string(const Record& r, std::size_t& next) {
        if (!pendingString_) return true;
        pendingString_ = false;
        next = pieces_.collect(stream_, r, 0);
        if (!pieces_.unicodeString(chars_)) return false;
        return addText(pending_, utf8(chars_));
    }

    const std::vector<std::uint8_t>& stream_;
    TextTable& texts_;
    std::size_t sharedCount_;
    const std::vector<bool>& xfIsDate_;
    std::vector<Cell>& cells_;
    ReadBudget& budget_;
    bool overBudget_ = false;
    Pieces pieces_;
    std::u16string chars_;
    bool pendingString_ = false;
    Cell pending_;
};

}  // namespace

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file is reported as such; the container library's own complaints about it
        // would only clutter standard error.
        const auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        // Some of them carry no log domain; nothing else in the program logs through glib.
        for (const char* domain : {"libgsf", "libgsf:msole", static_cast<const char*>(nullptr)})
            g_log_set_handler(
                domain,
                GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_CRITICAL |
                               G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                quiet, nullptr);
    });
}

namespace {

// Releases a GObject on scope exit.
template <class T>
struct GRef {
    T* p = nullptr;
    GRef() = default;
    explicit GRef(T* object) : p(object) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef& operator=(GRef&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~GRef() {
        if (p) g_object_unref(p);
    }
};

// A file descriptor closed on scope exit.

Result oldFormat(const QString& fileName) {
    return Result::failure(ErrorKind::OldFormat,
                           QStringLiteral("「%1」は Excel 95 以前の形式のブックです。Excel 97-2003 "
                                          "形式で保存し直してください。")
                               .arg(platform::shortened(fileName)));
}

// Whether a stream starts with the BOF record of Excel 95 or older.
bool isOldBof(const std::uint8_t* p, std::size_t n) {
    if (n < 6) return false;
    const std::uint16_t id = u16(p);
    if (id == kBof2 || id == kBof3 || id == kBof4) return true;
    return id == kBof && u16(p + 4) < kBiff8;
}

// Room for the cells of the area the sheet says it uses, so that the cells are not moved as
// they come. The area is only believed as far as the sheet's bytes can hold cells (a cell
// record takes at least 6 bytes).
void reserveCells(const Record& dimensions, std::size_t bytesLeft, std::vector<Cell>& cells) {
    const std::uint32_t firstRow = u32(dimensions.data), endRow = u32(dimensions.data + 4);
    const std::uint16_t firstCol = u16(dimensions.data + 8), endCol = u16(dimensions.data + 10);
    if (endRow <= firstRow || endCol <= firstCol) return;
    const std::uint64_t area = std::uint64_t(endRow - firstRow) * std::uint64_t(endCol - firstCol);
    cells.reserve(std::size_t(std::min<std::uint64_t>(area, bytesLeft / 6)));
}

class XlsReader : public BookReader {
  public:
    XlsReader(std::vector<std::uint8_t> stream, const QString& fileName, ReadBudget& budget)
        : stream_(std::move(stream)), fileName_(fileName), budget_(budget) {}

    Result readGlobals(BookGlobals& globals, TextTable& texts);
    Result readSheet(std::size_t index, Sheet& sheet, TextTable& texts) override;
    std::size_t sameCellsAs(std::size_t index) const override {
        if (index >= offsets_.size()) return index;
        return std::size_t(std::find(offsets_.begin(), offsets_.end(), offsets_[index]) -
                           offsets_.begin());
    }

  private:
    std::vector<std::uint8_t> stream_;
    QString fileName_;
    ReadBudget& budget_;
    std::vector<std::uint32_t> offsets_;  // where each worksheet's records start
    std::size_t sharedCount_ = 0;
    std::vector<bool> xfIsDate_;
};

Result XlsReader::readGlobals(BookGlobals& globals, TextTable& texts) {
    Record r;
    if (!recordAt(stream_, 0, r) || r.id != kBof || r.len < 4) return corruptBook(fileName_);
    if (u16(r.data) < kBiff8) return corruptBook(fileName_);

    QHash<int, QString> formats;
    std::vector<int> xfFormat;
    Pieces pieces;
    std::u16string chars;
    std::size_t pos = r.next;
    bool ended = false;
    std::uint32_t records = 0;
    while (!ended && recordAt(stream_, pos, r)) {
        if (records++ % 4096 == 0 && budget_.expired()) return readTooLong();
        std::size_t next = r.next;
        switch (r.id) {
            case kFilePass:
                return protectedBook(fileName_);
            case kDateMode:
                if (r.len >= 2) globals.date1904 = u16(r.data) == 1;
                break;
            case kXf:
                if (r.len >= 4) xfFormat.push_back(u16(r.data + 2));
                break;
            case kFormat:
                if (r.len >= 2) {
                    next = pieces.collect(stream_, r, 2);
                    if (pieces.unicodeString(chars)) {
                        if (!budget_.takeMemory(2 * std::uint64_t(chars.size())))
                            return tooMuchContent(fileName_);
                        formats.insert(u16(r.data),
                                       QString::fromUtf16(chars.data(), qsizetype(chars.size())));
                    }
                }
                break;
            case kBoundSheet:
                if (r.len >= 8) {
                    const std::uint32_t offset = u32(r.data);
                    const std::uint8_t type = r.data[5];
                    const std::uint8_t cch = r.data[6];
                    const bool high = r.data[7] & 1;
                    if (std::uint32_t(8) + std::uint32_t(cch) * (high ? 2 : 1) > r.len)
                        return corruptBook(fileName_);
                    QString name;
                    for (int i = 0; i < cch; ++i)
                        name.append(high ? QChar(u16(r.data + 8 + 2 * i)) : QChar(r.data[8 + i]));
                    if (type == 0) {
                        if (offsets_.size() >= kMaxSheets) return tooManySheets(fileName_);
                        if (!budget_.takeMemory(2 * std::uint64_t(cch) + 64))
                            return tooMuchContent(fileName_);
                        offsets_.push_back(offset);
                        globals.names << name;
                    }
                }
                break;
            case kSst: {
                if (r.len < 8) return corruptBook(fileName_);
                next = pieces.collect(stream_, r, 0);
                std::uint32_t total = 0, unique = 0;
                pieces.u32(total);
                pieces.u32(unique);
                // Each string takes at least three bytes, so the count cannot outgrow the stream.
                texts.spans.reserve(
                    std::min<std::size_t>(texts.spans.size() + unique, stream_.size() / 3));
                std::uint32_t index = 0;
                for (std::uint32_t i = 0; i < unique; ++i) {
                    if (!pieces.unicodeString(chars)) break;
                    const QByteArray text = utf8(chars);
                    if (!budget_.takeText(std::uint64_t(text.size())))
                        return tooMuchContent(fileName_);
                    if (i % 65536 == 65535 && budget_.expired()) return readTooLong();
                    if (!texts.add(text, index)) return corruptBook(fileName_);
                }
                break;
            }
            case kEof:
                ended = true;
                break;
            default:
                break;
        }
        pos = next;
    }
    if (!ended) return corruptBook(fileName_);
    sharedCount_ = texts.spans.size();

    // Each format is looked at once, however many XF records name it.
    QHash<int, bool> dateFormats;
    for (auto f = formats.constBegin(); f != formats.constEnd(); ++f)
        dateFormats.insert(f.key(), formatShowsDate(f.value()));
    xfIsDate_.resize(xfFormat.size());
    for (std::size_t i = 0; i < xfFormat.size(); ++i)
        xfIsDate_[i] = dateFormats.value(xfFormat[i], builtInDateFormat(xfFormat[i]));
    return Result::success();
}

Result XlsReader::readSheet(std::size_t index, Sheet& sheet, TextTable& texts) {
    if (index >= offsets_.size()) return corruptBook(fileName_);
    Record r;
    std::size_t pos = offsets_[index];
    if (!recordAt(stream_, pos, r) || r.id != kBof || r.len < 4 || u16(r.data) < kBiff8 ||
        u16(r.data + 2) != kWorksheetSubstream)
        return corruptBook(fileName_);
    pos = r.next;

    SheetReader reader(stream_, texts, sharedCount_, xfIsDate_, sheet.cells, budget_);
    int depth = 1;  // charts embedded in the sheet nest their own BOF ... EOF
    std::uint32_t records = 0;
    while (depth > 0 && recordAt(stream_, pos, r)) {
        if (records++ % 4096 == 0 && budget_.expired()) return readTooLong();
        std::size_t next = r.next;
        if (r.id == kBof)
            ++depth;
        else if (r.id == kEof)
            --depth;
        else if (depth == 1 && r.id == kDimensions && r.len >= 12 && sheet.cells.empty())
            reserveCells(r, stream_.size() - pos, sheet.cells);
        else if (depth == 1 && !reader.read(r, next))
            return reader.overBudget() ? tooManyCells(fileName_) : corruptBook(fileName_);
        pos = next;
    }
    if (depth > 0) return corruptBook(fileName_);  // the sheet's end is missing: a truncated stream
    inPositionOrder(sheet.cells);
    return Result::success();
}

}  // namespace

namespace {

// What the compound file's directory may hold: far more entries than any workbook has (a
// workbook, its properties, its macros and embedded objects come to a few hundred at most),
// and storages nested no deeper than that. Past them a file is refused as damaged before the
// container library builds its tree of the directory, which it does by recursion, entry by entry.
constexpr std::uint32_t kMaxDirectoryEntries = 8192;
constexpr int kMaxStorageDepth = 64;

// Whether the compound file's header and directory are whole and within those bounds: the
// directory's sectors and the entries its tree names lie in the file, each entry is named once
// in the tree (no loops: the root is not its own child), names have a length a name can have,
// and streams are no larger than the file. Read from the header, the sector table and the
// directory's own sectors, the way the container library finds them.
bool sensibleDirectory(const std::uint8_t* p, std::size_t size) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kNone = 0xFFFFFFFFu;
    if (size < 512) return false;
    const std::uint16_t major = u16(p + 0x1A), shift = u16(p + 0x1E);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
    const std::size_t sectorSize = std::size_t(1) << shift;
    if (size / sectorSize < 2) return false;            // a header and no sector
    const std::size_t sectors = size / sectorSize - 1;  // whole sectors after the header
    const std::size_t perSector = sectorSize / 4;
    const auto sectorAt = [&](std::uint32_t id) -> const std::uint8_t* {
        if (id >= sectors) return nullptr;
        return p + (std::size_t(id) + 1) * sectorSize;
    };

    // The sectors of the sector table: 109 in the header, the rest in the chain of extra ones.
    std::vector<std::uint32_t> fat;
    const std::uint32_t fatSectors = u32(p + 0x2C);
    if (fatSectors > sectors) return false;
    for (std::uint32_t i = 0; i < 109 && fat.size() < fatSectors; ++i)
        fat.push_back(u32(p + 0x4C + 4 * i));
    std::uint32_t extra = u32(p + 0x44);
    for (std::size_t hops = 0; fat.size() < fatSectors; ++hops) {
        const std::uint8_t* s = sectorAt(extra);
        if (!s || hops > sectors) return false;
        for (std::size_t i = 0; i + 1 < perSector && fat.size() < fatSectors; ++i)
            fat.push_back(u32(s + 4 * i));
        extra = u32(s + 4 * (perSector - 1));
    }
    const auto next = [&](std::uint32_t id) -> std::uint32_t {
        const std::size_t at = id / perSector;
        if (at >= fat.size()) return kFree;
        const std::uint8_t* s = sectorAt(fat[at]);
        return s ? u32(s + 4 * (id % perSector)) : kFree;
    };

    // The directory's sectors, in their chain, each once.
    std::vector<const std::uint8_t*> directory;
    std::vector<bool> seen(sectors, false);
    const std::size_t entriesPerSector = sectorSize / 128;
    for (std::uint32_t id = u32(p + 0x30); id != kEnd; id = next(id)) {
        const std::uint8_t* s = sectorAt(id);
        if (!s || seen[id]) return false;
        seen[id] = true;
        directory.push_back(s);
        if (directory.size() * entriesPerSector > kMaxDirectoryEntries) return false;
    }
    const std::uint32_t count = std::uint32_t(directory.size() * entriesPerSector);
    if (count == 0) return false;
    const auto entry = [&](std::uint32_t i) {
        return directory[i / entriesPerSector] + 128 * (i % entriesPerSector);
    };

    // The tree from the root, without recursion: each entry once, each name sensible.
    struct Visit {
        std::uint32_t id;
        int depth;  // storages above it
    };
    std::vector<bool> named(count, false);
    std::vector<Visit> todo{{0, 0}};
    if (entry(0)[0x42] != 5) return false;  // the root storage comes first
    while (!todo.empty()) {
        const Visit v = todo.back();
        todo.pop_back();
        if (v.id >= count || named[v.id]) return false;
        named[v.id] = true;
        const std::uint8_t* e = entry(v.id);
        const std::uint8_t type = e[0x42];
        const std::uint16_t nameBytes = u16(e + 0x40);
        if (type != 1 && type != 2 && type != 5) return false;
        if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return false;
        // The size's high half means nothing in a version 3 file.
        const std::uint64_t bytes =
            major == 3 ? u32(e + 0x78)
                       : std::uint64_t(u32(e + 0x78)) | std::uint64_t(u32(e + 0x7C)) << 32;
        if (bytes > size) return false;
        // The mini stream starts inside the file (its last sector may be cut short).
        if (type == 5 && bytes > 0 && (std::uint64_t(u32(e + 0x74)) + 1) * sectorSize >= size)
            return false;
        for (const int at : {0x44, 0x48})
            if (const std::uint32_t sibling = u32(e + at); sibling != kNone)
                todo.push_back({sibling, v.depth});
        if (const std::uint32_t child = u32(e + 0x4C); child != kNone && type != 2) {
            if (v.depth + 1 > kMaxStorageDepth) return false;
            todo.push_back({child, v.depth + 1});
        }
    }
    return true;
}

}  // namespace

bool looksLikeCompoundFile(const QByteArray& bytes) {
    return bytes.size() >= qsizetype(sizeof kOleSignature) &&
           std::memcmp(bytes.constData(), kOleSignature, sizeof kOleSignature) == 0;
}

Result makeXlsReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts, ReadBudget& budget) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    // A bare BIFF stream is how Excel 2 to 4 stored worksheets.
    if (!looksLikeCompoundFile(bytes))
        return isOldBof(raw, size) ? oldFormat(fileName) : notAWorkbook(fileName);

    if (!sensibleDirectory(raw, size)) return corruptBook(fileName);
    initGsf();
    GRef<GsfInput> input{gsf_input_memory_new(raw, gsf_off_t(size), FALSE)};
    if (!input.p) return corruptBook(fileName);
    GError* err = nullptr;
    GRef<GsfInfile> ole{gsf_infile_msole_new(input.p, &err)};
    if (err) g_error_free(err);
    if (!ole.p) return corruptBook(fileName);

    // Stream names are not case-sensitive in a compound file. Excel 95 named its stream "Book";
    // some writers of Excel 97-2003 workbooks do too, so the stream's first record tells.
    GRef<GsfInput> book, oldBook;
    bool encrypted = false;
    const int n = gsf_infile_num_children(ole.p);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(ole.p, i);
        if (!name) continue;
        const QString s = QString::fromUtf8(name);
        if (s.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0 && !book.p)
            book.p = gsf_infile_child_by_index(ole.p, i);
        else if (s.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0 && !oldBook.p)
            oldBook.p = gsf_infile_child_by_index(ole.p, i);
        else if (s == QLatin1String("EncryptedPackage") || s == QLatin1String("EncryptionInfo"))
            encrypted = true;
    }
    GsfInput* stream = book.p ? book.p : oldBook.p;
    if (!stream) return encrypted ? protectedBook(fileName) : notAWorkbook(fileName);

    const gsf_off_t streamSize = gsf_input_size(stream);
    // A stream cannot hold more than the file it is in.
    if (streamSize < 0 || std::uint64_t(streamSize) > size) return corruptBook(fileName);
    std::vector<std::uint8_t> records(std::size_t(streamSize), 0);
    std::size_t done = 0;
    while (done < records.size()) {
        const std::size_t chunk = std::min<std::size_t>(records.size() - done, 1 << 16);
        if (!gsf_input_read(stream, chunk, records.data() + done)) return corruptBook(fileName);
        done += chunk;
    }
    if (isOldBof(records.data(), records.size())) return oldFormat(fileName);
    if (!book.p) {
        Record first;
        if (!recordAt(records, 0, first) || first.id != kBof) return oldFormat(fileName);
    }
    // The file's bytes go before the globals are read, so that they and the stream are never in
    // memory together with the cells.
    book = {};
    oldBook = {};
    ole = {};
    input = {};
    bytes = QByteArray();
    auto xls = std::make_unique<XlsReader>(std::move(records), fileName, budget);
    if (Result r = xls->readGlobals(globals, texts); !r) return r;
    reader = std::move(xls);
    return Result::success();
}

}  // namespace pellix::datasource
