/*
 * Builds workbook files in memory around fuzzer bytes with libgsf and reads them through the
 * program's Workbook and RecordSource. Raw bytes become the stream of an OLE compound file, or the
 * sheet part of a minimal XLSX or ODS zip package, which readWorkbook then opens and reads sheet
 * by sheet. workbookStreamOf takes the Workbook stream back out, and readingOf renders what a
 * workbook reads as text. Every builder writes to a memory output, closes child outputs before
 * their parents so the container is complete, and copies the bytes out with takenBytes.
 */
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile-zip.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "FuzzWorkbook.h"

#include "datasource/BookReaders.h"
#include "datasource/RecordSource.h"
#include "datasource/Workbook.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellix::fuzz {

void readWorkbook(const std::uint8_t* data, std::size_t size, const char* fileName) {
    using namespace datasource;
    auto wb = std::make_shared<Workbook>();
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!wb->openBytes(bytes, QString::fromLatin1(fileName))) return;
    const QStringList names = wb->sheetNames();
    for (const QString& name : names) {
        RecordSource source;
        QString table = name;
        // A ']' in a sheet name would end the bracketed table name in the query text early, so a
        // sheet named a]b is queried as [a_b$].
        table.replace(QLatin1Char(']'), QLatin1Char('_'));
        if (!source.open(wb, QStringLiteral("select * from [%1$]").arg(table))) continue;
        qint64 rows = 0;
        (void)source.count(rows);
        // At most 64 rows are read per sheet, bounding the time one input takes; a failing
        // moveNext ends that sheet.
        for (int i = 0; i < 64 && !source.atEnd(); ++i) {
            (void)source.record();
            if (!source.moveNext()) break;
        }
    }
}

namespace {

// What was written to an in-memory output, which goes with it.
std::vector<std::uint8_t> takenBytes(GsfOutput* memory) {
    const gsf_off_t n = gsf_output_size(memory);
    // The bytes belong to the memory output, so they are copied into the vector before the unref
    // releases it.
    const std::uint8_t* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::vector<std::uint8_t> packed(bytes, bytes + n);
    g_object_unref(memory);
    return packed;
}

}  // namespace

std::vector<std::uint8_t> packWorkbookStream(const std::uint8_t* data, std::size_t size,
                                             const char* streamName) {
    // gsf_init runs once per process, on the first call, through the static's initialiser.
    static const bool ready = (gsf_init(), true);
    (void)ready;
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    GsfOutput* stream = gsf_outfile_new_child(ole, streamName, FALSE);
    gsf_output_write(stream, size, data);
    gsf_output_close(stream);
    g_object_unref(stream);
    // The compound file is laid out when the outfile is closed, so the stream is closed first and
    // the container closed before its bytes are taken.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    return takenBytes(memory);
}

std::vector<std::uint8_t> workbookStreamOf(const std::vector<std::uint8_t>& file) {
    static const bool ready = (gsf_init(), true);
    (void)ready;
    std::vector<std::uint8_t> out;
    // FALSE leaves the buffer owned by file, which outlives input because input is released before
    // returning.
    GsfInput* input = gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE);
    GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
    // Bytes that are not a compound file, that hold no stream named Workbook, or whose stream
    // fails to read give an empty vector.
    if (ole) {
        if (GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook")) {
            out.resize(std::size_t(gsf_input_size(stream)));
            if (!gsf_input_read(stream, out.size(), out.data())) out.clear();
            g_object_unref(stream);
        }
        g_object_unref(ole);
    }
    g_object_unref(input);
    return out;
}

// Puts the fuzzer's bytes inside a compound file, so the reader meets them as a workbook stream
// rather than as a container.
void readWorkbookStream(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = packWorkbookStream(data, size);
    readWorkbook(bytes.data(), bytes.size());
}

