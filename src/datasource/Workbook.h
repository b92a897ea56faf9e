#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pellix::datasource {

class BookReader;
class ReadBudget;

enum class CellType : std::uint8_t { Empty, Number, Text, Boolean, Error };

// One cell with a value, as the workbook stores it. A formula cell carries its stored result.
struct Cell {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    CellType type = CellType::Empty;
    bool date = false;      // a number shown with a date or time format
    bool formula = false;   // the stored result of a formula
    std::uint8_t code = 0;  // Boolean: 0 or 1; Error: the error code (0x07 = #DIV/0!, ...)
    union {
        std::uint32_t text;  // Text: index for Workbook::text
        double number = 0;   // Number: the value (a date as its serial day number)
    };
};

// The cells of one worksheet: sorted by row, then column; one cell per position; cells that
// hold no value (blank, formatted only) are left out.
struct Sheet {
    QString name;
    std::vector<Cell> cells;
};

// The texts of a workbook's cells, end to end in one block (one allocation, not one a text),
// each numbered by its place. Text read from a file of separated text stays in the file's bytes,
// which the block then is.
struct TextTable {
    QByteArray block;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // where each starts, its length

    QByteArrayView at(std::uint32_t index) const {
        if (index >= spans.size()) return {};
        return {block.constData() + spans[index].first, qsizetype(spans[index].second)};
    }
    // Adds a text at the end of the block; false when the table cannot number it.
    bool add(QByteArrayView text, std::uint32_t& index);
    // Numbers the bytes of the block from at to its end as a text.
    bool addFrom(std::size_t at, std::uint32_t& index);
};

// Reads cell values from a workbook: Excel 97-2003 (BIFF8 in an OLE2 compound file), Excel
// 2007 and later (.xlsx), OpenDocument (.ods), or comma- or tab-separated text (.csv, .txt). The
// format is told by the file's content; only text, which has no mark of its own, is known by its
// name. A text file has one sheet named after the file, which answers to any sheet name. The file
// is read into memory at once and closed; it is never written or locked. Everything read from
// the file is checked against the bytes that are there, so a damaged or hostile file ends in a
// refusal, never in a crash, a hang or an allocation the file's size does not justify.
//
// A worksheet is read when it is first asked for and kept: the record count, the preview and
// every run over one workbook share its cells; several sheet entries that name the same cells
// share them too, read once. A sheet that cannot be read is refused again without reading.
// Everything the workbook builds (cells, texts, names, a cell repeated by the file as often as
// it is repeated) counts against one budget: at most 8,388,608 cells with a value, and memory of
// at most 64 times the file's size and 16 MiB more, never more than 1 GiB. Reading stops with
// ErrorKind::Interrupted when the deadline given passes. A workbook is used by one thread at a
// time.
class Workbook {
  public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Reads the file and its workbook globals (sheet names, shared strings, formats), stopping
    // when the deadline passes.
    Result openFile(const QString& path, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    // The same for the bytes of a file already in memory; fileName only names it in messages.
    Result openBytes(const QByteArray& bytes, const QString& fileName = QString(),
                     QDeadlineTimer deadline = QDeadlineTimer::Forever);

    // Worksheet names in workbook order (chart and macro sheets are not listed).
    const QStringList& sheetNames() const { return sheetNames_; }
    // Index of the worksheet of that name, without regard to letter case; -1 when missing.
    int findSheet(const QString& name) const;
    // The cells of a worksheet: read the first time (stopping when the deadline passes), the
    // same cells (no copy) afterwards.
    Result readSheet(int index, std::shared_ptr<const Sheet>& sheet,
                     QDeadlineTimer deadline = QDeadlineTimer::Forever);

    // The UTF-8 text of a Text cell.
    QByteArrayView text(std::uint32_t index) const { return texts_.at(index); }
    // True when the workbook counts dates from 1904 instead of 1900.
    bool dateMode1904() const { return date1904_; }

    // The memory of what the workbook keeps: its cells, texts and names, and a text file's
    // bytes, which its texts are.
    std::uint64_t memoryUsed() const;

    // Excel's text for an error code ("#DIV/0!", "#N/A", ...).
    static QString errorText(std::uint8_t code);

  private:
    Result open(QByteArray bytes, const QString& fileName, QDeadlineTimer deadline);

    QString fileName_;
    QStringList sheetNames_;
    bool date1904_ = false;
    bool csv_ = false;
    std::unique_ptr<BookReader> reader_;
    TextTable texts_;
    std::unique_ptr<ReadBudget> budget_;
    std::vector<std::shared_ptr<const Sheet>> sheets_;  // those read so far, by index
    std::vector<Result> refused_;                       // why a sheet could not be read
};

}  // namespace pellix::datasource
