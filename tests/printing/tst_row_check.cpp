// The layout check of a row's label, measured on the application printer ("Pellix PDF") with
// the renderer's own fonts: texts over texts and items outside the printable area.
#include "datasource/RecordSource.h"
#include "platform/Regional.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/Module1.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "settings/PrinterCalibration.h"
#include "support/RecordingSurface.h"
#include "support/TestDoubles.h"

#include <QtTest>
#include <memory>

using namespace pellix;
using printing::RowProblem;

// Runs the row check against a printer bound in init, so every measure comes from that printer's
// fonts, and compares the problems it reports for a label built from one four-field record.
class tst_row_check : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void layout_data();
    void layout();
    void characters_data();
    void characters();
    void reasonsDescribeThePrintedLabel_data();
    void reasonsDescribeThePrintedLabel();
    void measuresFollowTheFont();
    void calibratedPositionIsChecked();

  private:
    // Created in init and released in cleanup, so a calibration that calibratedPositionIsChecked
    // keeps in this home's settings folder does not reach the next test.
    std::unique_ptr<test::TempConfigHome> home;
    // Bound to the PDF printer in init; most slots build their measuring surface on it.
    std::unique_ptr<platform::QtPrinterSystem> printers;
};

void tst_row_check::init() {
    home = std::make_unique<test::TempConfigHome>();
    printers = std::make_unique<platform::QtPrinterSystem>();
    // indexOf gives -1 when the PDF printer is not installed; the QVERIFY stops the test when bind
    // reports failure, so no slot measures on an unbound printer.
    QVERIFY(printers->bind(int(printers->installedPrinters().indexOf(platform::kPdfPrinterName))));
}

void tst_row_check::cleanup() {
    // Released in the reverse order of their creation in init.
    printers.reset();
    home.reset();
}

// Each row gives the second title, the three position values as the check receives them (strings),
// and the exact problem list expected.
void tst_row_check::layout_data() {
    QTest::addColumn<QString>("title2");
    QTest::addColumn<QStringList>("positions");
    QTest::addColumn<QList<RowProblem>>("problems");
    // A second title short enough to leave the price clear when the label sits at the origin 10,
    // 20, 0.
    const QString fits = QStringLiteral("税込価格");
    const QStringList origin{"10", "20", "0"};
    QTest::newRow("clean") << fits << origin << QList<RowProblem>{};
    // Each expected problem holds the row number, the column, the value as printed, the reason,
    // and a final flag that is true in every row here.
    QTest::newRow("a longer second title runs into the price")
        << QStringLiteral("本体価格（税抜）") << origin
        << QList<RowProblem>{{1, "タイトル2", "本体価格（税抜）", "「価格」に重なります。", true}};
    QTest::newRow("-3 vertically cuts the first title off")
        << fits << QStringList{"10", "-3", "0"}
        << QList<RowProblem>{
               {1, "タイトル1", "タイトル", "用紙の印刷範囲からはみ出します。", true}};
    const QString out = QStringLiteral("用紙の印刷範囲からはみ出します。");
    // Shifted to 205 across, every text and the barcode fall outside, and the position gets its
    // own problem whose value joins the first two values as "205, 20"; the list is compared in
    // order, so the check's reporting order is fixed here too.
    QTest::newRow("the label block past the page's right edge")
        << fits << QStringList{"205", "20", "0"}
        << QList<RowProblem>{{1, "タイトル1", "タイトル", out, true},
                             {1, "品名", "りんご", out, true},
                             {1, "名称", "青森県産", out, true},
                             {1, "価格", "1500", out, true},
                             {1, "タイトル2", "税込価格", out, true},
                             {1, "印刷位置", "205, 20",
                              "この印刷位置ではラベルが用紙の印刷範囲からはみ出します。", true},
                             {1, "バーコード", "4901234567894", out, true}};
    // The row name reads the third value as points added to the type; with 20 more, five texts
    // overlap a neighbour, and the reason names the text each one is covered by.
    QTest::newRow("+20 points: texts over texts")
        << fits << QStringList{"10", "20", "20"}
        << QList<RowProblem>{{1, "品名", "りんご", "「タイトル1」に重なります。", true},
                             {1, "名称", "青森県産", "「タイトル1」に重なります。", true},
                             {1, "タイトル1", "タイトル", "「価格」に重なります。", true},
                             {1, "タイトル2", "税込価格", "「品名」に重なります。", true},
                             {1, "バーコード", "4901234567894", "「名称」に重なります。", true}};
}

