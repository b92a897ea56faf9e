// The workbook reader on real files: refusals, formula results, the rarer records, dates, and
// every plain cell of every test workbook against FreeXL, an independent reader.
#include "FuzzWorkbook.h"
#include "datasource/Workbook.h"
#include "support/TestDoubles.h"

#include <freexl.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace pellix;
using namespace pellix::datasource;
using pellix::test::testData;

Q_DECLARE_METATYPE(pellix::ErrorKind)

namespace {

const Cell* cellAt(const Sheet& sheet, int row, int col) {
    for (const Cell& c : sheet.cells)
        if (int(c.row) == row && c.col == col) return &c;
    return nullptr;
}

QString textOf(const Workbook& wb, const Cell* c) {
    return c && c->type == CellType::Text ? QString::fromUtf8(wb.text(c->text)) : QString();
}

// A date serial as FreeXL writes dates: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
QString isoDate(double serial, bool mode1904, int freexlType) {
    const double days = std::floor(serial);
    const qint64 seconds = std::llround((serial - days) * 86400.0);
    const QDate base = mode1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = base.addDays(qint64(days) + (!mode1904 && days < 60 ? 1 : 0));
    const QString time = QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    if (freexlType == FREEXL_CELL_TIME) return time;
    if (freexlType == FREEXL_CELL_DATETIME)
        return date.toString(Qt::ISODate) + QLatin1Char(' ') + time;
    return date.toString(Qt::ISODate);
}

}  // namespace

class tst_workbook : public QObject {
    Q_OBJECT
  private slots:
    void refusals_data();
    void refusals();
    void sheetNamesIgnoreLetterCase();
    void formulaResults();
    void sharedStringsAcrossContinuePieces();
    void numberFormatsMarkDates();
    void sameFileAgreesWithFreexl_data();
    void sameFileAgreesWithFreexl();
    void fuzzRegressionsReadCleanly();
    void otherWritersStreams_data();
    void otherWritersStreams();
    void sheetsAtOnePlaceAreReadOnce();
};

void tst_workbook::refusals_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("description");
    QTest::newRow("missing file") << testData(QStringLiteral("no-such-book.xls"))
                                  << ErrorKind::PathUnusable
                                  << QStringLiteral(
                                         "ブック「%1」を開けません。ファイルが見つかりません。")
                                         .arg(testData(QStringLiteral("no-such-book.xls")));
    QTest::newRow("folder") << testData(QString()) << ErrorKind::PathUnusable
                            << QStringLiteral(
                                   "ブック「%1」を開けません。ファイルではなくフォルダーです。")
                                   .arg(testData(QString()));
    QTest::newRow("csv text")
        << testData(QStringLiteral("not-a-workbook.xls")) << ErrorKind::NotWorkbook
        << QStringLiteral(
               "「not-a-workbook.xls」は読める形式のブックではありません。読めるのは "
               "Excel (.xls .xlsx)、OpenDocument (.ods)、CSV (.csv .txt) のファイルです。");
    QTest::newRow("truncated") << testData(QStringLiteral("truncated.xls")) << ErrorKind::Corrupt
                               << QStringLiteral(
                                      "ブック「truncated.xls」は壊れているため読めません。");
    QTest::newRow("password")
        << testData(QStringLiteral("protected.xls")) << ErrorKind::Protected
        << QStringLiteral(
               "ブック「protected.xls」はパスワードで保護されているため読めません。"
               "保護を解除して保存し直してください。");
    QTest::newRow("Excel 95")
        << testData(QStringLiteral("old-format.xls")) << ErrorKind::OldFormat
        << QStringLiteral(
               "「old-format.xls」は Excel 95 以前の形式のブックです。Excel 97-2003 "
               "形式で保存し直してください。");
}

void tst_workbook::refusals() {
    QFETCH(QString, path);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, description);
    Workbook wb;
    const Result s = wb.openFile(path);
    QVERIFY(!s.ok());
    QCOMPARE(s.kind, kind);
    QCOMPARE(s.message, description);
    QVERIFY(wb.sheetNames().isEmpty());
}

