// Workbooks made to ask the readers for far more than their size: each is refused, or read within
// its budget, and reading stops at its deadline. The inputs are generated when the test starts
// (tests/data/make_hostile_workbooks.py).

#include "datasource/Workbook.h"
#include "support/TestDoubles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace pellix;
using namespace pellix::datasource;
using pellix::test::testData;

Q_DECLARE_METATYPE(pellix::ErrorKind)

namespace {

// Opens the workbook and reads its first sheet: the first failure, or success.
Result openAndRead(const QString& path, Workbook& wb, std::shared_ptr<const Sheet>& sheet) {
    if (Result r = wb.openFile(path); !r) return r;
    return wb.readSheet(0, sheet);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class tst_hostile_workbooks : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void zip64IsRead();
    void longDirectoryWithinTheBoundsIsRead();
    void csvCellsCountAgainstTheBudget();
    void partNamedBySeveralSheetsIsReadOnce();
    void readingStopsAtTheDeadline_data();
    void readingStopsAtTheDeadline();
    void longNamesAreShortened();

  private:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

void tst_hostile_workbooks::initTestCase() {
    QVERIFY(dir_.isValid());
    QProcess make;
    make.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(PELLIX_SOURCE_DIR "/tests/data/make_hostile_workbooks.py"), dir_.path()});
    QVERIFY(make.waitForFinished(120000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
}

void tst_hostile_workbooks::refused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    const QString beyond = QStringLiteral(
        "ブック「%1」のシート「sheet1」は 1048576 行か 16384 列を超えるため読めません。");
    const QString tooLarge = QStringLiteral(
        "ブック「%1」は読み込むと大きすぎるため読めません（文字列かセルが多すぎます）。");
    const QString unreadable = QStringLiteral(
        "ブック「%1」は読めない形式で保存されています（ZIP の暗号化か、deflate "
        "以外の圧縮）。Excel などで通常の形式で保存し直してください。");
    // Repeats of 2^62 add up past any counter; the value after them lies beyond the last row or
    // column, not back at the top.
    QTest::newRow("rows repeated 2^62 times")
        << QStringLiteral("ods-rows-repeated.ods") << ErrorKind::Corrupt << beyond;
    QTest::newRow("columns repeated 2^62 times")
        << QStringLiteral("ods-columns-repeated.ods") << ErrorKind::Corrupt << beyond;
    // Two million cells from a file of a few hundred bytes.
    QTest::newRow("cell repeated across and down")
        << QStringLiteral("ods-cells-repeated.ods") << ErrorKind::Corrupt
        << QStringLiteral("ブック「%1」は値のあるセルが多すぎるため読めません。");
    // A text of 20 MB from 2 KB of file.
    QTest::newRow("spaces 1000 at a time")
        << QStringLiteral("ods-spaces.ods") << ErrorKind::Corrupt << tooLarge;
    // Four million texts, each an empty one.
    QTest::newRow("empty shared strings")
        << QStringLiteral("xlsx-empty-strings.xlsx") << ErrorKind::Corrupt << tooLarge;
    // A start tag of 20,000 attributes, and compound files whose directory the container library
    // would walk too deep or around a loop, or whose entries are damaged: refused as damaged
    // before the library reads them.
    const QString damaged = QStringLiteral("ブック「%1」は壊れているため読めません。");
    for (const char* file :
         {"xlsx-attributes.xlsx", "xls-dir-chain.xls", "xls-dir-nested.xls",
          "xls-root-own-child.xls", "xls-name-length-0.xls", "xls-name-length-ffff.xls",
          "xls-stream-4gib.xls", "xls-mini-outside.xls", "xls-v4-short.xls"})
        QTest::newRow(file) << QString::fromLatin1(file) << ErrorKind::Corrupt << damaged;
    QTest::newRow("LZMA") << QStringLiteral("xlsx-lzma.xlsx") << ErrorKind::NotWorkbook
                          << unreadable;
    QTest::newRow("AES") << QStringLiteral("xlsx-aes.xlsx") << ErrorKind::NotWorkbook << unreadable;
}

void tst_hostile_workbooks::refused() {
    QFETCH(QString, file);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    Workbook wb;
    std::shared_ptr<const Sheet> sheet;
    const Result r = openAndRead(dir_.filePath(file), wb, sheet);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.message, message.arg(file));
    QVERIFY(!sheet);
    // Refused again at once, the same way.
    if (!wb.sheetNames().isEmpty()) QCOMPARE(wb.readSheet(0, sheet).message, r.message);
}