namespace {

void addPart(GsfOutfile* zip, const char* name, const void* data, std::size_t size) {
    GsfOutput* part = gsf_outfile_new_child(zip, name, FALSE);
    gsf_output_write(part, size, static_cast<const guint8*>(data));
    gsf_output_close(part);
    g_object_unref(part);
}

void addPart(GsfOutfile* zip, const char* name, const char* text) {
    addPart(zip, name, text, std::strlen(text));
}

const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
    "PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";
const char kRootRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const char kWorkbook[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// The %s is replaced by the shared strings relationship, or by nothing, in packSheetPart.
const char kWorkbookRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>%s</Relationships>";
const char kSharedStringsRel[] =
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>";
const char kOdsManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
    "manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" "
    "manifest:media-type=\"text/xml\"/></manifest:manifest>";
const char kOdsMime[] = "application/vnd.oasis.opendocument.spreadsheet";

}  // namespace

// Zips arbitrary named parts, each stored or deflated as asked, into one in-memory archive.
std::vector<std::uint8_t> packParts(const std::vector<std::pair<std::string, std::string>>& parts,
                                    bool stored) {
    static const bool ready = (gsf_init(), true);
    (void)ready;
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* zip = gsf_outfile_zip_new(memory, nullptr);
    for (const auto& [name, text] : parts) {
        GsfOutput* part =
            gsf_outfile_new_child_full(zip, name.c_str(), FALSE, "compression-level",
                                       stored ? GSF_ZIP_STORED : GSF_ZIP_DEFLATED, nullptr);
        gsf_output_write(part, text.size(), reinterpret_cast<const guint8*>(text.data()));
        gsf_output_close(part);
        g_object_unref(part);
    }
    gsf_output_close(GSF_OUTPUT(zip));
    g_object_unref(zip);
    return takenBytes(memory);
}

std::string readingOf(const std::vector<std::uint8_t>& bytes) {
    using namespace datasource;
    Workbook wb;
    const Result opened =
        wb.openBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                             qsizetype(bytes.size())),
                     QStringLiteral("fuzz.xlsx"));
    // The first line holds the opening's kind as a number and its message; an opening that fails
    // ends the reading there.
    std::string out = std::to_string(int(opened.kind)) + " " + opened.message.toStdString() + "\n";
    if (!opened) return out;
    for (qsizetype i = 0; i < wb.sheetNames().size(); ++i) {
        std::shared_ptr<const Sheet> sheet;
        const Result read = wb.readSheet(int(i), sheet);
        // Each sheet adds a line with its name and the kind of its read; a sheet that failed to
        // read lists no cells.
        out += wb.sheetNames()[i].toStdString() + " " + std::to_string(int(read.kind)) + "\n";
        if (!sheet) continue;
        for (const Cell& c : sheet->cells) {
            char head[64];
            // Writes row,col, then the type as a number, then the date, formula and code values
            // side by side without separators: a cell at row 2, column 3 with those three values
            // 0, 1 and 0 gives "2,3 <type> 010 ", followed by its text or number.
            std::snprintf(head, sizeof head, "%d,%d %d %d%d%d ", c.row, c.col, int(c.type), c.date,
                          c.formula, c.code);
            out += head;
            if (c.type == CellType::Text)
                out += wb.text(c.text).toByteArray().toStdString();
            else if (c.type == CellType::Number)
                out += std::to_string(c.number);
            out += "\n";
        }
    }
    return out;
}

// The file name's extension matches the package built, xlsx or ods.
void readSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx) {
    const std::vector<std::uint8_t> bytes = packSheetPart(data, size, xlsx);
    readWorkbook(bytes.data(), bytes.size(), xlsx ? "fuzz.xlsx" : "fuzz.ods");
}

std::vector<std::uint8_t> packSheetPart(const std::uint8_t* data, std::size_t size, bool xlsx,
                                        const std::string& sharedStrings) {
    static const bool ready = (gsf_init(), true);
    (void)ready;
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* zip = gsf_outfile_zip_new(memory, nullptr);
    // The XLSX package holds the content types, root relationships pointing at xl/workbook.xml, a
    // workbook of one sheet named sheet1 with its relationships, and the fuzzer's bytes as
    // xl/worksheets/sheet1.xml; shared strings are added only when given.
    if (xlsx) {
        addPart(zip, "[Content_Types].xml", kContentTypes);
        // Directories are child outfiles made with TRUE and closed after their contents, children
        // before parents.
        GsfOutfile* rels = GSF_OUTFILE(gsf_outfile_new_child(zip, "_rels", TRUE));
        addPart(rels, ".rels", kRootRels);
        gsf_output_close(GSF_OUTPUT(rels));
        g_object_unref(rels);
        GsfOutfile* xl = GSF_OUTFILE(gsf_outfile_new_child(zip, "xl", TRUE));
        addPart(xl, "workbook.xml", kWorkbook);
        if (!sharedStrings.empty())
            addPart(xl, "sharedStrings.xml", sharedStrings.data(), sharedStrings.size());
        GsfOutfile* xlRels = GSF_OUTFILE(gsf_outfile_new_child(xl, "_rels", TRUE));
        // Fills the placeholder so the workbook relationships reference the shared strings part
        // exactly when it is written.
        const QByteArray relations =
            QByteArray(kWorkbookRels).replace("%s", sharedStrings.empty() ? "" : kSharedStringsRel);
        addPart(xlRels, "workbook.xml.rels", relations.constData());
        gsf_output_close(GSF_OUTPUT(xlRels));
        g_object_unref(xlRels);
        GsfOutfile* sheets = GSF_OUTFILE(gsf_outfile_new_child(xl, "worksheets", TRUE));
        addPart(sheets, "sheet1.xml", data, size);
        gsf_output_close(GSF_OUTPUT(sheets));
        g_object_unref(sheets);
        gsf_output_close(GSF_OUTPUT(xl));
        g_object_unref(xl);
    } else {
        // The ODS package is the mimetype part first, the fuzzer's bytes as content.xml, and a
        // manifest naming both.
        addPart(zip, "mimetype", kOdsMime);
        addPart(zip, "content.xml", data, size);
        GsfOutfile* meta = GSF_OUTFILE(gsf_outfile_new_child(zip, "META-INF", TRUE));
        addPart(meta, "manifest.xml", kOdsManifest);
        gsf_output_close(GSF_OUTPUT(meta));
        g_object_unref(meta);
    }
    gsf_output_close(GSF_OUTPUT(zip));
    g_object_unref(zip);
    return takenBytes(memory);
}

}  // namespace pellix::fuzz