void tst_workbook::sheetNamesIgnoreLetterCase() {
    Workbook wb;
    QVERIFY(wb.openFile(testData(QStringLiteral("awkward-cells.xls"))).ok());
    QCOMPARE(wb.sheetNames(), (QStringList{QStringLiteral("sheet1"), QStringLiteral("在庫"),
                                           QStringLiteral("Sheet With Space")}));
    QCOMPARE(wb.findSheet(QStringLiteral("SHEET1")), 0);
    QCOMPARE(wb.findSheet(QStringLiteral("在庫")), 1);
    QCOMPARE(wb.findSheet(QStringLiteral("sheet with space")), 2);
    QCOMPARE(wb.findSheet(QStringLiteral("Sheet With Space ")), -1);  // nothing is trimmed

    Workbook wide;
    QVERIFY(wide.openFile(testData(QStringLiteral("formulas.xls"))).ok());
    QCOMPARE(wide.findSheet(QStringLiteral("ｗｉｄｅ")), 2);  // full-width letters have case too
    QCOMPARE(wide.findSheet(QStringLiteral("wide")), -1);     // but width is not case
}

void tst_workbook::formulaResults() {
    Workbook wb;
    QVERIFY(wb.openFile(testData(QStringLiteral("formulas.xls"))).ok());
    std::shared_ptr<const Sheet> kept;
    QVERIFY(wb.readSheet(0, kept).ok());
    const Sheet& s = *kept;

    const Cell* taxed = cellAt(s, 1, 4);  // =ROUND(D2*1.1,0)
    QVERIFY(taxed && taxed->formula);
    QCOMPARE(taxed->type, CellType::Number);
    QCOMPARE(taxed->number, 110.0);

    const Cell* code = cellAt(s, 2, 0);  // a text result in the STRING record
    QVERIFY(code && code->formula);
    QCOMPARE(textOf(wb, code), QStringLiteral("4900012345679"));
    QCOMPARE(textOf(wb, cellAt(s, 2, 1)), QStringLiteral("食品"));

    const Cell* flag = cellAt(s, 2, 5);
    QVERIFY(flag && flag->type == CellType::Boolean && flag->code == 1);
    const Cell* no = cellAt(s, 3, 5);
    QVERIFY(no && no->type == CellType::Boolean && no->code == 0);
    const Cell* div0 = cellAt(s, 3, 3);
    QVERIFY(div0 && div0->type == CellType::Error);
    QCOMPARE(Workbook::errorText(div0->code), QStringLiteral("#DIV/0!"));
    QVERIFY(!cellAt(s, 3, 2));  // ="" is an empty cell

    // A text result of 7200 characters: STRING and two CONTINUE records, 16-bit then 8-bit.
    const QString longText = textOf(wb, cellAt(s, 4, 2));
    QCOMPARE(longText, QString(4200, QChar(u'あ')) + QString(3000, QLatin1Char('x')));

    // Formatted rows without values hold no cells.
    QVERIFY(!cellAt(s, 5, 0));
    QVERIFY(!cellAt(s, 7, 3));
}

void tst_workbook::sharedStringsAcrossContinuePieces() {
    // The shared strings of this workbook are stored in CONTINUE pieces of 61 bytes: strings
    // break across pieces mid-text with the character width changing, one carries rich text
    // runs and one a phonetic reading.
    Workbook wb;
    QVERIFY(wb.openFile(testData(QStringLiteral("formulas.xls"))).ok());
    std::shared_ptr<const Sheet> kept;
    QVERIFY(wb.readSheet(1, kept).ok());
    const Sheet& s = *kept;
    QCOMPARE(textOf(wb, cellAt(s, 1, 4)), QStringLiteral("ふりがな付き"));
    QCOMPARE(textOf(wb, cellAt(s, 2, 4)), QStringLiteral("太字と普通"));
    QCOMPARE(textOf(wb, cellAt(s, 3, 4)), QStringLiteral("Latin ü and 日本語 in one string"));
    QCOMPARE(textOf(wb, cellAt(s, 5, 4)),
             QStringLiteral("Latin then 日本語 across pieces ").repeated(8));
    QCOMPARE(textOf(wb, cellAt(s, 0, 5)), QStringLiteral("日時"));
    // One MULRK record holds the row 11, 22, ... 66.
    for (int c = 0; c < 6; ++c) {
        const Cell* n = cellAt(s, 4, c);
        QVERIFY(n && n->type == CellType::Number);
        QCOMPARE(n->number, 11.0 * (c + 1));
    }
}

void tst_workbook::numberFormatsMarkDates() {
    Workbook wb;
    QVERIFY(wb.openFile(testData(QStringLiteral("formulas.xls"))).ok());
    QVERIFY(!wb.dateMode1904());
    std::shared_ptr<const Sheet> kept;
    QVERIFY(wb.readSheet(1, kept).ok());
    const Sheet& s = *kept;
    QVERIFY(cellAt(s, 1, 0)->date);   // yyyy/mm/dd
    QVERIFY(cellAt(s, 2, 0)->date);   // built-in format 14
    QVERIFY(cellAt(s, 1, 5)->date);   // yyyy/mm/dd hh:mm
    QVERIFY(cellAt(s, 2, 5)->date);   // h:mm:ss
    QVERIFY(!cellAt(s, 3, 3)->date);  // "¥"#,##0 with a colour section
    QVERIFY(!cellAt(s, 3, 5)->date);  // 0.00E+00
    QVERIFY(!cellAt(s, 1, 3)->date);  // General

    Workbook wb1904;
    QVERIFY(wb1904.openFile(testData(QStringLiteral("dates1904.xls"))).ok());
    QVERIFY(wb1904.dateMode1904());
}

