#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pellix::fuzz {

// Reads the bytes as a workbook, loads every worksheet into the query engine and walks the rows
// of "select * from [<sheet>$]", as the record source does with a workbook from disk.
// fileName only matters for text, which is known by its name (.csv, .txt).
void readWorkbook(const std::uint8_t* data, std::size_t size, const char* fileName = "fuzz.xls");

// The same with the bytes as the workbook stream inside a well-formed compound file, so that
// the fuzzer's changes reach the records rather than the container.
void readWorkbookStream(const std::uint8_t* data, std::size_t size);

// The bytes as the one worksheet part of an .xlsx (xlsx true) or as the content part of an .ods,
// inside a well-formed ZIP container with the other parts such a file needs.
void readSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx);

// That container itself: the bytes of an .xlsx whose one sheet, "sheet1", is the part given (or
// of an .ods whose content part it is). An .xlsx has the shared strings part given, if any.
std::vector<std::uint8_t> packSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx,
                                        const std::string& sharedStrings = {});

// Every cell of every sheet of a workbook as text, after the result of opening it: what two
// readings of it must agree on.
std::string readingOf(const std::vector<std::uint8_t>& bytes);

// Whether the part, as the one sheet of an .xlsx (with the shared strings given), reads the same
// when a worksheet part of any size is read by two threads as when it is read by one; prints both
// readings when it does not.
bool sameReadingInTwoThreads(const std::uint8_t* data, std::size_t size,
                             const std::string& sharedStrings = {});

}  // namespace pellix::fuzz
