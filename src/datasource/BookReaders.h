#pragma once

// The readers of the workbook formats other than Excel 97-2003: Office Open XML (.xlsx) and
// OpenDocument (.ods) spreadsheets, and comma- or tab-separated text. Each reads the whole file
// at once into the sheets of a LoadedBook; Workbook serves them as it serves a .xls.

#include "datasource/Workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <vector>

namespace pellix::datasource {

// Every worksheet of a file, read whole.
struct LoadedBook {
    QStringList names;
    std::vector<Sheet> sheets;
    // The texts that Text cells point at, by number: first those that lie in storage (where
    // each starts, how long it is), then those of strings.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    std::vector<QByteArray> strings;
    QByteArray storage;  // bytes that the texts of spans and strings refer to without a copy
    bool date1904 = false;
};

// Whether the bytes start like a ZIP container, as .xlsx and .ods files do.
bool looksLikeZip(const QByteArray& bytes);

// Reads an .xlsx or .ods file (told apart by the parts the container holds). Fails with
// ErrorKind::NotWorkbook for a container of neither kind, ErrorKind::Corrupt for a damaged one.
Result readPackage(const QByteArray& bytes, const QString& fileName, LoadedBook& book);

// Worksheet parts of an .xlsx of at least minBytes bytes are read by two threads at once, each
// from its own place; taken counts the parts whose second reading was used. Tests lower the size
// to read small parts that way.
struct WorksheetSplit {
    std::atomic<std::size_t> minBytes{std::size_t(1) << 20};
    std::atomic<std::size_t> taken{0};
};
WorksheetSplit& worksheetSplit();

// Reads separated text: the file's base name names its one sheet. The texts of the book point
// into the bytes, which the book keeps (bytes handed over alone are kept without a copy).
Result readCsv(QByteArray bytes, const QString& fileName, LoadedBook& book);

// Whether a file name names separated text (.csv, .txt, in any letter case).
bool isTextTableName(const QString& fileName);

// Whether a number format code shows dates or times, and whether a built-in format does.
bool formatShowsDate(QStringView code);
bool builtInDateFormat(int id);

// Puts cells in row, then column order (sorting only when they are not), keeping the last of
// several cells written at one position.
void inPositionOrder(std::vector<Cell>& cells);

// The message for a file that is none of the formats read.
Result notAWorkbook(const QString& fileName);

}  // namespace pellix::datasource