void tst_workbook::sameFileAgreesWithFreexl_data() {
    QTest::addColumn<QString>("file");
    // Left out: workbooks this reader refuses on purpose (FreeXL reads Excel 95 and ignores the
    // password record), and the two whose shared strings come in small CONTINUE pieces, on
    // which FreeXL reads uninitialised memory (valgrind shows it); plain-cells.xls holds the
    // same cells with ordinary pieces.
    const QStringList skipped = {"old-format.xls", "protected.xls", "formulas.xls",
                                 "dates1904.xls"};
    const QStringList files =
        QDir(testData(QString())).entryList({QStringLiteral("*.xls")}, QDir::Files);
    for (const QString& f : files)
        if (!skipped.contains(f)) QTest::newRow(qPrintable(f)) << f;
}

// A cell as text for comparing: its kind and value.
static QString mineAsText(const Workbook& wb, const Cell* c, int freexlType) {
    if (!c) return QStringLiteral("null");
    switch (c->type) {
        case CellType::Number:
            if (c->date)
                return QStringLiteral("date ") + isoDate(c->number, wb.dateMode1904(), freexlType);
            return QStringLiteral("number ") + QString::number(c->number, 'g', 17);
        case CellType::Text:
            return QStringLiteral("text ") + QString::fromUtf8(wb.text(c->text));
        case CellType::Boolean:
            return QStringLiteral("number %1").arg(c->code);
        case CellType::Error:
            // FreeXL reads an error cell as a Boolean: 1 for every error code but #NULL! (0).
            return QStringLiteral("number %1").arg(c->code ? 1 : 0);
        case CellType::Empty:
            break;
    }
    return QStringLiteral("null");
}

static QString theirsAsText(const FreeXL_CellValue& v) {
    switch (v.type) {
        case FREEXL_CELL_NULL:
            return QStringLiteral("null");
        case FREEXL_CELL_INT:
            return QStringLiteral("number ") + QString::number(double(v.value.int_value), 'g', 17);
        case FREEXL_CELL_DOUBLE:
            return QStringLiteral("number ") + QString::number(v.value.double_value, 'g', 17);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: {
            const QString t = QString::fromUtf8(v.value.text_value);
            return t.isEmpty() ? QStringLiteral("null")
                               : QStringLiteral("text ") + t;  // empty text = empty cell
        }
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return QStringLiteral("date ") + QString::fromUtf8(v.value.text_value);
    }
    return QStringLiteral("unknown");
}

void tst_workbook::sameFileAgreesWithFreexl() {
    QFETCH(QString, file);
    const QString path = testData(file);
    Workbook wb;
    const Result mine = wb.openFile(path);
    const void* handle = nullptr;
    const int theirs = freexl_open(QFile::encodeName(path).constData(), &handle);
    const auto closer = qScopeGuard([&] { freexl_close(handle); });
    QCOMPARE(mine.ok(), theirs == FREEXL_OK && handle);
    if (!mine.ok()) return;

    unsigned int sheets = 0;
    QCOMPARE(freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets), FREEXL_OK);
    QCOMPARE(qsizetype(sheets), wb.sheetNames().size());
    int compared = 0;
    for (unsigned short i = 0; i < sheets; ++i) {
        const char* name = nullptr;
        QCOMPARE(freexl_get_worksheet_name(handle, i, &name), FREEXL_OK);
        QCOMPARE(QString::fromUtf8(name), wb.sheetNames()[i]);
        QCOMPARE(freexl_select_active_worksheet(handle, i), FREEXL_OK);
        unsigned int rows = 0;
        unsigned short cols = 0;
        QCOMPARE(freexl_worksheet_dimensions(handle, &rows, &cols), FREEXL_OK);
        std::shared_ptr<const Sheet> kept;
        QVERIFY(wb.readSheet(i, kept).ok());
        const Sheet& sheet = *kept;
        for (const Cell& c : sheet.cells)
            QVERIFY2(c.row < rows && c.col < cols, "a cell outside FreeXL's sheet");
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short col = 0; col < cols; ++col) {
                FreeXL_CellValue v;
                QCOMPARE(freexl_get_cell_value(handle, r, col, &v), FREEXL_OK);
                const Cell* c = cellAt(sheet, int(r), col);
                if (c && c->formula) continue;  // FreeXL has no formula results
                const QString where =
                    QStringLiteral("%1 R%2C%3: ").arg(wb.sheetNames()[i]).arg(r + 1).arg(col + 1);
                QCOMPARE(where + mineAsText(wb, c, v.type), where + theirsAsText(v));
                ++compared;
            }
        }
    }
    QVERIFY(compared > 0);
}

