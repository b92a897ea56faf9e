// Office Open XML (.xlsx) spreadsheets, read as their workbook part and relationships say: the
// workbook, shared strings and styles when the reader is made, each worksheet part when its sheet
// is asked for. Formula cells keep the result their writer stored; nothing is calculated.

// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include "datasource/Package.h"

#include <QHash>
#include <algorithm>
#include <charconv>

namespace pellix::datasource::package {

namespace {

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
    XlsxReader(std::unique_ptr<Package> package, const QString& fileName, ReadBudget& budget)
        : package_(std::move(package)), zip_(package_->zip), fileName_(fileName) {
        limits_.budget = &budget;
    }

    // Sheets whose entries name one part share its cells: the part is unpacked and read once.
    std::size_t sameCellsAs(std::size_t index) const override {
        if (index >= parts_.size()) return index;
        return std::size_t(std::find(parts_.begin(), parts_.end(), parts_[index]) - parts_.begin());
    }

    const Container& container() const { return zip_; }
    Limits& limits() { return limits_; }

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
        } catch (...) {
            // A sheet that could not be read keeps none of its cells.
            sheet.cells = {};
            return refusal(fileName_, &sheet.name);
        }
        inPositionOrder(sheet.cells);
        sheet.cells.shrink_to_fit();
        return Result::success();
    }

  private:
    std::unique_ptr<Package> package_;
    const Container& zip_;
    QString fileName_;
    Limits limits_;
    std::vector<std::string> parts_;  // the worksheet part of each sheet
    std::vector<bool> xfIsDate_;
    std::size_t sharedCount_ = 0;
    bool mode1904_ = false, dateCompatible_ = true;
};

}  // namespace

Result makeXlsxReader(std::unique_ptr<Package> package, const QString& fileName,
                      std::unique_ptr<BookReader>& reader, BookGlobals& globals, TextTable& texts,
                      ReadBudget& budget) {
    auto xlsx = std::make_unique<XlsxReader>(std::move(package), fileName, budget);
    std::string workbook =
        relationshipsOf(xlsx->container(), "", xlsx->limits()).byType("/officeDocument");
    if (workbook.empty()) workbook = "xl/workbook.xml";
    if (!xlsx->container().has(workbook)) return notAWorkbook(fileName);
    xlsx->readGlobals(workbook, globals, texts);
    if (globals.names.isEmpty())
        return refused(
            ErrorKind::NotWorkbook,
            QStringLiteral(
                "ブック「%1」にはワークシートがありません（マクロだけのブックは読めません）。"),
            fileName);
    reader = std::move(xlsx);
    return Result::success();
}

}  // namespace pellix::datasource::package