// A directory of 8,000 entries in one chain, within the bounds, is read.
void tst_hostile_workbooks::longDirectoryWithinTheBoundsIsRead() {
    Workbook wb;
    std::shared_ptr<const Sheet> sheet;
    const Result r = openAndRead(path("xls-dir-within.xls"), wb, sheet);
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(sheet->cells.size(), std::size_t(4));
    QCOMPARE(sheet->cells[3].number, 150.0);
}

void tst_hostile_workbooks::zip64IsRead() {
    Workbook wb;
    std::shared_ptr<const Sheet> sheet;
    const Result r = openAndRead(path("xlsx-zip64.xlsx"), wb, sheet);
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(sheet->cells.size(), std::size_t(4));
    QCOMPARE(sheet->cells[3].number, 150.0);
}

// Separated text counts its cells like every other format: 32,769 lines of 256 values, one more
// line than the 8,388,608 cells a workbook may hold.
void tst_hostile_workbooks::csvCellsCountAgainstTheBudget() {
    QByteArray line = QByteArray("1,").repeated(255) + "1\n";
    Workbook wb;
    QVERIFY(wb.openBytes(line.repeated(32768), QStringLiteral("most.csv")).ok());
    const Result r = wb.openBytes(line.repeated(32769), QStringLiteral("many.csv"));
    QCOMPARE(r.kind, ErrorKind::Corrupt);
    QCOMPARE(r.message,
             QStringLiteral("ブック「many.csv」は値のあるセルが多すぎるため読めません。"));
}

// 64 sheet entries name one part of 2 MB: the part is unpacked and read once, and every entry
// has its cells.
void tst_hostile_workbooks::partNamedBySeveralSheetsIsReadOnce() {
    Workbook wb;
    QVERIFY(wb.openFile(path("xlsx-shared-part.xlsx")).ok());
    QCOMPARE(wb.sheetNames().size(), 64);
    std::shared_ptr<const Sheet> first;
    QVERIFY(wb.readSheet(0, first).ok());
    QCOMPARE(first->cells.size(), std::size_t(4));
    for (int i = 1; i < 64; ++i) {
        std::shared_ptr<const Sheet> sheet;
        QVERIFY(wb.readSheet(i, sheet).ok());
        QCOMPARE(sheet.get(), first.get());
    }
}

void tst_hostile_workbooks::readingStopsAtTheDeadline_data() {
    QTest::addColumn<QString>("file");
    for (const char* name : {"sample.xls", "sample.xlsx", "sample.ods", "sample.csv"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A deadline already passed: every reader stops before its first sheet; a sheet whose reading
// was stopped is read under the next deadline.
void tst_hostile_workbooks::readingStopsAtTheDeadline() {
    QFETCH(QString, file);
    const QString late = QStringLiteral("ブックの読み込みに時間がかかりすぎるため中止しました。");
    const QByteArray bytes = contents(testData(file));
    QVERIFY(!bytes.isEmpty());

    Workbook wb;
    Result r = wb.openBytes(bytes, file, QDeadlineTimer(0));
    QCOMPARE(r.kind, ErrorKind::Interrupted);
    QCOMPARE(r.message, late);
    QVERIFY(wb.sheetNames().isEmpty());

    QVERIFY(wb.openBytes(bytes, file).ok());
    std::shared_ptr<const Sheet> sheet;
    r = wb.readSheet(0, sheet, QDeadlineTimer(0));
    QCOMPARE(r.kind, ErrorKind::Interrupted);
    QCOMPARE(r.message, late);
    QVERIFY(wb.readSheet(0, sheet).ok());
    QVERIFY(!sheet->cells.empty());

    QCOMPARE(Workbook().openFile(testData(file), QDeadlineTimer(0)).kind, ErrorKind::Interrupted);
}

// A file name of 300 characters is cut to 100 in a message.
void tst_hostile_workbooks::longNamesAreShortened() {
    const QString name = QString(300, QLatin1Char('x')) + QStringLiteral(".xlsx");
    Workbook wb;
    const Result r = wb.openBytes(contents(path("xlsx-lzma.xlsx")), name);
    QCOMPARE(r.kind, ErrorKind::NotWorkbook);
    QVERIFY2(r.message.contains(QString(100, QLatin1Char('x')) + QStringLiteral("…（全305文字）")),
             qPrintable(r.message));
    QVERIFY(!r.message.contains(QString(101, QLatin1Char('x'))));
}

QTEST_GUILESS_MAIN(tst_hostile_workbooks)
#include "tst_hostile_workbooks.moc"