void tst_row_check::layout() {
    QFETCH(QString, title2);
    QFETCH(QStringList, positions);
    QFETCH(QList<RowProblem>, problems);
    // The record's four fields are barcode, item name, name and price, in the order the expected
    // problems name their values.
    const printing::LabelJob data = printing::recordLabel(
        datasource::Record::ofRow({QStringLiteral("4901234567894"), QStringLiteral("りんご"),
                                   QStringLiteral("青森県産"), QStringLiteral("1500")}));
    printing::QPainterSurface measure(*printers);
    const QList<RowProblem> found = printing::checkRow(
        1, data, {QStringLiteral("タイトル"), title2}, {positions[0], positions[1], positions[2]},
        printing::labelBaseFont(), measure);
    // The lines from problemLine serve only as the failure message.
    QStringList lines;
    for (const RowProblem& p : found) lines << printing::problemLine(p);
    // QList equality compares size, order and every field, so an extra, missing or reordered
    // problem fails the row.
    QVERIFY2(found == problems, qPrintable(lines.join(u'\n')));
}

void tst_row_check::characters_data() {
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("reason");  // none when the row has no problem
    // An empty reason means the row must come out with no problem at all.
    QTest::newRow("kana and kanji") << QStringLiteral("りんご①") << QString();
    // Control characters are left out of the label without a word: they show nothing.
    QTest::newRow("a control character") << QStringLiteral("りん\u0001ご\t") << QString();
    // The expected reason quotes the missing character and its code point, U+1F34E.
    QTest::newRow("an emoji") << QStringLiteral("りんご\U0001F34E")
                              << QStringLiteral(
                                     "ラベルの書体にない文字 「\U0001F34E」(U+1F34E) を含みます。"
                                     "その文字は印刷されません。");
    // 0xD83C is a lone first half of a surrogate pair; the reason is filled in with arg so that
    // the lone code unit enters the expected text as a QChar.
    QTest::newRow("a half of a character")
        << QStringLiteral("りんご") + QChar(0xD83C)
        << QStringLiteral(
               "ラベルの書体にない文字 「%1」(U+D83C) を含みます。その文字は印刷されません。")
               .arg(QChar(0xD83C));
}

// Only the item name varies; titles and position are the clean ones from layout, so any problem
// can only come from the item name.
void tst_row_check::characters() {
    QFETCH(QString, itemName);
    QFETCH(QString, reason);
    const printing::LabelJob data = printing::recordLabel(
        datasource::Record::ofRow({QStringLiteral("4901234567894"), itemName,
                                   QStringLiteral("青森県産"), QStringLiteral("1500")}));
    printing::QPainterSurface measure(*printers);
    const QList<RowProblem> found =
        printing::checkRow(1, data, {QStringLiteral("タイトル"), QStringLiteral("税込価格")},
                           {"10", "20", "0"}, printing::labelBaseFont(), measure);
    QList<RowProblem> expected;
    // At most one problem is expected, always on the item name column with the item name as its
    // value.
    if (!reason.isEmpty()) expected.push_back({1, "品名", itemName, reason, true});
    QStringList lines;
    for (const RowProblem& p : found) lines << printing::problemLine(p);
    QVERIFY2(found == expected, qPrintable(lines.join(u'\n')));
}

