#pragma once

// The readers of the workbook formats, one for each, behind one interface: Excel 97-2003 (.xls),
// Office Open XML (.xlsx), OpenDocument (.ods) and comma- or tab-separated text. makeReader
// chooses the reader by the file's content; Workbook serves them all alike.

#include "datasource/Workbook.h"

#include <QByteArray>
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

// One format's reader. It has read the workbook's globals when it is made; its sheets are read
// when they are asked for, each once.
class BookReader {
  public:
    virtual ~BookReader() = default;
    // Reads the cells of the worksheet of that index (of the globals' names) into sheet; their
    // texts go to texts, where the shared texts of the workbook already are.
    virtual Result readSheet(std::size_t index, Sheet& sheet, TextTable& texts) = 0;
};

// The reader for a file's bytes, told by their content (text, which has no mark of its own, by
// the file name), with the workbook's globals and shared texts read. fileName names the file in
// messages. Fails with the refusal of a file that is none of the formats, or is damaged.
Result makeReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                  BookGlobals& globals, TextTable& texts);

// The readers of each format, as makeReader makes them.
Result makeXlsReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts);
Result makePackageReader(QByteArray bytes, const QString& fileName,
                         std::unique_ptr<BookReader>& reader, BookGlobals& globals,
                         TextTable& texts);
Result makeCsvReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                     BookGlobals& globals, TextTable& texts);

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
// A worksheet with a value beyond row 65,536 or column 256.
Result sheetTooLarge(const QString& fileName, const QString& sheetName);

// The limits of a sheet: rows 1 to 65,536 and columns A to IV.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

}  // namespace pellix::datasource