void tst_workbook::fuzzRegressionsReadCleanly() {
    // Inputs that once crashed, hung or upset a sanitizer: each must now be read or refused.
    // Whole files in the folder itself, bare workbook streams in biff/.
    for (const bool streams : {false, true}) {
        const QDir dir(QStringLiteral(PELLIX_FUZZ_REGRESSIONS) + (streams ? "/biff" : ""));
        for (const QString& f : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
            if (streams)
                fuzz::readWorkbookStream(data, std::size_t(bytes.size()));
            else
                fuzz::readWorkbook(data, std::size_t(bytes.size()));
        }
    }
}

// Workbooks of Excel 97-2003 as other writers store them: the workbook stream named "Book" (the
// name of Excel 95's stream) and formula records under their older identifier 0x0406. Each reads
// as the same workbook stored the usual way.
void tst_workbook::otherWritersStreams_data() {
    QTest::addColumn<QByteArray>("streamName");
    QTest::addColumn<bool>("olderFormulaId");
    QTest::newRow("stream Book") << QByteArray("Book") << false;
    QTest::newRow("stream BOOK") << QByteArray("BOOK") << false;
    QTest::newRow("formula records 0x0406") << QByteArray("Workbook") << true;
}

void tst_workbook::otherWritersStreams() {
    QFETCH(QByteArray, streamName);
    QFETCH(bool, olderFormulaId);
    QFile file(testData(QStringLiteral("formulas.xls")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const std::vector<std::uint8_t> original(raw.begin(), raw.end());
    std::vector<std::uint8_t> stream = fuzz::workbookStreamOf(original);
    QVERIFY(!stream.empty());
    int changed = 0;
    for (std::size_t pos = 0; olderFormulaId && pos + 4 <= stream.size();
         pos += 4 + std::size_t(stream[pos + 2] | (stream[pos + 3] << 8))) {
        if (stream[pos] == 0x06 && stream[pos + 1] == 0x00) {
            stream[pos + 1] = 0x04;
            ++changed;
        }
    }
    QVERIFY(!olderFormulaId || changed > 0);
    const std::string expected = fuzz::readingOf(original);
    QVERIFY2(expected.rfind("0 ", 0) == 0, expected.c_str());
    QCOMPARE(fuzz::readingOf(
                 fuzz::packWorkbookStream(stream.data(), stream.size(), streamName.constData())),
             expected);
}

// Two sheet entries that give one place in the stream: the sheet there is read once, and both
// names have its cells.
void tst_workbook::sheetsAtOnePlaceAreReadOnce() {
    QFile file(testData(QStringLiteral("formulas.xls")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    std::vector<std::uint8_t> stream =
        fuzz::workbookStreamOf(std::vector<std::uint8_t>(raw.begin(), raw.end()));
    std::vector<std::size_t> entries;  // where each BOUNDSHEET record's body starts
    for (std::size_t pos = 0; pos + 4 <= stream.size();
         pos += 4 + std::size_t(stream[pos + 2] | (stream[pos + 3] << 8)))
        if (stream[pos] == 0x85 && stream[pos + 1] == 0x00) entries.push_back(pos + 4);
    QVERIFY(entries.size() >= 2);
    std::copy_n(stream.begin() + std::ptrdiff_t(entries[0]), 4,
                stream.begin() + std::ptrdiff_t(entries[1]));
    const std::vector<std::uint8_t> packed = fuzz::packWorkbookStream(stream.data(), stream.size());

    Workbook wb;
    QVERIFY(wb.openBytes(QByteArray(reinterpret_cast<const char*>(packed.data()),
                                    qsizetype(packed.size())),
                         QStringLiteral("two-names.xls"))
                .ok());
    std::shared_ptr<const Sheet> first, second;
    QVERIFY(wb.readSheet(0, first).ok());
    QVERIFY(wb.readSheet(1, second).ok());
    QVERIFY(!first->cells.empty());
    QCOMPARE(second.get(), first.get());
}

QTEST_GUILESS_MAIN(tst_workbook)
#include "tst_workbook.moc"
