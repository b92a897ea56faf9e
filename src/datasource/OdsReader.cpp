// OpenDocument (.ods) spreadsheets: every sheet is in the content part, which is read when the
// reader is made. Formula cells keep the result their writer stored; nothing is calculated.

// glib's headers come before Qt's: Qt's keyword macros clash with names in glib's headers.
#include "datasource/Package.h"

#include <algorithm>

namespace pellix::datasource::package {

namespace {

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

}  // namespace

Result makeOdsReader(const Package& package, const QString& fileName,
                     std::unique_ptr<BookReader>& reader, BookGlobals& globals, TextTable& texts,
                     ReadBudget& budget) {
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
    if (!readPart(package.zip, "content.xml", cells)) return corruptBook(fileName);
    if (sheets.empty()) throw Damaged{};
    reader = std::make_unique<OdsReader>(fileName, std::move(sheets), std::move(tooLarge));
    return Result::success();
}

}  // namespace pellix::datasource::package
