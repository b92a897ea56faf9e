// Workbooks in the formats beside Excel 97-2003: .xlsx and .ods written by a spreadsheet
// program, and separated text. The same query over a .xls fixture and over its conversions
// gives the same records; text files in their encodings, separators and quoting; refusals.
#include "FuzzWorkbook.h"
#include "datasource/BookReaders.h"
#include "datasource/RecordSource.h"
#include "datasource/Workbook.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <tuple>

using namespace pellix;
using namespace pellix::datasource;
using pellix::test::testData;

Q_DECLARE_METATYPE(pellix::ErrorKind)

namespace {

// Every row of the query's result, the fields joined by "|", an empty cell as "-"; the column
// names first.
QStringList table(const QString& path, const QString& sheet) {
    RecordSource source;
    const Result opened = source.open(path, QStringLiteral("select * from [%1$]").arg(sheet));
    if (!opened) return {QStringLiteral("failed: ") + opened.message};
    ResultTable t;
    const Result read = source.readAll(t);
    if (!read) return {QStringLiteral("failed: ") + read.message};
    QStringList out{t.columns.join(QLatin1Char('|'))};
    for (const auto& row : t.rows) {
        QStringList parts;
        for (const Field& f : row) parts << (f ? *f : QStringLiteral("-"));
        out << parts.join(QLatin1Char('|'));
    }
    return out;
}

// What the converting program changes on the way. A line break in a text is stored as LF where
// the .xls holds CR LF. Boolean formula results are stored as the numbers 1 and 0: in an .ods
// all of them, in an .xlsx the result of the comparison in the last column of the first sheet
// (=D3>100).
enum class Booleans { Kept, LastColumnAsNumbers, AllAsNumbers };
QStringList asConverted(QStringList rows, Booleans booleans) {
    for (QString& row : rows) {
        QStringList fields = row.split(QLatin1Char('|'));
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QString& f = fields[i];
            f.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            const bool asNumber =
                booleans == Booleans::AllAsNumbers ||
                (booleans == Booleans::LastColumnAsNumbers && fields.size() == 6 && i == 5);
            if (asNumber && f == QLatin1String("TRUE")) f = QStringLiteral("1");
            if (asNumber && f == QLatin1String("FALSE")) f = QStringLiteral("0");
        }
        row = fields.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList sheetsOf(const QString& path) {
    Workbook book;
    if (const Result r = book.openFile(path); !r) return {r.message};
    return book.sheetNames();
}

// The rows of an .xlsx whose one worksheet part, "sheet1", is the text given, as table() gives
// them.
QStringList partTable(const QByteArray& part) {
    const std::vector<std::uint8_t> bytes = fuzz::packSheetPart(
        reinterpret_cast<const std::uint8_t*>(part.constData()), std::size_t(part.size()), true);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("part.xlsx")));
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(bytes.data()),
                                                 qint64(bytes.size())) != qint64(bytes.size()))
        return {QStringLiteral("cannot write")};
    f.close();
    return table(f.fileName(), QStringLiteral("sheet1"));
}

// Rows first to last, each with a number in column A and a text in column B; numbered says
// whether rows and cells give their places.
QByteArray sheetRows(int first, int last, bool numbered = true) {
    QByteArray out;
    for (int r = first; r <= last; ++r) {
        const QByteArray n = QByteArray::number(r);
        if (numbered)
            out += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                   "\" t=\"inlineStr\"><is><t>品&#21517;" + n + "</t></is></c></row>";
        else
            out += "<row><c><v>" + n + "</v></c><c t=\"inlineStr\"><is><t>品&#21517;" + n +
                   "</t></is></c></row>";
    }
    return out;
}

const char kSheetStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>番号</t></is></c>"
    "<c r=\"B1\" t=\"inlineStr\"><is><t>名前</t></is></c></row>";
const char kSheetEnd[] = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\"/></worksheet>";

// The bytes written to a file of that name in a temporary folder, read as table() reads them.
QStringList bytesTable(const QByteArray& bytes, const QString& fileName, const QString& sheet) {
    QTemporaryDir dir;
    QFile f(dir.filePath(fileName));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {"cannot write"};
    f.close();
    return table(f.fileName(), sheet);
}

