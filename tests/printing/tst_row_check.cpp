// The layout check of a row's label, measured on the application printer ("Pellix PDF") with
// the renderer's own fonts: texts over texts and items outside the printable area.
#include "platform/qt/QtPrinterSystem.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "support/TestDoubles.h"

#include <QtTest>
#include <memory>

using namespace pellix;
using printing::RowProblem;

class tst_row_check : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void layout_data();
    void layout();

  private:
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<platform::QtPrinterSystem> printers;
};

void tst_row_check::init() {
    home = std::make_unique<test::TempConfigHome>();
    printers = std::make_unique<platform::QtPrinterSystem>();
    QVERIFY(printers->bind(int(printers->installedPrinters().indexOf(platform::kPdfPrinterName))));
}

void tst_row_check::cleanup() {
    printers.reset();
    home.reset();
}

void tst_row_check::layout_data() {
    QTest::addColumn<QString>("title2");
    QTest::addColumn<QStringList>("positions");
    QTest::addColumn<QList<RowProblem>>("problems");
    const QString fits = QStringLiteral("税込価格");
    const QStringList origin{"10", "20", "0"};
    QTest::newRow("clean") << fits << origin << QList<RowProblem>{};
    QTest::newRow("a longer second title runs into the price")
        << QStringLiteral("本体価格（税抜）") << origin
        << QList<RowProblem>{{1, "タイトル2", "本体価格（税抜）", "「価格」に重なります。", true}};
    QTest::newRow("-3 vertically cuts the first title off")
        << fits << QStringList{"10", "-3", "0"}
        << QList<RowProblem>{
               {1, "タイトル1", "タイトル", "用紙の印刷範囲からはみ出します。", true}};
    const QString out = QStringLiteral("用紙の印刷範囲からはみ出します。");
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
    const printing::LabelData data =
        printing::labelData(QStringLiteral("4901234567894"), QStringLiteral("りんご"),
                            QStringLiteral("青森県産"), QStringLiteral("1500"));
    printing::QPainterSurface measure(*printers);
    const QList<RowProblem> found = printing::checkRow(
        1, data, {QStringLiteral("タイトル"), title2}, {positions[0], positions[1], positions[2]},
        printing::labelBaseFont(), measure);
    QStringList lines;
    for (const RowProblem& p : found) lines << printing::problemLine(p);
    QVERIFY2(found == problems, qPrintable(lines.join(u'\n')));
}

QTEST_MAIN(tst_row_check)
#include "tst_row_check.moc"