void tst_row_check::reasonsDescribeThePrintedLabel_data() {
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("price");
    // The texts the label prints, in order, blanks left out ("<price>": the price as the label
    // formats it); empty when nothing comes out.
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<bool>("bars");        // the barcode is drawn
    QTest::addColumn<QStringList>("why");  // column and reason of each problem

    const QString title = QStringLiteral("タイトル");
    const QStringList block{QStringLiteral("りんご"), QStringLiteral("青森県産"),
                            QStringLiteral("<price>"), QStringLiteral("税込価格")};
    const QString noBars = QStringLiteral("バーコードのないラベルになります。");
    // The barcode prints grouped as 1, 6 and 6 digits with two spaces between: 4901234567894
    // becomes "4  901234  567894".
    QTest::newRow("clean") << "4901234567894"
                           << "1500"
                           << QStringList{title} + block + QStringList{"4  901234  567894"} << true
                           << QStringList{};
    // With no barcode only the first title prints, no picture is drawn, and a single reason
    // explains both.
    QTest::newRow("empty barcode: the header alone")
        << ""
        << "1500" << QStringList{title} << false
        << QStringList{
               "バーコード: バーコードが空です。見出しだけのラベルになり、品名・名称・価格・"
               "バーコードは印刷されません。"};
    QTest::newRow("blanks for a barcode: the label without bars")
        << "  "
        << "1500" << QStringList{title} + block << false
        << QStringList{"バーコード: バーコードが空白だけです。" + noBars};
    // The barcode text still prints, letter included, but the bars are left out.
    QTest::newRow("letters in the barcode: the label without bars")
        << "49012345X7894"
        << "1500" << QStringList{title} + block + QStringList{"4  901234  5X7894"} << false
        << QStringList{"バーコード: 数字以外の文字を含みます。" + noBars};
    QTest::newRow("wrong check digit: the label without bars")
        << "4901234567890"
        << "1500" << QStringList{title} + block + QStringList{"4  901234  567890"} << false
        << QStringList{"バーコード: チェックデジットが違います（正しくは 4）。" + noBars};
    // The second title prints in the price's place with no price beside it, while the barcode and
    // its bars stay.
    QTest::newRow("empty price: the second title without a price")
        << "4901234567894"
        << "" << QStringList{title, "りんご", "青森県産", "税込価格", "4  901234  567894"} << true
        << QStringList{"価格: 価格が空です。「税込価格」だけで価格のないラベルになります。"};
    // A price that is not a number ends the run: nothing counts as printed and print_label's
    // outcome must be false.
    QTest::newRow("price in words: nothing prints, the run stops")
        << "4901234567894"
        << "オープン価格" << QStringList{} << false
        << QStringList{"価格: 数値ではありません。印刷はこの行で止まります。"};
}

// Each reason a row's check gives says what the renderer prints for the row.
void tst_row_check::reasonsDescribeThePrintedLabel() {
    // The first half compares the check's reasons; the second prints the same row and compares
    // what the renderer actually drew.
    QFETCH(QString, barcode);
    QFETCH(QString, price);
    QFETCH(QStringList, printed);
    QFETCH(bool, bars);
    QFETCH(QStringList, why);
    const printing::LabelJob data = printing::recordLabel(datasource::Record::ofRow(
        {barcode, QStringLiteral("りんご"), QStringLiteral("青森県産"), price}));
    const printing::LabelTitles titles{QStringLiteral("タイトル"), QStringLiteral("税込価格")};
    const std::array<QString, 3> positions{"10", "20", "0"};

    printing::QPainterSurface measure(*printers);
    QStringList found;
    for (const RowProblem& p :
         printing::checkRow(1, data, titles, positions, printing::labelBaseFont(), measure))
        found << p.column + QStringLiteral(": ") + p.reason;
    QCOMPARE(found, why);

    test::RecordingSurface label;
    printing::RunControl control;
    control.service = nullptr;
    // The label is laid out with the same titles, positions and font the check used, so both
    // halves judge one label.
    const printing::LabelOutcome outcome = printing::Module1::print_label(
        printing::laidOut(data, titles, positions, printing::labelBaseFont()), control, label);
    QStringList texts;
    // Only Print operations with non-blank text are kept, matching the data column that leaves
    // blanks out.
    for (const test::RecordingSurface::Op& op : label.ops)
        if (op.kind == test::RecordingSurface::Kind::Print && !op.text.trimmed().isEmpty())
            texts << op.text;
    // The label counts as printed only when exactly one EndDoc was recorded, and that must agree
    // with the outcome's truth value.
    const bool out = label.count(test::RecordingSurface::Kind::EndDoc) == 1;
    QCOMPARE(out, bool(outcome));
    // Texts drawn before a stopped run are dropped, so a row whose run stops compares against an
    // empty list.
    if (!out) texts.clear();
    // Every row that expects "<price>" uses the price 1500, so formatting it once serves all; a
    // failed format gives an empty string.
    const QString shownPrice =
        printing::Module1::formatPrice(QStringLiteral("1500"), platform::regionalLocale())
            .value_or(QString());
    printed.replaceInStrings(QStringLiteral("<price>"), shownPrice);
    QCOMPARE(texts, printed);
    // The barcode's bars are the only picture: one when drawn, none otherwise.
    QCOMPARE(label.count(test::RecordingSurface::Kind::Picture), bars ? 1 : 0);
}

