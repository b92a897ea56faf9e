#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pellix::fuzz {

// Reads the bytes as a workbook, loads every worksheet into the query engine and walks the rows
// of "select * from [<sheet>$]", as the record source does with a workbook from disk.
// fileName only matters for text, which is known by its name (.csv, .txt).
void readWorkbook(const std::uint8_t* data, std::size_t size, const char* fileName = "fuzz.xls");

// The same with the bytes as the workbook stream inside a well-formed compound file, so that
// the fuzzer's changes reach the records rather than the container.
void readWorkbookStream(const std::uint8_t* data, std::size_t size);

// A compound file holding the bytes as its one stream, of that name.
std::vector<std::uint8_t> packWorkbookStream(const std::uint8_t* data, std::size_t size,
                                             const char* streamName = "Workbook");

// The workbook stream of a compound file (empty when there is none).
std::vector<std::uint8_t> workbookStreamOf(const std::vector<std::uint8_t>& file);

// The bytes as the one worksheet part of an .xlsx (xlsx true) or as the content part of an .ods,
// inside a well-formed ZIP container with the other parts such a file needs.
void readSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx);

// That container itself: the bytes of an .xlsx whose one sheet, "sheet1", is the part given (or
// of an .ods whose content part it is). An .xlsx has the shared strings part given, if any.
std::vector<std::uint8_t> packSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx,
                                        const std::string& sharedStrings = {});

// A ZIP container of the parts given, by their full names ("xl/workbook.xml"), in that order;
// deflated, or stored as they are when stored is set.
std::vector<std::uint8_t> packParts(const std::vector<std::pair<std::string, std::string>>& parts,
                                    bool stored = false);

// Every cell of every sheet of a workbook as text, after the result of opening it: what two
// readings of it must agree on.
std::string readingOf(const std::vector<std::uint8_t>& bytes);

}  // namespace pellix::fuzz
