#pragma once

// The readers of the workbook formats, one for each, behind one interface: Excel 97-2003 (.xls),
// Office Open XML (.xlsx), OpenDocument (.ods) and comma- or tab-separated text. makeReader
// chooses the reader by the file's content; Workbook serves them all alike. Every reader counts
// what it builds against the workbook's ReadBudget.

#include "datasource/Workbook.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace pellix::datasource {

// What the workbook's globals say: its worksheets in order and its date system.
struct BookGlobals {
    QStringList names;
    bool date1904 = false;
};

// What reading one workbook may take, counted over everything it builds from the file: the
// globals and every sheet read, whatever the format. The cells with a value (a cell repeated by
// the file counts each time), and the memory of the cells, texts and names: at most 64 times the
// file's size and 16 MiB more, never more than 1 GiB. A file that asks for more is refused,
// however small it is. Reading also stops when its deadline passes. Counts are checked before
// they are added, so none can overflow.
class ReadBudget {
  public:
    explicit ReadBudget(std::uint64_t fileBytes);

    // Takes n cells (and their memory); false when the workbook may not hold them.
    bool takeCells(std::uint64_t n);
    // Takes bytes of memory for what the workbook keeps; false when they do not fit.
    bool takeMemory(std::uint64_t bytes);
    // Whether bytes more would fit, without taking them: for what is being built and is taken
    // once it is whole.
    bool hasRoom(std::uint64_t bytes) const { return bytes <= memoryLimit_ - memory_; }
    // A text of n bytes that the workbook keeps, with its place in the table.
    bool takeText(std::uint64_t n) { return takeMemory(n + 8); }

    void setDeadline(QDeadlineTimer deadline) { deadline_ = deadline; }
    bool expired() const { return deadline_.hasExpired(); }

    std::uint64_t memoryLimit() const { return memoryLimit_; }
    std::uint64_t memoryTaken() const { return memory_; }

  private:
    std::uint64_t memoryLimit_;
    std::uint64_t memory_ = 0;
    std::uint64_t cells_ = 0;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
};

// Cells with a value in a whole workbook.
constexpr std::uint64_t kMaxCells = std::uint64_t(1) << 23;

// One format's reader. It has read the workbook's globals when it is made; its sheets are read
// when they are asked for, each once. It keeps the workbook's budget and counts against it.
class BookReader {
  public:
    virtual ~BookReader() = default;
    // Reads the cells of the worksheet of that index (of the globals' names) into sheet; their
    // texts go to texts, where the shared texts of the workbook already are.
    virtual Result readSheet(std::size_t index, Sheet& sheet, TextTable& texts) = 0;
    // The first sheet whose cells are those of the sheet of that index: several entries of a
    // workbook may name one part or one place, which is then read once.
    virtual std::size_t sameCellsAs(std::size_t index) const { return index; }
};

// The reader for a file's bytes, told by their content (text, which has no mark of its own, by
// the file name), with the workbook's globals and shared texts read. fileName names the file in
// messages. Fails with the refusal of a file that is none of the formats, or is damaged.
Result makeReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                  BookGlobals& globals, TextTable& texts, ReadBudget& budget);

// The readers of each format, as makeReader makes them.
Result makeXlsReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts, ReadBudget& budget);
Result makePackageReader(QByteArray bytes, const QString& fileName,
                         std::unique_ptr<BookReader>& reader, BookGlobals& globals,
                         TextTable& texts, ReadBudget& budget);
Result makeCsvReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts, ReadBudget& budget);

// Whether the bytes start like a ZIP container, as .xlsx and .ods files do, or like a compound
// file, as .xls files do.
bool looksLikeZip(const QByteArray& bytes);
bool looksLikeCompoundFile(const QByteArray& bytes);

// Whether a file name names separated text (.csv, .txt, in any letter case).
bool isTextTableName(const QString& fileName);

// Whether a number format code shows dates or times, and whether a built-in format does.
bool formatShowsDate(QStringView code);
bool builtInDateFormat(int id);

// Puts cells in row, then column order (sorting only when they are not), keeping the last of
// several cells written at one position.
void inPositionOrder(std::vector<Cell>& cells);

// Makes libgsf ready, once, with its complaints about damaged files kept off standard error.
void initGsf();

// Refusals shared by the readers.
Result notAWorkbook(const QString& fileName);
Result corruptBook(const QString& fileName);
Result protectedBook(const QString& fileName);
// A worksheet with a value beyond row 1,048,576 or column 16,384 (XFD).
Result sheetTooLarge(const QString& fileName, const QString& sheetName);
// A workbook whose cells, texts or names go beyond its budget.
Result tooManyCells(const QString& fileName);
Result tooMuchContent(const QString& fileName);
// A workbook still being read when its deadline passed.
Result readTooLong();
// Too many worksheets (or formats) for one workbook.
Result tooManySheets(const QString& fileName);
// A package whose parts are stored in a way the program does not read (a compression other
// than deflate, encryption).
Result unreadablePackage(const QString& fileName);

// Most worksheets one workbook may list.
constexpr std::size_t kMaxSheets = 4096;

// The limits of a sheet of Excel 97-2003: rows 1 to 65,536 and columns A to IV.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// The limits of a sheet of the later formats (.xlsx, .ods) and of separated text: rows 1 to
// 1,048,576 and columns A to XFD.
constexpr int kMaxWideRows = 1048576;
constexpr int kMaxWideColumns = 16384;

}  // namespace pellix::datasource