// The check measures the label where the printer's calibration puts it: at the top edge it
// fits, and 1.0 mm up on that printer its first title leaves the printable area.
void tst_row_check::calibratedPositionIsChecked() {
    const printing::LabelJob data = printing::recordLabel(
        datasource::Record::ofRow({QStringLiteral("4901234567894"), QStringLiteral("りんご"),
                                   QStringLiteral("青森県産"), QStringLiteral("1500")}));
    // A new printer system is built on each call so that it reads whatever calibration the
    // settings folder holds at that moment.
    const auto check = [&] {
        platform::QtPrinterSystem calibrated(home->settingsDir());
        const auto pdf = calibrated.installedPrinters().indexOf(platform::kPdfPrinterName);
        // A failed bind returns a problem no real check gives, so the QCOMPARE below shows it
        // instead of passing silently.
        if (!calibrated.bind(int(pdf))) return QList<RowProblem>{{0, "bind", "", "", true}};
        printing::QPainterSurface measure(calibrated);
        // The label is placed at the top edge, y 0, where with no calibration it still fits.
        return printing::checkRow(1, data, {QStringLiteral("タイトル"), QStringLiteral("税込価格")},
                                  {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0")},
                                  printing::labelBaseFont(), measure);
    };
    QCOMPARE(check(), QList<RowProblem>{});
    // The same check is repeated after this calibration is kept for the PDF printer; the first
    // title must now be the first problem and lie outside the printable area.
    QVERIFY(
        settings::keepCalibration(home->settingsDir(), platform::kPdfPrinterName, {0, -10, 0, 0}));
    const QList<RowProblem> found = check();
    QVERIFY(!found.isEmpty());
    QCOMPARE(found.first().column, QStringLiteral("タイトル1"));
    QCOMPARE(found.first().reason, QStringLiteral("用紙の印刷範囲からはみ出します。"));
}

// The surface keeps what it measured per font: every answer is the one a fresh surface gives,
// through many fonts and many texts.
void tst_row_check::measuresFollowTheFont() {
    // One surface is reused through 96 font settings (48 sizes in each of two rounds) while a new
    // one is built for every comparison.
    printing::QPainterSurface kept(*printers);
    // Both surfaces get the same scale mode, so the comparisons differ only in what the reused
    // surface has kept.
    kept.ScaleMode(6);
    const QString face = printing::labelBaseFont().family();
    const QString text = QStringLiteral("4901234567894 ボールペン");
    QList<double> widths;
    for (int round = 0; round < 2; ++round) {
        for (int points = 1; points <= 48; ++points) {
            // The two flags follow the size: size 6 sets both, size 7 neither, size 8 only the
            // first, size 9 only the second.
            kept.Font(face, points, points % 2 == 0, points % 3 == 0);
            // Texts enough to fill what is kept of the font, between the measures compared.
            for (int i = 0; i < 5000 && round == 1 && points == 7; ++i)
                (void)kept.TextWidth(QString::number(i));
            printing::QPainterSurface fresh(*printers);
            fresh.ScaleMode(6);
            fresh.Font(face, points, points % 2 == 0, points % 3 == 0);
            QCOMPARE(kept.TextWidth(text), fresh.TextWidth(text));
            QCOMPARE(kept.TextBox(text), fresh.TextBox(text));
            QCOMPARE(kept.TextHeight(text), fresh.TextHeight(text));
            // Widths are collected in round 0 only, one per size, so widths[23] is size 24.
            if (round == 0) widths << kept.TextWidth(text);
        }
    }
    // The width must grow with the size: size 1 below size 24, size 24 below size 48.
    QVERIFY(widths.first() < widths[23] && widths[23] < widths.last());
}

QTEST_MAIN(tst_row_check)
#include "tst_row_check.moc"