// The container with a field of the named part's entries, in its local header and in the
// directory, changed by xor: its flags (ZIP_FLAGS) or its CRC-32 (ZIP_CRC).
enum ZipField { ZIP_FLAGS, ZIP_CRC };
QByteArray withEntryChanged(QByteArray zip, const QByteArray& name, ZipField field, quint32 mask) {
    for (const auto& [signature, flags, crc, nameLength, nameAt] :
         {std::tuple{QByteArray("PK\x03\x04"), 6, 14, 26, 30},
          std::tuple{QByteArray("PK\x01\x02"), 8, 16, 28, 46}}) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            const int length = quint8(zip[at + nameLength]) | quint8(zip[at + nameLength + 1]) << 8;
            if (zip.mid(at + nameAt, length) != name) continue;
            const qsizetype where = at + (field == ZIP_FLAGS ? flags : crc);
            for (int i = 0; i < 4; ++i)
                zip[where + i] = char(zip[where + i] ^ char(mask >> (8 * i)));
        }
    }
    return zip;
}

// An .xlsx of one sheet: its name and its relationship's target as written in the XML, the name
// of its part in the container, its rows, and its shared strings (none: no relationship to
// them; empty: a relationship to a part that is not there).
struct XlsxFixture {
    QByteArray sheetName = "sheet1";
    QByteArray target = "worksheets/sheet1.xml";
    std::string partName = "xl/worksheets/sheet1.xml";
    QByteArray rows;
    std::optional<QByteArray> strings;
    bool stored = false;
};
QByteArray xlsxOf(const XlsxFixture& fixture) {
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray rel =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<std::pair<std::string, std::string>> parts{
        {"[Content_Types].xml",
         (decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>")
             .toStdString()},
        {"_rels/.rels", (decl + rel + "<Relationship Id=\"rId1\" Type=\"" + type +
                         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
                            .toStdString()},
        {"xl/workbook.xml",
         (decl +
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"" +
          type.chopped(1) + "\"><sheets><sheet name=\"" + fixture.sheetName +
          "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
             .toStdString()},
        {"xl/_rels/workbook.xml.rels",
         (decl + rel + "<Relationship Id=\"rId1\" Type=\"" + type + "worksheet\" Target=\"" +
          fixture.target + "\"/>" +
          (fixture.strings ? "<Relationship Id=\"rId2\" Type=\"" + type +
                                 "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                           : QByteArray()) +
          "</Relationships>")
             .toStdString()},
        {fixture.partName, (QByteArray(kSheetStart) + fixture.rows + kSheetEnd).toStdString()}};
    if (fixture.strings && !fixture.strings->isEmpty())
        parts.emplace_back(
            "xl/sharedStrings.xml",
            (decl + "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
             *fixture.strings + "</sst>")
                .toStdString());
    const std::vector<std::uint8_t> bytes = fuzz::packParts(parts, fixture.stored);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

class TestFormats : public QObject {
    Q_OBJECT

  private slots:
    // Each sheet of the .xlsx and .ods conversion reads as the same sheet of the .xls does,
    // formula results, dates and texts included.
    void sameRecordsAsXls_data() {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("suffix");
        for (const char* book :
             {"sample", "formulas", "dates1904", "awkward-cells", "kana-columns", "plain-cells"})
            for (const char* suffix : {"xlsx", "ods"})
                QTest::addRow("%s.%s", book, suffix)
                    << QString::fromLatin1(book) << QString::fromLatin1(suffix);
    }
    void sameRecordsAsXls() {
        QFETCH(QString, book);
        QFETCH(QString, suffix);
        const QString xls = testData(book + QStringLiteral(".xls"));
        const QString other = testData(book + QLatin1Char('.') + suffix);
        const QStringList sheets = sheetsOf(xls);
        QVERIFY(!sheets.isEmpty());
        QCOMPARE(sheetsOf(other), sheets);
        for (const QString& sheet : sheets) {
            const QStringList expected = table(xls, sheet);
            QVERIFY2(!expected.first().startsWith(QLatin1String("failed")),
                     qPrintable(expected.first()));
            const Booleans booleans = suffix == QLatin1String("ods") ? Booleans::AllAsNumbers
                                      : sheet == sheets.first()      ? Booleans::LastColumnAsNumbers
                                                                     : Booleans::Kept;
            QCOMPARE(table(other, sheet), asConverted(expected, booleans));
        }
    }

    // The first sheet as text, written as shown, reads as the .xls does.
    void csvSameRecordsAsXls_data() {
        QTest::addColumn<QString>("book");
        for (const char* book : {"sample", "formulas", "awkward-cells", "kana-columns"})
            QTest::newRow(book) << QString::fromLatin1(book);
    }
    void csvSameRecordsAsXls() {
        QFETCH(QString, book);
        const QString xls = testData(book + QStringLiteral(".xls"));
        const QString sheet = sheetsOf(xls).value(0);
        QCOMPARE(table(testData(book + QStringLiteral(".csv")), sheet),
                 asConverted(table(xls, sheet), Booleans::LastColumnAsNumbers));
    }

    // Text in each encoding and separator reads to the same records: codes with all their
    // digits, a leading zero kept, a ragged row, texts as written.
    void csvVariants_data() {
        QTest::addColumn<QString>("file");
        for (const char* file : {"csv-utf8.csv", "csv-bom.csv", "csv-cp932.csv", "csv-tab.txt"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    void csvVariants() {
        QFETCH(QString, file);
        const QStringList expected{
            QStringLiteral("バーコード|品名|名称|価格"),
            QStringLiteral("4901234567894|文具|ボールペン 黒|150"),
            QStringLiteral("0012345678905|食品|先頭がゼロの JAN|98"),
            QStringLiteral("4912345678904|日用品|価格が小数|1.50"),
            QStringLiteral("4923456789014|家具|行が短い|-"),
        };
        // The sheet name of the settings is not needed: any name reaches the one sheet.
        QCOMPARE(table(testData(file), QStringLiteral("sheet1")), expected);
        QCOMPARE(sheetsOf(testData(file)), QStringList{QFileInfo(file).completeBaseName()});
    }

    // Quoted fields keep their separators, doubled quotes and line breaks.
    void csvQuoted() {
        QCOMPARE(table(testData(QStringLiteral("csv-quoted.csv")), QStringLiteral("csv-quoted")),
                 (QStringList{QStringLiteral("バーコード|品名|名称|価格"),
                              QStringLiteral("4901234567894|文具|改行を\r\n含む名称|400"),
                              QStringLiteral("4912345678904|雑貨|カンマ,と\"引用符\"|500")}));
    }

    // Files that cannot be read are refused with the reason; nothing of them is taken.
    void refused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty text") << "empty.csv" << ErrorKind::Corrupt
                                    << QStringLiteral("「empty.csv」は空のため読めません。");
        QTest::newRow("encrypted xlsx")
            << "encrypted.xlsx" << ErrorKind::Protected
            << QStringLiteral(
                   "ブック「encrypted.xlsx」はパスワードで保護されているため読めません。"
                   "保護を解除して保存し直してください。");
        QTest::newRow("truncated xlsx")
            << "truncated.xlsx" << ErrorKind::Corrupt
            << QStringLiteral("ブック「truncated.xlsx」は壊れているため読めません。");
        QTest::newRow("truncated ods")
            << "truncated.ods" << ErrorKind::Corrupt
            << QStringLiteral("ブック「truncated.ods」は壊れているため読めません。");
        QTest::newRow("repeated cells")
            << "repeated-cells.ods" << ErrorKind::Corrupt
            << QStringLiteral(
                   "ブック「repeated-cells.ods」は値のあるセルが多すぎるため読めません。");
        QTest::newRow("unpacks too big")
            << "unpacks-too-big.xlsx" << ErrorKind::Corrupt
            << QStringLiteral(
                   "ブック「unpacks-too-big.xlsx」は展開すると大きすぎるため読めません。");
    }
    void refused() {
        QFETCH(QString, file);
        QFETCH(ErrorKind, kind);
        QFETCH(QString, message);
        Workbook book;
        const Result r = book.openFile(testData(file));
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.message, message);
        QVERIFY(book.sheetNames().isEmpty());
    }

    // The format is told by the content: an .xlsx named .xls, an .ods named .xlsx read as what
    // they are; a ZIP of something else is no workbook.
    void formatByContent_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx named xls") << "sample.xlsx"
                                        << "renamed.xls";
        QTest::newRow("ods named xlsx") << "sample.ods"
                                        << "renamed.xlsx";
        QTest::newRow("xls named ods") << "sample.xls"
                                       << "renamed.ods";
    }
    void formatByContent() {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(testData(source), dir.filePath(name)));
        QCOMPARE(table(dir.filePath(name), QStringLiteral("sheet1")),
                 table(testData(QStringLiteral("sample.xls")), QStringLiteral("sheet1")));
    }

    void zipOfSomethingElse() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A ZIP container is read as a workbook only when it holds one.
        QFile::copy(testData(QStringLiteral("sample.xlsx")),
                    dir.filePath(QStringLiteral("a.xlsx")));
        QByteArray bytes;
        {
            QFile f(dir.filePath(QStringLiteral("a.xlsx")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        // The workbook part renamed: the container holds no workbook any more.
        bytes.replace("xl/workbook.xml", "xl/workbook.xmX");
        Workbook book;
        const Result r = book.openBytes(bytes, QStringLiteral("a.xlsx"));
        QCOMPARE(r.kind, ErrorKind::NotWorkbook);
    }

    // An .xlsx of another writer: inline texts, the 1904 date system, Boolean cells, the
    // worksheet part named by an absolute path.
    void xlsxFromAnotherWriter() {
        QCOMPARE(
            table(testData(QStringLiteral("dates1904-openpyxl.xlsx")), QStringLiteral("sheet1")),
            (QStringList{QStringLiteral("バーコード|品名|名称|価格|日付|在庫"),
                         QStringLiteral("4901234567894|文具|ペン|150|2024/03/15|TRUE"),
                         QStringLiteral("4912345678904|食品|お茶|98|1999/12/31 13:30|FALSE")}));
    }

    // Workbooks of writers other than the common ones, each with one thing of its own, read as
    // the spreadsheet programs show them (tests/data/make_reader_cases.py writes them).
    void otherWriters_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("rows");
        const QString head = QStringLiteral("コード|値");
        QTest::newRow("character escapes")
            << "reader-escapes.xlsx"
            << "sheet1"
            << QStringList{head, QStringLiteral("Data\x1B[32m2|_x0000_"),
                           QStringLiteral("a\rb|") + QString::fromUcs4(U"\U0001F600"),
                           QStringLiteral("_x0000_|_x00_ a_b _x004G_")};
        QTest::newRow("ISO 8601 dates, times and durations")
            << "reader-iso-dates.xlsx"
            << "sheet1"
            << QStringList{head,
                           QStringLiteral("日付|2024/03/15"),
                           QStringLiteral("日時|2024/03/15 13:30"),
                           QStringLiteral("時刻|10:10:10"),
                           QStringLiteral("期間|1900/01/01"),
                           QStringLiteral("-|10:10:10"),
                           QStringLiteral("早い日付|1900/01/15")};
        QTest::newRow("1900 dates without the leap-year fault")
            << "reader-date-compat0.xlsx"
            << "sheet1"
            << QStringList{head, QStringLiteral("1月|1900/01/14"), QStringLiteral("3月|1900/03/01"),
                           QStringLiteral("2024年|2024/03/15")};
        QTest::newRow("1900 dates with the leap-year fault")
            << "reader-date-compat1.xlsx"
            << "sheet1"
            << QStringList{head, QStringLiteral("1月|1900/01/15"), QStringLiteral("3月|1900/03/01"),
                           QStringLiteral("2024年|2024/03/15")};
        QTest::newRow("inline text beside a value")
            << "reader-inline-value.xlsx"
            << "sheet1" << QStringList{head, QStringLiteral("1.|x")};
        QTest::newRow("relationships under another prefix, first sheet")
            << "reader-rel-prefix.xlsx"
            << "sheet1" << QStringList{head, QStringLiteral("1|-")};
        QTest::newRow("relationships under another prefix, absolute target")
            << "reader-rel-prefix.xlsx"
            << "sheet2" << QStringList{head, QStringLiteral("2|-")};
        QTest::newRow("pre-release namespace")
            << "reader-beta.xlsx"
            << "sheet1"
            << QStringList{QStringLiteral("failed: ブック「reader-beta.xlsx」は正式版より前の "
                                          "Excel の形式のため読めません。Excel "
                                          "で保存し直してください。")};
        QTest::newRow("formatted empty cells far out")
            << "reader-far-format.xlsx"
            << "sheet1" << QStringList{head, QStringLiteral("1|-")};
        QTest::newRow("a value beyond the last row")
            << "reader-far-format.xlsx"
            << "big"
            << QStringList{QStringLiteral("failed: ブック「reader-far-format.xlsx」のシート「big」"
                                          "は 1048576 行か 16384 列を超えるため読めません。")};
        QTest::newRow("part names in other cases, lower-case references")
            << "reader-part-names.xlsx"
            << "sheet1" << QStringList{head, QStringLiteral("7|8")};
    }
    void otherWriters() {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(QStringList, rows);
        QCOMPARE(table(testData(file), sheet), rows);
    }

    // Files and worksheet parts that once broke the readers are read to their end or refused,
    // without a crash or a huge allocation (the sanitizer build watches every byte read).
    void fuzzFindings_data() {
        QTest::addColumn<QString>("path");
        for (const char* kind : {"sheetxml", "package"}) {
            const QDir dir(QStringLiteral(PELLIX_FUZZ_REGRESSIONS "/") + QLatin1String(kind));
            const QStringList files = dir.entryList(QDir::Files);
            QVERIFY(!files.isEmpty());
            for (const QString& f : files)
                QTest::addRow("%s/%s", kind, qPrintable(f)) << dir.filePath(f);
        }
    }
    void fuzzFindings() {
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.isEmpty());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        if (path.contains(QLatin1String("/package/")))
            fuzz::readWorkbook(data, std::size_t(bytes.size()), "fuzz.xlsx");
        else
            fuzz::readSheetPart(data + 1, std::size_t(bytes.size() - 1), (data[0] & 1) == 0);
    }

    // Worksheet parts are read as XML means them: references, line ends, sections, comments
    // and processing instructions; a part that is not well-formed XML is refused.
    void sheetPartXml_data() {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QStringList>("rows");
        const QString damaged =
            QStringLiteral("failed: ブック「part.xlsx」は壊れているため読めません。");
        const auto text = [](const char* t) {
            return QByteArray("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>") + t +
                   "</t></is></c></row>";
        };
        QTest::newRow("references")
            << text("a&amp;b&lt;&gt;&quot;&apos;&#x41;&#12354;&#0000065;")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("a&b<>\"'AあA|-")};
        QTest::newRow("line ends")
            << text("a\r\nb\rc\nd")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("a\nb\nc\nd|-")};
        QTest::newRow("section") << text("<![CDATA[<row r=\"9\">&amp;]]>")
                                 << QStringList{QStringLiteral("番号|名前"),
                                                QStringLiteral("<row r=\"9\">&amp;|-")};
        QTest::newRow("comment and instruction")
            << QByteArray(
                   "<!-- <row r=\"5\"><c r=\"A5\"><v>5</v></c></row> --><?pi x?>"
                   "<row r=\"2\"><c r=\"A2\"><v>7</v></c><!----></row>")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("7|-")};
        QTest::newRow("attribute with references and spaces")
            << QByteArray(
                   "<row r = '2' ><c r=\"B&#50;\" t=\"inl&#105;neStr\"><is><t>x</t>"
                   "</is></c></row>")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("-|x")};
        QTest::newRow("names prefixed for the format's namespace")
            << QByteArray(
                   "<x:row r=\"2\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                   "main\"><x:c r=\"A2\"><x:v>3</x:v></x:c></x:row>")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("3|-")};
        QTest::newRow("names of another namespace")
            << QByteArray(
                   "<x:row r=\"2\" xmlns:x=\"urn:x\"><x:c r=\"A2\"><x:v>3</x:v></x:c></x:row>"
                   "<row r=\"3\"><c r=\"A3\"><v>4</v></c></row>")
            << QStringList{QStringLiteral("番号|名前"), QStringLiteral("4|-")};
        const char* refused[][2] = {
            {"mismatched end tag", "<row r=\"2\"><c r=\"A2\"><v>1</c></v></row>"},
            {"unknown entity", "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>&nbsp;</v></c></row>"},
            {"reference to no character", "<row r=\"2\"><c r=\"A2\"><v>&#0;</v></c></row>"},
            {"reference past Unicode", "<row r=\"2\"><c r=\"A2\"><v>&#x110000;</v></c></row>"},
            {"unterminated reference", "<row r=\"2\"><c r=\"A2\"><v>&amp</v></c></row>"},
            {"unterminated comment", "<row r=\"2\"><!-- </row>"},
            {"unquoted attribute", "<row r=2></row>"},
            {"attributes not apart", "<row r=\"2\"s=\"1\"></row>"},
            {"less-than in attribute", "<row r=\"<2\"></row>"},
            {"unclosed element", "<row r=\"2\"><c r=\"A2\"><v>1</v></c>"},
            {"name starting with a digit", "<1row/>"},
        };
        for (const auto& [name, cells] : refused)
            QTest::newRow(name) << QByteArray(cells) << QStringList{damaged};
    }
    void sheetPartXml() {
        QFETCH(QByteArray, cells);
        QFETCH(QStringList, rows);
        const QByteArray part = kSheetStart + cells + kSheetEnd;
        QCOMPARE(partTable(part), rows);
    }

    // What may stand outside the worksheet element, what the XML declaration may say, and how
    // deep elements may nest.
    void sheetPartDocument_data() {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("read");
        const QByteArray body =
            QByteArray(kSheetStart)
                .mid(qsizetype(std::strlen(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"))) +
            kSheetEnd;
        QTest::newRow("no declaration") << body << true;
        QTest::newRow("byte order mark and comments around")
            << "\xEF\xBB\xBF<!-- a -->\n" + body + "\n<!-- b --><?c?>\n"
            << true;
        QTest::newRow("document type")
            << "<!DOCTYPE worksheet [<!ENTITY a \"b\">]>" + body << false;
        QTest::newRow("another encoding, as declared")
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" +
                   QByteArray(body)
                       .replace("番号", "\x94\xd4\x8d\x86")
                       .replace("名前", "\x96\xbc\x91\x4f")
            << true;
        QTest::newRow("text after the root") << body + "x" << false;
        QTest::newRow("second root") << body + "<worksheet/>" << false;
        QTest::newRow("no root") << QByteArray("<!-- nothing -->") << false;
        QByteArray attributes;
        for (int i = 0; i < 5000; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("5000 attributes")
            << QByteArray(kSheetStart) + "<x" + attributes + "/>" + kSheetEnd << true;
        // A start tag past what any workbook has is refused before the parser takes it whole.
        for (int i = 5000; i < 10001; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("10001 attributes")
            << QByteArray(kSheetStart) + "<x" + attributes + "/>" + kSheetEnd << false;
        QTest::newRow("start tag of over 1 MiB")
            << QByteArray(kSheetStart) + "<x a=\"" + QByteArray(1 << 20, 'v') + "\"/>" + kSheetEnd
            << false;
        QTest::newRow("nested 256 deep")
            << kSheetStart + QByteArray(254 * 3, 'x').replace("xxx", "<a>") +
                   QByteArray(254 * 4, 'x').replace("xxxx", "</a>") + kSheetEnd
            << true;
        QTest::newRow("nested 257 deep")
            << kSheetStart + QByteArray(255 * 3, 'x').replace("xxx", "<a>") +
                   QByteArray(255 * 4, 'x').replace("xxxx", "</a>") + kSheetEnd
            << false;
    }
    void sheetPartDocument() {
        QFETCH(QByteArray, part);
        QFETCH(bool, read);
        const QStringList rows = partTable(part);
        if (read)
            QCOMPARE(rows, (QStringList{QStringLiteral("番号|名前")}));
        else
            QVERIFY2(rows.size() == 1 && rows[0].contains(QStringLiteral("壊れている")),
                     qPrintable(rows.join(u'\n')));
    }

    // Parts of megabytes, unpacked and parsed a piece at a time, read whole.
    void largeSheetParts() {
        for (const int last : {20000, 30000}) {
            const QByteArray part = kSheetStart + sheetRows(2, last) + kSheetEnd;
            QVERIFY(part.size() > (1 << 20));
            const QStringList rows = partTable(part);
            QCOMPARE(rows.size(), last);
            QCOMPARE(rows[1], QStringLiteral("2|品名2"));
            QCOMPARE(rows.back(), QStringLiteral("%1|品名%1").arg(last));
        }
    }

    // A part in UTF-16, as the package format allows, reads as the same part in UTF-8.
    void sheetPartUtf16() {
        const QByteArray utf8 = QByteArray(kSheetStart).replace("UTF-8", "UTF-16") +
                                "<row r=\"2\"><c r=\"A2\"><v>5</v></c></row>" + kSheetEnd;
        const QString text = QString::fromUtf8(utf8);
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        for (const QChar ch : text) {
            le.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
            be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
        }
        const QStringList rows{QStringLiteral("番号|名前"), QStringLiteral("5|-")};
        QCOMPARE(partTable(le), rows);
        QCOMPARE(partTable(be), rows);
    }

    // Faults found on real and on damaged files: what each reads as, or that it is refused as
    // damaged rather than read as something else.
    void readerFaults_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("rows");
        const QString head = QStringLiteral("番号|名前");
        const auto damaged = [](const char* file) {
            return QStringList{QStringLiteral("failed: ブック「%1」は壊れているため読めません。")
                                   .arg(QLatin1String(file))};
        };
        // Attribute values as every writer escapes them: "&" in a sheet name, in a part's name.
        XlsxFixture amp;
        amp.sheetName = "5&amp;4";
        amp.target = "worksheets/a&amp;b.xml";
        amp.partName = "xl/worksheets/a&b.xml";
        amp.rows = "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>";
        QTest::newRow("ampersand in the sheet name and the target")
            << xlsxOf(amp) << "amp.xlsx"
            << "5&4" << QStringList{head, QStringLiteral("1|-")};
        XlsxFixture inlineFormula;
        inlineFormula.rows =
            "<row r=\"2\"><c r=\"A2\"><v>7</v></c><c r=\"B2\" "
            "t=\"inlineStr\"><f>\"結\"&amp;\"果\"</f>"
            "<v>結果</v></c></row>";
        QTest::newRow("inline text formula, its result in the value")
            << xlsxOf(inlineFormula) << "inline.xlsx"
            << "sheet1" << QStringList{head, QStringLiteral("7|結果")};
        // Shared strings: an index that names none, or no table at all, is a damaged workbook.
        const QByteArray two = "<si><t>a</t></si><si><t>b</t></si>";
        for (const auto& [name, index] :
             {std::pair{"index past the table", "2"}, std::pair{"negative index", "-1"},
              std::pair{"fractional index", "0.5"},
              std::pair{"huge index", "99999999999999999999"}}) {
            XlsxFixture fixture;
            fixture.strings = two;
            fixture.rows =
                QByteArray("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>") + index + "</v></c></row>";
            QTest::newRow(name) << xlsxOf(fixture) << "strings.xlsx"
                                << "sheet1" << damaged("strings.xlsx");
        }
        XlsxFixture missing;
        missing.strings = QByteArray();
        missing.rows = "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>";
        QTest::newRow("shared strings part missing") << xlsxOf(missing) << "strings.xlsx"
                                                     << "sheet1" << damaged("strings.xlsx");
        XlsxFixture inRange;
        inRange.strings = two;
        inRange.rows = "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>";
        QTest::newRow("index in the table") << xlsxOf(inRange) << "strings.xlsx"
                                            << "sheet1" << QStringList{head, QStringLiteral("b|-")};
        // Parts whose bytes are not those stored (their CRC-32 differs), and a part encrypted
        // the traditional way.
        XlsxFixture price;
        price.stored = true;
        price.rows = "<row r=\"2\"><c r=\"A2\"><v>101</v></c></row>";
        const QByteArray stored = xlsxOf(price);
        QTest::newRow("stored part changed")
            << QByteArray(stored).replace("<v>101</v>", "<v>901</v>") << "crc.xlsx"
            << "sheet1" << damaged("crc.xlsx");
        price.stored = false;
        const QByteArray deflated = xlsxOf(price);
        QTest::newRow("deflated part, another CRC-32")
            << withEntryChanged(deflated, "xl/worksheets/sheet1.xml", ZIP_CRC, 0x100) << "crc.xlsx"
            << "sheet1" << damaged("crc.xlsx");
        QTest::newRow("parts as written") << deflated << "crc.xlsx"
                                          << "sheet1" << QStringList{head, QStringLiteral("101|-")};
        QTest::newRow("part encrypted")
            << withEntryChanged(deflated, "xl/worksheets/sheet1.xml", ZIP_FLAGS, 1)
            << "zipcrypto.xlsx"
            << "sheet1"
            << QStringList{QStringLiteral(
                   "failed: ブック「zipcrypto.xlsx」は読めない形式で保存されています（ZIP "
                   "の暗号化か、"
                   "deflate 以外の圧縮）。Excel などで通常の形式で保存し直してください。")};
        // A note outside a cell: the texts after it are read.
        const QByteArray content =
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:"
            "office:1.0\" xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"sheet1\"><table:table-row>"
            "<office:annotation><text:p>note</text:p></office:annotation>"
            "<table:table-cell office:value-type=\"string\"><text:p>番号</text:p>"
            "</table:table-cell></table:table-row><table:table-row><table:table-cell "
            "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>"
            "</table:table></office:spreadsheet></office:body></office:document-content>";
        const std::vector<std::uint8_t> ods =
            fuzz::packSheetPart(reinterpret_cast<const std::uint8_t*>(content.constData()),
                                std::size_t(content.size()), false);
        QTest::newRow("note outside a cell")
            << QByteArray(reinterpret_cast<const char*>(ods.data()), qsizetype(ods.size()))
            << "note.ods"
            << "sheet1" << QStringList{QStringLiteral("番号"), QStringLiteral("x")};
        // Separated text: a byte order mark that the text after it belies, a NUL byte.
        QTest::newRow("UTF-8 mark, Shift-JIS text")
            << QByteArray("\xEF\xBB\xBF\x83\x52\x81\x5B\x83\x68\r\n1\r\n") << "bom.csv"
            << "bom"
            << QStringList{QStringLiteral("failed: 「bom.csv」の文字コードが UTF-8 でも Shift-JIS "
                                          "でもないため読めません。")};
        QTest::newRow("NUL byte") << QByteArray("a,b\r\n1,2\r\n3,\0\r\n", 15) << "nul.csv"
                                  << "nul"
                                  << QStringList{QStringLiteral(
                                         "failed: 「nul.csv」は 3 行目に NUL 文字 (0x00) "
                                         "を含むため、CSV として読めません。")};
    }
    void readerFaults() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QString, sheet);
        QFETCH(QStringList, rows);
        QCOMPARE(bytesTable(bytes, fileName, sheet), rows);
    }

    // .xlsx, .ods and separated text are read to their own formats' last row and column
    // (1,048,576 and 16,384), not to those of Excel 97-2003: a value in row 1,048,576 (70,000
    // in text) and in column 300 counts.
    void wideFormatsReadToTheirOwnLimits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("counted");
        XlsxFixture xlsx;
        xlsx.rows =
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>番号</t></is></c><c r=\"KN1\" "
            "t=\"inlineStr\"><is><t>遠い</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c>"
            "</row><row r=\"1048576\"><c r=\"A1048576\"><v>1048576</v></c><c r=\"KN1048576\">"
            "<v>5</v></c></row>";
        QTest::newRow("xlsx") << xlsxOf(xlsx) << "wide.xlsx"
                              << "2|1048576|5";
        const QByteArray content =
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:"
            "office:1.0\" xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"sheet1\"><table:table-row>"
            "<table:table-cell office:value-type=\"string\"><text:p>番号</text:p>"
            "</table:table-cell><table:table-cell table:number-columns-repeated=\"298\"/>"
            "<table:table-cell office:value-type=\"string\"><text:p>遠い</text:p>"
            "</table:table-cell></table:table-row><table:table-row><table:table-cell "
            "office:value-type=\"float\" office:value=\"2\"/></table:table-row><table:table-row "
            "table:number-rows-repeated=\"1048573\"><table:table-cell/></table:table-row>"
            "<table:table-row><table:table-cell office:value-type=\"float\" "
            "office:value=\"1048576\"/><table:table-cell table:number-columns-repeated=\"298\"/>"
            "<table:table-cell office:value-type=\"float\" office:value=\"5\"/></table:table-row>"
            "</table:table></office:spreadsheet></office:body></office:document-content>";
        const std::vector<std::uint8_t> ods =
            fuzz::packSheetPart(reinterpret_cast<const std::uint8_t*>(content.constData()),
                                std::size_t(content.size()), false);
        QTest::newRow("ods") << QByteArray(reinterpret_cast<const char*>(ods.data()),
                                           qsizetype(ods.size()))
                             << "wide.ods"
                             << "2|1048576|5";
        QByteArray csv = "番号" + QByteArray(298, ',') + ",遠い\n";
        for (int r = 2; r < 70000; ++r) csv += QByteArray::number(r) + "\n";
        csv += "70000" + QByteArray(298, ',') + ",5\n";
        QTest::newRow("csv") << csv << "wide.csv"
                             << "69999|70000|5";
    }
    void wideFormatsReadToTheirOwnLimits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QString, counted);
        QTemporaryDir dir;
        QFile f(dir.filePath(fileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        RecordSource source;
        const Result r = source.open(
            f.fileName(), QStringLiteral("select count(*), max(番号), max(遠い) from [sheet1$]"));
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(QStringList({*source.value(0), *source.value(1), *source.value(2)})
                     .join(QLatin1Char('|')),
                 counted);
    }

    // A number field compares as a number, as the cell of a .xls does ("98" < 100); a field
    // kept as text ("1.50") does not.
    void csvNumbersCompareAsNumbers() {
        RecordSource source;
        QVERIFY(source.open(testData(QStringLiteral("csv-utf8.csv")),
                            QStringLiteral("select バーコード from [x$] where 価格 < 100")));
        qint64 rows = 0;
        QVERIFY(source.count(rows));
        QCOMPARE(rows, 1);
        QCOMPARE(source.value(0), Field(QStringLiteral("0012345678905")));
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
