// Whole print runs from the two print job forms, headless, over real workbooks: the labels that
// reach the printer, the count-down and the allowance, the printer choice per run, the bounds of
// the partial run, the cancel button, and what a failure or a closing form does to a run.
#include "datasource/RecordSource.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/Module1.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/ProblemList.h"
#include "printing/windows/frmprinting.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/HeadlessRun.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace pellix;
using Icon = platform::MessageBoxes::Icon;
using printing::F_CustInput;
using printing::F_CustInput2;

namespace {

constexpr double kTwipsPerMm = 1440 / 25.4;

// A run without windows: every label through the renderer onto the printers, and the rows the
// run reports printed.
class RowsHost : public printing::RunHost {
  public:
    RowsHost(platform::PrinterSystem&, printing::RunControl&) {}
    bool choosePrinter() override { return true; }
    Result reapplyPrinter() override { return Result::success(); }
    void status(const QString&) override {}
    void countdown(qint64) override {}
    void printed(qint64 row, const printing::LabelJob&) override { rows << row; }
    void message(const QString&, const QString&, Icon) override {}

    QList<qint64> rows;
};

}  // namespace

class tst_print_runs : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void continuousRunPrintsEveryRow();
    void allowanceStopsTheRunAndIsKept();
    void cancelDuringTenthLabel_data();
    void cancelDuringTenthLabel();
    void cancelWhileLabelHandedOver();
    void cancelStopsWithinOneLabel_data();
    void cancelStopsWithinOneLabel();
    void cancelDuringQueueWaitWithdraws_data();
    void cancelDuringQueueWaitWithdraws();
    void printerChoiceCancelledChangesNothing();
    void printerChosenOnlyForExactlyOne_data();
    void printerChosenOnlyForExactlyOne();
    void chosenCustomPageForEveryLabel();
    void usualPrinterPrintsOnStoredPaper_data();
    void usualPrinterPrintsOnStoredPaper();
    void partialRange_data();
    void partialRange();
    void partialRangeBeyondThreeHundredWalkedRows();
    void cancelDuringPartialWalk();
    void badBound_data();
    void badBound();
    void typedRowsAreTheGridsRows_data();
    void typedRowsAreTheGridsRows();
    void textPriceStopsAtItsRow();
    void faultyRowsDeclinedPrintNothing();
    void runsCheckShownInTheForm();
    void faultyRangeAskedFirst_data();
    void faultyRangeAskedFirst();
    void loadFailuresOfBothForms();
    void headerOfAnotherShapeRefusedAlike_data();
    void headerOfAnotherShapeRefusedAlike();
    void startButtonInertDuringRun();
    void closingFormStopsRunAfterLabel();
    void previewHoldsTheRowsReached_data();
    void previewHoldsTheRowsReached();
    void previewFindsItsPlaceAfterARun();
    void printerChoiceTakesNothingFromTheWalk();
    void problemLineAndList_data();
    void problemLineAndList();
    void longValuesLeaveTheReasonsInSight();
    void ctrlEndReachesTheLastRow();

  private:
    void useWorkbook(const QString& file, const QString& sheet = QStringLiteral("Sheet1"));
    void useConnection(const QString& printer);
    // The barcode value of every label handed to the printer, in order.
    void recordValues();
    QStringList messages() const;
    // A CSV workbook of that many item rows, written into the temporary folder; its path.
    QString itemRows(int rows);

    std::unique_ptr<test::TempConfigHome> home;
    QTemporaryDir files;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
    QStringList values;
};

void tst_print_runs::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    QVERIFY(ts->printers.bind(0));
    registry = test::programWindows(*ts);
    values.clear();
}

void tst_print_runs::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

void tst_print_runs::useWorkbook(const QString& file, const QString& sheet) {
    home->useWorkbook(file, sheet);
}

void tst_print_runs::useConnection(const QString& printer) {
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(),
                                       {QStringLiteral("ペリックス商店"),
                                        QStringLiteral("税込価格"), QStringLiteral("9"), printer}));
}

void tst_print_runs::recordValues() {
    // The form that runs keeps the label of the record while its label prints.
    ts->printers.whenFinished = [this] {
        const printing::JobForm* form = registry->find<F_CustInput2>();
        if (!form) form = registry->find<F_CustInput>();
        values << (form && form->lastLabel ? form->lastLabel->value : QString());
    };
}

QString tst_print_runs::itemRows(int rows) {
    QByteArray csv = "バーコード,品名,名称,売価\r\n";
    for (int i = 1; i <= rows; ++i)
        csv += QStringLiteral("%1,品%2,名%2,%2\r\n").arg(4900000000000LL + i).arg(i).toUtf8();
    const QString path = files.filePath(QStringLiteral("items.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()) return {};
    return path;
}

QStringList tst_print_runs::messages() const {
    QStringList list;
    for (const test::ShownMessage& m : ts->messages.shown)
        list << m.title + QStringLiteral(": ") + m.prompt;
    return list;
}

void tst_print_runs::continuousRunPrintsEveryRow() {
    useWorkbook(QStringLiteral("sample.xls"));
    recordValues();
    QPointer<F_CustInput> form = registry->show<F_CustInput>();
    QVERIFY(form);
    QCOMPARE(form->Adodc1->rowCount(), 20);
    form->Command3->click();

    QCOMPARE(values.size(), 20);
    QCOMPARE(values.first(), QStringLiteral("4900012345600"));
    QCOMPARE(values.last(), QStringLiteral("4900012346935"));
    // Each label is a print job titled with its row and barcode.
    QCOMPARE(ts->printers.titles.size(), 20);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(ts->printers.titles[i], QStringLiteral("Pellix %1 %2").arg(i + 1).arg(values[i]));
    QCOMPARE(ts->printers.discarded, 0);
    QCOMPARE(messages(), QStringList{u"処理終了: 印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"_qs});
    QCOMPARE(ts->messages.shown.first().icon, Icon::Information);
    // The form closes after the end message; the preview's barcode parameters were the print
    // values until then.
    QTRY_VERIFY(!form);
    QVERIFY(!registry->find<F_CustInput>());
}

void tst_print_runs::allowanceStopsTheRunAndIsKept() {
    useWorkbook(QStringLiteral("rows301.xls"));
    ts->printers.keepPages = false;
    recordValues();
    F_CustInput* form = registry->show<F_CustInput>();
    form->Command3->click();

    QCOMPARE(ts->printers.printed.size(), 300);
    QCOMPARE(form->allowance, 0);
    QCOMPARE(form->countdown, 0);
    QCOMPARE(form->Label1->text(), printing::kStatusLimit);
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, printing::kLimitTitle);
    QVERIFY2(ts->messages.shown[0].prompt.contains(u"300枚"),
             qPrintable(ts->messages.shown[0].prompt));
    QVERIFY(registry->find<F_CustInput>() == form);  // the form stays open

    // A second run in the same opening prints nothing and says why.
    ts->messages.shown.clear();
    form->Command3->click();
    QCOMPARE(ts->printers.printed.size(), 300);
    QCOMPARE(ts->messages.shown.size(), 1);
    QVERIFY(ts->messages.shown[0].prompt.contains(u"今回印刷したラベル: 0枚"));
    QVERIFY(ts->messages.shown[0].prompt.contains(u"残り (0枚)"));

    // Opening the form anew gives it the whole allowance again.
    form->閉じる->click();
    QTRY_VERIFY(!registry->find<F_CustInput>());
    QCOMPARE(registry->show<F_CustInput>()->allowance, printing::kLabelAllowance);
}

void tst_print_runs::cancelDuringTenthLabel_data() {
    QTest::addColumn<bool>("atServicePoint");  // else: while the label is handed over
    QTest::addColumn<int>("printed");
    QTest::addColumn<int>("discarded");
    // Pressed before the label's block: the label is discarded.
    QTest::newRow("at the service point") << true << 9 << 1;
    // Pressed while the finished label goes to the printer: it prints, and the run ends.
    QTest::newRow("while handed over") << false << 10 << 0;
}

void tst_print_runs::cancelDuringTenthLabel() {
    QFETCH(bool, atServicePoint);
    QFETCH(int, printed);
    QFETCH(int, discarded);
    useWorkbook(QStringLiteral("rows301.xls"));
    ts->printers.keepPages = false;
    bool pressed = false;
    const auto press = [this, &pressed] {
        // The operator presses キャンセル while the 10th label prints.
        if (ts->printers.opened == 10 && !pressed) {
            pressed = true;
            registry->find<printing::frmprinting>()->comcancel1->click();
        }
    };
    if (atServicePoint)
        ts->run.service = press;
    else
        ts->printers.whenFinished = press;
    F_CustInput* form = registry->show<F_CustInput>();
    form->Command3->click();

    QVERIFY(pressed);
    QCOMPARE(ts->printers.printed.size(), printed);
    QCOMPARE(ts->printers.discarded, discarded);
    QCOMPARE(form->allowance, 290);
    QCOMPARE(form->Label1->text(), printing::kStatusCancelled);
    // The operator is told what printed and where to start again.
    QCOMPARE(messages(), QStringList{QStringLiteral("印刷の中止: 印刷を中止しました。\n%1枚印刷しま"
                                                    "した。%2行目から再開できます。")
                                         .arg(printed)
                                         .arg(printed + 1)});

    // The next run starts its count-down at what the allowance kept.
    ts->printers.whenFinished = nullptr;
    ts->messages.shown.clear();
    form->Command3->click();
    QCOMPARE(ts->printers.printed.size(), printed + 290);
    QCOMPARE(form->allowance, 0);
    QCOMPARE(ts->messages.shown.size(), 1);
    // What the earlier run left is named as what is left; the limit stays 300.
    const QString prompt = ts->messages.shown[0].prompt;
    QVERIFY2(prompt.contains(u"残り (290枚)") && prompt.contains(u"上限は300枚") &&
                 !prompt.contains(u"上限 (290枚)") && prompt.contains(u"今回印刷したラベル: 290枚"),
             qPrintable(prompt));
}

void tst_print_runs::cancelWhileLabelHandedOver() {
    RowsHost host(ts->printers, ts->run);
    ts->run.service = nullptr;
    // The press lands while the third label is handed to the printer, after its block.
    ts->printers.whenFinished = [this] {
        if (ts->printers.printed.size() == 3) ts->run.cancel();
    };
    test::HeadlessRun run(ts->printers, ts->run, ts->services.settingsFolder, {});
    const printing::RunOutcome outcome =
        run.all(host, test::testData(QStringLiteral("sample.xls")));
    QCOMPARE(outcome.end, printing::RunEnd::Cancelled);
    // The third label was printed and is reported so; the run ends after it.
    QCOMPARE(outcome.printed, 3);
    QCOMPARE(host.rows, (QList<qint64>{1, 2, 3}));
    QCOMPARE(ts->printers.printed.size(), 3);
    QCOMPARE(ts->printers.discarded, 0);
}

void tst_print_runs::cancelStopsWithinOneLabel_data() {
    QTest::addColumn<int>("label");   // the label in hand when キャンセル is clicked
    QTest::addColumn<int>("moment");  // 0: at its service point, 1: while handed over, 2: after it
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("printed");
    // Clicked at a label's service point the label is discarded; while it is handed over it
    // prints; after it, while the run walks to the next row, the next one does not start.
    for (int label : {1, 2, 37, 150, 299}) {
        for (int moment : {0, 1, 2}) {
            for (bool partial : {false, true}) {
                const int printed = moment == 0 ? label - 1 : label;
                QTest::addRow("%s, label %d, %s", partial ? "partial" : "continuous", label,
                              moment == 0   ? "service point"
                              : moment == 1 ? "handed over"
                                            : "after the label")
                    << label << moment << partial << printed;
            }
        }
    }
}

void tst_print_runs::cancelStopsWithinOneLabel() {
    QFETCH(int, label);
    QFETCH(int, moment);
    QFETCH(bool, partial);
    QFETCH(int, printed);
    useWorkbook(QStringLiteral("rows301.xls"));
    ts->printers.keepPages = false;
    ts->run.walkServiceMs = 0;
    // One progress window from the first label to the end of the run: a click is never lost to
    // a window closed and opened again between labels.
    QPointer<printing::frmprinting> window;
    bool oneWindow = true;
    bool clicked = false;
    const auto click = [&] {
        auto* progress = registry->find<printing::frmprinting>();
        if (!window) window = progress;
        oneWindow = oneWindow && progress && progress == window;
        if (ts->printers.opened != label || clicked || !progress) return;
        clicked = true;
        if (moment == 2)  // the click waits in the event queue for the run's next service
            QTimer::singleShot(0, progress->comcancel1, &QPushButton::click);
        else
            progress->comcancel1->click();
    };
    if (moment == 0)
        ts->run.service = click;
    else
        ts->printers.whenFinished = click;
    if (moment != 0)
        ts->run.service = [&] {
            auto* progress = registry->find<printing::frmprinting>();
            if (!window) window = progress;
            oneWindow = oneWindow && progress == window;
        };
    QLabel* status = nullptr;
    if (partial) {
        F_CustInput2* form = registry->show<F_CustInput2>();
        form->TextPP1->setText(QStringLiteral("1"));
        form->TextPP2->setText(QStringLiteral("300"));
        status = form->Label1;
        form->Command3->click();
    } else {
        F_CustInput* form = registry->show<F_CustInput>();
        status = form->Label1;
        form->Command3->click();
    }
    QVERIFY(clicked);
    QVERIFY(oneWindow);
    QCOMPARE(ts->printers.printed.size(), printed);
    QCOMPARE(ts->printers.opened, label);
    QCOMPARE(status->text(), printing::kStatusCancelled);
    QCOMPARE(messages(), QStringList{QStringLiteral("印刷の中止: 印刷を中止しました。\n%1枚印刷しま"
                                                    "した。%2行目から再開できます。")
                                         .arg(printed)
                                         .arg(printed + 1)});
    QVERIFY(!registry->find<printing::frmprinting>());
    // The partial form opens on the rows left to print.
    if (partial) {
        registry->find<F_CustInput2>()->frame()->close();
        QTRY_VERIFY(!registry->find<F_CustInput2>());
    }
    F_CustInput2* again = registry->show<F_CustInput2>();
    QCOMPARE(again->TextPP1->text(), QString::number(printed + 1));
    QCOMPARE(again->TextPP2->text(), QStringLiteral("300"));
}

void tst_print_runs::cancelDuringQueueWaitWithdraws_data() {
    QTest::addColumn<bool>("withdraw");  // the operator's answer to the question
    QTest::newRow("withdrawn") << true;
    QTest::newRow("left to print") << false;
}

void tst_print_runs::cancelDuringQueueWaitWithdraws() {
    QFETCH(bool, withdraw);
    useWorkbook(QStringLiteral("sample.xls"));
    // The last 5 of the 20 labels still wait in the printer's queue when the last one is drawn.
    ts->printers.queuedAtEnd = 5;
    QString shown;
    ts->printers.whileQueued = [&] {
        auto* progress = registry->find<printing::frmprinting>();
        QVERIFY(progress);
        if (!shown.isEmpty()) return;
        shown = progress->Label2->text();
        progress->comcancel1->click();
    };
    ts->messages.answers << withdraw;
    QPointer<F_CustInput> form = registry->show<F_CustInput>();
    form->Command3->click();
    QVERIFY2(shown.contains(u"5 枚"), qPrintable(shown));
    QCOMPARE(ts->printers.withdrawn, withdraw ? 5 : 0);
    const QStringList m = messages();
    QCOMPARE(m.size(), 2);
    QVERIFY2(m[0].startsWith(u"印刷の中止: まだ印刷されていないラベル 5 枚"), qPrintable(m[0]));
    if (withdraw) {
        QVERIFY2(m[1].startsWith(u"印刷の中止: 印刷を中止しました。\n印刷したラベル: 15枚\n"
                                 u"取り消したラベル: 5枚\n16行目から再開できます。"_qs),
                 qPrintable(m[1]));
        QCOMPARE(form->Label1->text(), printing::kStatusCancelled);
    } else {
        QCOMPARE(m[1], u"処理終了: 印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"_qs);
    }
}

void tst_print_runs::printerChoiceCancelledChangesNothing() {
    useWorkbook(QStringLiteral("sample.xls"));
    useConnection(QStringLiteral("1"));
    const auto choice = ts->printerChoice;
    ts->printSetup.expect(test::ScriptedPrintSetupDialog::cancel());
    F_CustInput* form = registry->show<F_CustInput>();
    form->Command3->click();

    QCOMPARE(ts->printSetup.shown.size(), 1);
    QCOMPARE(ts->printSetup.owners[0], form);
    QCOMPARE(ts->printers.opened, 0);
    QVERIFY(ts->messages.shown.isEmpty());
    QCOMPARE(form->Label1->text(), QString());
    QCOMPARE(form->allowance, printing::kLabelAllowance);
    QCOMPARE(form->connection, QStringLiteral("1"));
    QVERIFY(ts->printerChoice == choice);
    QVERIFY(registry->find<F_CustInput>() == form);
}

void tst_print_runs::printerChosenOnlyForExactlyOne_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked");
    QTest::newRow("1") << QStringLiteral("1") << true;
    // The connection type dialog shows these as the other type; a run asks only for "1".
    QTest::newRow("2") << QStringLiteral("2") << false;
    QTest::newRow("blank before 1") << QStringLiteral(" 1") << false;
}

void tst_print_runs::printerChosenOnlyForExactlyOne() {
    QFETCH(QString, stored);
    QFETCH(bool, asked);
    useWorkbook(QStringLiteral("sample.xls"));
    useConnection(stored);
    if (asked) ts->printSetup.expect(test::ScriptedPrintSetupDialog::cancel());
    registry->show<F_CustInput>()->Command3->click();
    QCOMPARE(ts->printSetup.shown.size(), asked ? 1 : 0);
    QCOMPARE(ts->printers.printed.isEmpty(), asked);
}

void tst_print_runs::chosenCustomPageForEveryLabel() {
    useWorkbook(QStringLiteral("sample.xls"));
    useConnection(QStringLiteral("1"));
    ts->printers.keepPages = false;
    ts->printSetup.expect([](platform::PrinterChoice& c) {
        c.paper = 256;
        c.paperMm = QSizeF(100, 150);
        return true;
    });
    F_CustInput2* partial = registry->show<F_CustInput2>();
    partial->TextPP1->setText(QStringLiteral("1"));
    partial->TextPP2->setText(QStringLiteral("20"));
    partial->Command3->click();

    QCOMPARE(ts->printers.pageSizes.size(), 20);
    const QSize page(qRound(100 / 25.4 * 100), qRound(150 / 25.4 * 100));
    for (const QSize& printed : ts->printers.pageSizes) QCOMPARE(printed, page);
    QVERIFY(qAbs(ts->printers.width().value_or(0) - 100 * kTwipsPerMm) < 1);
    QCOMPARE(ts->printerChoice.paperSize, 256);
}

void tst_print_runs::usualPrinterPrintsOnStoredPaper_data() {
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("yoshi");
    QTest::addColumn<QSize>("page");  // pixels at 100 dpi; empty: the run is refused
    QTest::addColumn<QString>("refusal");
    // The paper kept with the printer (0: nothing kept; 256: 60 x 40 mm); another paper is set
    // on the printer afterwards, as an earlier run would have.
    QTest::addColumn<int>("kept");

    const QSize a4(827, 1169), a5(583, 827), label(236, 157);
    QTest::newRow("A5, both runs") << false << "11" << a5 << "" << 0;
    QTest::newRow("A5, range") << true << "11" << a5 << "" << 0;
    QTest::newRow("no code: the printer's own") << false << "_" << a4 << "" << 0;
    QTest::newRow("empty: the printer's own") << true << "" << a4 << "" << 0;
    QTest::newRow("999: the printer's own") << false << "999" << a4 << "" << 0;
    QTest::newRow("no code: the kept paper") << false << "_" << a5 << "" << 11;
    QTest::newRow("999: the kept user-defined size") << true << "999" << label << "" << 256;
    QTest::newRow("user-defined: the kept size") << false << "256" << label << "" << 256;
    QTest::newRow("user-defined: the kept size, range") << true << "256" << label << "" << 256;
    QTest::newRow("paper the printer lacks")
        << false << "8" << QSize()
        << "用紙設定の用紙コード 8 (A3) をこのプリンターでは使えません。\nプリンター: LP-100" << 0;
    QTest::newRow("user-defined without a size")
        << true << "256" << QSize()
        << "用紙コード 256 (ユーザー定義サイズ) をこのプリンターでは使えません" << 0;
    QTest::newRow("user-defined, another paper kept")
        << false << "256" << QSize()
        << "用紙コード 256 (ユーザー定義サイズ) をこのプリンターでは使えません" << 11;
}

void tst_print_runs::usualPrinterPrintsOnStoredPaper() {
    QFETCH(bool, partial);
    QFETCH(QString, yoshi);
    QFETCH(QSize, page);
    QFETCH(QString, refusal);
    QFETCH(int, kept);
    useWorkbook(QStringLiteral("sample.xls"));
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", yoshi, "0"}));
    if (kept) {
        QVERIFY(ts->printers.set(platform::PrinterProperty::PaperSize, kept));
        if (kept == 256) {
            QVERIFY(ts->printers.setWidth(60 * kTwipsPerMm));
            QVERIFY(ts->printers.setHeight(40 * kTwipsPerMm));
        }
        QVERIFY(ts->printers.keepChoice());
        // What an earlier run left on the printer.
        QVERIFY(ts->printers.set(platform::PrinterProperty::PaperSize, 1));
    }
    if (partial) {
        QPointer<F_CustInput2> form = registry->show<F_CustInput2>();
        QVERIFY(form);
        form->TextPP1->setText(QStringLiteral("2"));
        form->TextPP2->setText(QStringLiteral("3"));
        form->Command3->click();
    } else {
        QPointer<F_CustInput> form = registry->show<F_CustInput>();
        QVERIFY(form);
        form->Command3->click();
    }

    if (page.isEmpty()) {
        QCOMPARE(ts->printers.opened, 0);
        QCOMPARE(ts->messages.shown.size(), 1);
        QCOMPARE(ts->messages.shown[0].title, printing::kFailureTitle);
        QVERIFY2(ts->messages.shown[0].prompt.contains(refusal),
                 qPrintable(ts->messages.shown[0].prompt));
        return;
    }
    QCOMPARE(ts->printers.printed.size(), partial ? 2 : 20);
    for (const QSize& size : ts->printers.pageSizes) QCOMPARE(size, page);
}

void tst_print_runs::partialRange_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("3 to 5") << u"3"_qs << u"5"_qs
                            << QStringList{u"4900012345747"_qs, u"4900012345815"_qs,
                                           u"4900012345884"_qs};
    QTest::newRow("blanks around") << u" 20 "_qs << u"20"_qs << QStringList{u"4900012346935"_qs};
    QTest::newRow("full-width, as an input method types")
        << u"３"_qs << u"　５ "_qs
        << QStringList{u"4900012345747"_qs, u"4900012345815"_qs, u"4900012345884"_qs};
    QTest::newRow("beyond the last row") << u"21"_qs << u"99999999999"_qs << QStringList{};
}

void tst_print_runs::partialRange() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QStringList, printed);
    useWorkbook(QStringLiteral("sample.xls"));
    recordValues();
    QPointer<F_CustInput2> form = registry->show<F_CustInput2>();
    QCOMPARE(form->Adodc1->rowCount(), 20);
    form->TextPP1->setText(first);
    form->TextPP2->setText(last);
    int gridMoves = 0;
    connect(form->DataGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [&] { ++gridMoves; });
    form->Command3->click();

    QCOMPARE(values, printed);
    // The grid follows the walk at its end, not row by row (the keyboard coming back to the
    // grid after a label may set its current row once more).
    QVERIFY2(gridMoves >= 1 && gridMoves <= 2, qPrintable(QString::number(gridMoves)));
    // The walk ends with the range's last row (the rows after it are not read): its label data
    // stands; a range past the last row walks every row.
    QVERIFY(form->lastLabel);
    QCOMPARE(form->lastLabel->value,
             printed.isEmpty() ? QStringLiteral("4900012346935") : printed.last());
    QCOMPARE(messages(), QStringList{u"処理終了: 印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"_qs});
    QTRY_VERIFY(!form);
    // The partial form loads no continuous form, neither to open nor to print.
    QVERIFY(!registry->find<F_CustInput>());
}

void tst_print_runs::cancelDuringPartialWalk() {
    // The windows are serviced at every row walked; the operator presses キャンセル while the
    // run walks towards the last row.
    ts->run.walkServiceMs = 0;
    useWorkbook(QStringLiteral("rows301.xls"));
    recordValues();
    F_CustInput2* form = registry->show<F_CustInput2>();
    form->TextPP1->setText(QStringLiteral("300"));
    form->TextPP2->setText(QStringLiteral("300"));
    bool pressed = false;
    QTimer::singleShot(0, this, [&] {
        auto* progress = registry->find<printing::frmprinting>();
        QVERIFY(progress);
        pressed = true;
        progress->comcancel1->click();
    });
    form->Command3->click();
    QVERIFY(pressed);
    QVERIFY(values.isEmpty());
    QCOMPARE(form->Label1->text(), printing::kStatusCancelled);
    QCOMPARE(
        messages(),
        QStringList{
            u"印刷の中止: 印刷を中止しました。\n0枚印刷しました。300行目から再開できます。"_qs});
    QVERIFY(!registry->find<printing::frmprinting>());
    QCOMPARE(registry->find<F_CustInput2>(), form);
}

void tst_print_runs::partialRangeBeyondThreeHundredWalkedRows() {
    // Only printed labels count down: rows past the 300th walked row are reached.
    useWorkbook(QStringLiteral("rows301.xls"));
    recordValues();
    F_CustInput2* form = registry->show<F_CustInput2>();
    form->TextPP1->setText(QStringLiteral("299"));
    form->TextPP2->setText(QStringLiteral("301"));
    form->Command3->click();
    QCOMPARE(values.size(), 3);
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, printing::kEndTitle);
}

void tst_print_runs::badBound_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("prompt");
    const QString invalid = printing::kBadBoundsPrompt;
    QTest::newRow("first empty") << QString() << u"5"_qs << invalid;
    QTest::newRow("last empty") << u"3"_qs << QString() << invalid;
    QTest::newRow("blank") << u" "_qs << u"5"_qs << invalid;
    QTest::newRow("text") << u"abc"_qs << u"5"_qs << invalid;
    QTest::newRow("decimal") << u"3.5"_qs << u"5"_qs << invalid;
    QTest::newRow("exponent") << u"3"_qs << u"1e2"_qs << invalid;
    QTest::newRow("reversed") << u"5"_qs << u"３"_qs << printing::reversedBoundsPrompt(5, 3);
}

void tst_print_runs::badBound() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, prompt);
    useWorkbook(QStringLiteral("sample.xls"));
    F_CustInput2* form = registry->show<F_CustInput2>();
    form->TextPP1->setText(first);
    form->TextPP2->setText(last);
    form->Command3->click();

    QCOMPARE(ts->printers.opened, 0);
    QCOMPARE(messages(), QStringList{u"ERROR: "_qs + prompt});
    QCOMPARE(ts->messages.shown[0].icon, Icon::Exclamation);
    QCOMPARE(form->Label1->text(), printing::kStatusPrinting);
    // The form and its source stay open at the first row.
    QVERIFY(registry->find<F_CustInput2>() == form);
    QVERIFY(form->source() && form->source()->isOpen());
    QCOMPARE(form->DataGrid1->currentIndex().row(), 0);
}

void tst_print_runs::typedRowsAreTheGridsRows_data() {
    QTest::addColumn<int>("current");  // the grid's current row, as the grid numbers it
    QTest::newRow("first row current") << 1;
    QTest::newRow("row 4 current") << 4;
    QTest::newRow("row 10 current, where the range starts") << 10;
    QTest::newRow("last row current") << 20;
}

// The operator clicks the row to restart from and types the row numbers the grid shows.
void tst_print_runs::typedRowsAreTheGridsRows() {
    QFETCH(int, current);
    useWorkbook(QStringLiteral("sample.xls"));
    recordValues();
    F_CustInput2* form = registry->show<F_CustInput2>();
    QStringList rows10to12;
    for (int row = 10; row <= 12; ++row) {
        QCOMPARE(form->Adodc1->headerData(row - 1, Qt::Vertical, Qt::DisplayRole).toInt(), row);
        rows10to12 << form->Adodc1->index(row - 1, 0).data().toString();
    }
    form->DataGrid1->selectRow(current - 1);
    form->TextPP1->setText(QStringLiteral("10"));
    form->TextPP2->setText(QStringLiteral("12"));
    form->Command3->click();
    QCOMPARE(values, rows10to12);
}

void tst_print_runs::textPriceStopsAtItsRow() {
    useWorkbook(QStringLiteral("awkward-cells.xls"), QStringLiteral("sheet1"));
    recordValues();
    F_CustInput* form = registry->show<F_CustInput>();
    QVERIFY(ts->messages.shown.isEmpty());
    // Asked first about the rows with faults, the operator prints them all.
    ts->messages.answers = {true};
    form->Command3->click();

    // Rows 1 to 7 print (row 7's empty price prints none); row 8's price is a text.
    QCOMPARE(values.size(), 7);
    QCOMPARE(ts->printers.discarded, 1);
    QCOMPARE(ts->messages.shown.size(), 2);
    QCOMPARE(ts->messages.shown[0].title, printing::kFaultyRowsTitle);
    const test::ShownMessage& m = ts->messages.shown[1];
    QCOMPARE(m.title, printing::kFailureTitle);
    QVERIFY2(m.prompt.contains(u"8行目") && m.prompt.contains(u"オープン価格"),
             qPrintable(m.prompt));
    QCOMPARE(form->Label1->text(), printing::kStatusFailed);
    QVERIFY(registry->find<F_CustInput>() == form);
    QCOMPARE(form->allowance, 300 - 8);
}

// Rows that would print a wrong label or stop the run are asked about before the first label;
// no prints nothing and spends nothing of the allowance.
void tst_print_runs::faultyRowsDeclinedPrintNothing() {
    useWorkbook(QStringLiteral("awkward-cells.xls"), QStringLiteral("sheet1"));
    recordValues();
    F_CustInput* form = registry->show<F_CustInput>();
    ts->messages.answers = {false};
    form->Command3->click();

    QCOMPARE(ts->printers.printed.size(), 0);
    QCOMPARE(ts->printers.discarded, 0);
    QCOMPARE(ts->messages.shown.size(), 1);
    const test::ShownMessage& m = ts->messages.shown[0];
    QCOMPARE(m.title, printing::kFaultyRowsTitle);
    // The question counts the rows the problem line counts and names the first of them.
    QVERIFY2(m.prompt.startsWith(u"6 行に問題があります（4、5、7、8、12 行目ほか）。"_qs),
             qPrintable(m.prompt));
    QVERIFY2(m.prompt.endsWith(u"このまま印刷しますか？"_qs), qPrintable(m.prompt));
    QCOMPARE(form->LabelProblems->text(), u"問題のある行: 6 件（ほかに注意 1 件）"_qs);
    QCOMPARE(form->Label1->text(), printing::kStatusCancelled);
    QCOMPARE(form->allowance, 300);
}

// The run checks its rows again, as they are when it starts; the form's problem line and list
// show what that check found.
void tst_print_runs::runsCheckShownInTheForm() {
    const QString path = files.filePath(QStringLiteral("items.csv"));
    const auto write = [&](const QByteArray& rows) {
        QFile file(path);
        const QByteArray csv = "バーコード,品名,名称,売価\r\n" + rows;
        return file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size();
    };
    QVERIFY(write("4901234567894,品,名,100\r\n4901234567894,品,名,200\r\n"));
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {path, QStringLiteral("items"), QStringLiteral("select * from ")}));
    F_CustInput* form = registry->show<F_CustInput>();
    QVERIFY(form);
    QCOMPARE(form->LabelProblems->text(), printing::problemLineText(0));
    QVERIFY(!form->CommandProblems->isEnabled());

    // The workbook changes after the form read it: the second row has lost its barcode.
    QVERIFY(write("4901234567894,品,名,100\r\n,品,名,200\r\n"));
    ts->messages.answers = {false};
    form->Command3->click();
    QCOMPARE(ts->printers.printed.size(), 0);
    QCOMPARE(form->LabelProblems->text(), printing::problemLineText(1));
    QVERIFY(form->CommandProblems->isEnabled());
    QCOMPARE(form->problems().size(), 1);
    QCOMPARE(form->problems()[0].row, 2);
    QCOMPARE(form->problems()[0].column, printing::kColumnBarcode);
}

void tst_print_runs::faultyRangeAskedFirst_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("printed");
    QTest::newRow("clean rows: no question") << "1"
                                             << "3" << QList<bool>{} << 3;
    QTest::newRow("an empty barcode, no") << "4"
                                          << "6" << QList<bool>{false} << 0;
    QTest::newRow("an empty barcode, yes") << "4"
                                           << "6" << QList<bool>{true} << 3;
}

// The partial run asks about the faulty rows of its range before the first label.
void tst_print_runs::faultyRangeAskedFirst() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QList<bool>, answers);
    QFETCH(int, printed);
    useWorkbook(QStringLiteral("awkward-cells.xls"), QStringLiteral("sheet1"));
    F_CustInput2* form = registry->show<F_CustInput2>();
    QVERIFY(form);
    form->TextPP1->setText(first);
    form->TextPP2->setText(last);
    ts->messages.answers = answers;
    form->Command3->click();
    QCOMPARE(ts->printers.printed.size(), printed);
    QVERIFY(ts->messages.answers.isEmpty());
}

void tst_print_runs::loadFailuresOfBothForms() {
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {QStringLiteral("/nonexistent/items.xls"), QStringLiteral("Sheet1"),
                            QStringLiteral("select * from ")}));
    F_CustInput2* partial = registry->show<F_CustInput2>();
    QVERIFY(partial);
    // The partial form's own message, once: it loads no continuous form.
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown[0].title, printing::kPartialLoadTitle);
    QCOMPARE(ts->messages.shown[0].prompt, printing::kPartialPathPrompt);
    QCOMPARE(ts->messages.shown[0].icon, Icon::None);
    QCOMPARE(partial->Adodc1->rowCount(), 0);
    QVERIFY(!registry->find<F_CustInput>());
    // The continuous form opened then says it its own way.
    F_CustInput* continuous = registry->show<F_CustInput>();
    QVERIFY(continuous);
    QCOMPARE(ts->messages.shown.size(), 2);
    QCOMPARE(ts->messages.shown[1].title, printing::kContinuousLoadTitle);
    QVERIFY(ts->messages.shown[1].prompt.contains(u"/nonexistent/items.xls"));
    QCOMPARE(ts->messages.shown[1].icon, Icon::None);
    QCOMPARE(continuous->Adodc1->rowCount(), 0);
}

void tst_print_runs::headerOfAnotherShapeRefusedAlike_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("database settings") << settings::kDatabaseFile;
    QTest::newRow("output settings") << settings::kOutputFile;
    QTest::newRow("print positions") << settings::kPositionFile;
}

// A file with a column more than its declaration is refused with one message by the windows and
// by pellix-print alike, and nothing prints; its values would otherwise be taken for others.
void tst_print_runs::headerOfAnotherShapeRefusedAlike() {
    QFETCH(QString, file);
    useWorkbook(QStringLiteral("sample.xls"));
    const settings::FileDeclaration* declared = nullptr;
    for (const settings::FileDeclaration* f :
         {&settings::databaseFile(), &settings::outputFile(), &settings::positionFile()})
        if (f->name == file) declared = f;
    QVERIFY(declared);
    QStringList stored;
    QVERIFY(settings::readRecord(home->settingsDir(), *declared, stored));
    home->writeFile(file, test::settingsFile(declared->header() << QStringLiteral("EXTRA"),
                                             QStringList{QStringLiteral("EXTRA")} << stored));
    const Result refusal = settings::readRecord(home->settingsDir(), *declared, stored);
    QVERIFY(!refusal);
    QVERIFY2(refusal.message.contains(file) && refusal.message.contains(u"「EXTRA」"),
             qPrintable(refusal.message));

    QPointer<F_CustInput> form = registry->show<F_CustInput>();
    QVERIFY(form);
    if (form->Adodc1->rowCount() > 0) form->Command3->click();
    QVERIFY2(messages().join(u'\n').contains(refusal.message), qPrintable(messages().join(u'\n')));
    QVERIFY(ts->printers.titles.isEmpty());

#ifdef PELLIX_PRINT_EXE
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLIX_PDF_DIR"), files.path());
    const test::ProgramRun run =
        test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), {QStringLiteral("all")}, 120000, env);
    QVERIFY2(run.exitCode > 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(refusal.message), qPrintable(run.err));
    QVERIFY(QDir(files.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
#endif
}

void tst_print_runs::startButtonInertDuringRun() {
    useWorkbook(QStringLiteral("sample.xls"));
    recordValues();
    F_CustInput* form = registry->show<F_CustInput>();
    F_CustInput2* partial = registry->show<F_CustInput2>();
    partial->TextPP1->setText(QStringLiteral("1"));
    partial->TextPP2->setText(QStringLiteral("20"));
    ts->run.service = [&] {
        // Both start buttons pressed again during the third label.
        if (ts->printers.opened == 3) {
            form->Command3->click();
            partial->Command3->click();
        }
    };
    form->Command3->click();
    QCOMPARE(values.size(), 20);
    QCOMPARE(ts->printers.opened, 20);
    QCOMPARE(ts->messages.shown.size(), 1);
}

void tst_print_runs::closingFormStopsRunAfterLabel() {
    useWorkbook(QStringLiteral("sample.xls"));
    recordValues();
    QPointer<F_CustInput> form = registry->show<F_CustInput>();
    ts->run.service = [&] {
        if (ts->printers.opened == 5 && form) form->閉じる->click();
    };
    form->Command3->click();
    // The label in progress was printed, then the run stopped and the form closed.
    QCOMPARE(values.size(), 5);
    QVERIFY(ts->messages.shown.isEmpty());
    QTRY_VERIFY(!form);
    QVERIFY(!registry->find<F_CustInput>());

    // The same with the window's own close during a partial run.
    values.clear();
    ts->printers.opened = 0;
    QPointer<F_CustInput2> partial = registry->show<F_CustInput2>();
    partial->TextPP1->setText(QStringLiteral("1"));
    partial->TextPP2->setText(QStringLiteral("20"));
    ts->run.service = [&] {
        if (ts->printers.opened == 2 && partial) partial->frame()->close();
    };
    partial->Command3->click();
    QCOMPARE(values.size(), 2);
    QTRY_VERIFY(!partial);
    QVERIFY(!registry->find<F_CustInput2>());
}

void tst_print_runs::previewHoldsTheRowsReached_data() {
    QTest::addColumn<bool>("endless");
    QTest::newRow("many rows") << false;
    QTest::newRow("query without end") << true;
}

// The grids of both forms read the rows a batch at a time as the operator scrolls to them, so a
// large or endless result costs only the rows reached.
void tst_print_runs::previewHoldsTheRowsReached() {
    QFETCH(bool, endless);
    const QString kensaku =
        endless ? QStringLiteral(
                      "with recursive c(x) as (select 1 union all select x + 1 from c) "
                      "select x, x, x, x from c cross join ")
                : QStringLiteral("select * from ");
    home->writeFile(settings::kDatabaseFile,
                    test::settingsFile(settings::databaseHeader(),
                                       {itemRows(2000), QStringLiteral("items"), kensaku}));
    F_CustInput2* partial = registry->show<F_CustInput2>();
    QVERIFY(partial);
    QVERIFY2(ts->messages.shown.isEmpty(), qPrintable(messages().join('\n')));
    constexpr int batch = printing::PreviewModel::kBatchRows;
    for (printing::PreviewModel* grid : {partial->Adodc1, registry->show<F_CustInput>()->Adodc1}) {
        QCOMPARE(grid->rowCount(), batch);
        QVERIFY(grid->canFetchMore({}));
        grid->fetchMore({});
        QCOMPARE(grid->rowCount(), 2 * batch);
        // The query without end repeats the first number for every row of the sheet.
        QCOMPARE(grid->index(2 * batch - 1, 1).data().toString(),
                 endless ? QStringLiteral("1") : QStringLiteral("品%1").arg(2 * batch));
    }
}

// A run walks the partial form's source; the grid then goes on reading where it stopped.
void tst_print_runs::previewFindsItsPlaceAfterARun() {
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(), {itemRows(1000), QStringLiteral("items"),
                                                        QStringLiteral("select * from ")}));
    F_CustInput2* partial = registry->show<F_CustInput2>();
    QVERIFY(partial);
    constexpr int batch = printing::PreviewModel::kBatchRows;
    // A bound that is no number leaves the source open where the run stood.
    partial->DataGrid1->setCurrentIndex(partial->Adodc1->index(5, 0));
    partial->TextPP1->setText(QStringLiteral("x"));
    partial->TextPP2->setText(QStringLiteral("3"));
    partial->Command3->click();
    QCOMPARE(messages(),
             QStringList{printing::kBadBoundsTitle + ": " + printing::kBadBoundsPrompt});
    QVERIFY(partial->Adodc1->canFetchMore({}));
    partial->Adodc1->fetchMore({});
    QCOMPARE(partial->Adodc1->rowCount(), 2 * batch);
    for (int row : {batch - 1, batch, 2 * batch - 1})
        QCOMPARE(partial->Adodc1->index(row, 1).data().toString(),
                 QStringLiteral("品%1").arg(row + 1));
}

// The time the operator takes over the printer choice at the start of a partial run is no part
// of the time limit of its walk.
void tst_print_runs::printerChoiceTakesNothingFromTheWalk() {
    useConnection(QStringLiteral("1"));
    struct SlowChoice final : RowsHost {
        using RowsHost::RowsHost;
        bool choosePrinter() override {
            QThread::msleep(1500);
            return true;
        }
    } host(ts->printers, ts->run);
    datasource::RecordSource::Options options;
    options.timeLimitMs = 1000;
    datasource::RecordSource source;
    QVERIFY(source.open(test::testData(QStringLiteral("sample.xls")),
                        QStringLiteral("select * from [sheet1$]"), options));
    printing::QPainterSurface surface(ts->printers);
    printing::FixedTitles titles({});
    printing::RunContext rc{
        ts->printers,
        surface,
        ts->run,
        ts->services.settingsFolder,
        {titles, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}}};
    const printing::RunOutcome outcome =
        printing::runPartial(host, rc, source, QStringLiteral("2"), QStringLiteral("3"));
    QCOMPARE(outcome.failure.message, QString());
    QCOMPARE(outcome.end, printing::RunEnd::Exhausted);
    QCOMPARE(host.rows, (QList<qint64>{2, 3}));
}

void tst_print_runs::problemLineAndList_data() {
    QTest::addColumn<bool>("partial");
    QTest::newRow("continuous form") << false;
    QTest::newRow("partial form") << true;
}

// A job form checks its rows when it loads: one line with the number of rows that have a
// problem, a list of them, and choosing a line selects its row in the grid and previews it.
void tst_print_runs::problemLineAndList() {
    QFETCH(bool, partial);
    useWorkbook(QStringLiteral("check-rows.csv"));
    printing::JobForm* form = partial
                                  ? static_cast<printing::JobForm*>(registry->show<F_CustInput2>())
                                  : registry->show<F_CustInput>();
    QVERIFY(form);
    // Rows with notes only (an in-store code) are counted apart: the count is the one the
    // question before a run gives.
    QCOMPARE(form->LabelProblems->text(), QStringLiteral("問題のある行: 7 件（ほかに注意 2 件）"));
    QVERIFY(form->CommandProblems->isEnabled());
    QVERIFY(ts->messages.shown.isEmpty());

    form->CommandProblems->click();
    printing::ProblemList* list = form->problemList();
    QVERIFY(list && list->isVisible());
    QStringList lines;
    for (int i = 0; i < list->List1->rowCount(); ++i) {
        QStringList cells;
        for (int c : {0, 1, 2, 4}) cells << list->List1->item(i, c)->text();
        lines << cells.join(u'\t');
    }
    // The problems as pellix-print check prints them; the layout's depend on the printer.
    const QStringList expected = test::checkRowsProblems();
    QCOMPARE(lines.mid(0, expected.size()), expected);
    QVERIFY(lines.size() > expected.size());
    QVERIFY(lines.last().startsWith(QStringLiteral("10\t品名\t")));
    QCOMPARE(list->List1->item(5, 3)->text(), QStringLiteral("注意"));  // the in-store code
    QCOMPARE(list->List1->item(0, 3)->text(), QStringLiteral("誤り"));

    // The 11-digit row: selected in the grid and shown by the preview, without barcode.
    list->List1->setCurrentCell(3, 0);
    auto* grid = form->findChild<QTableView*>(QStringLiteral("DataGrid1"));
    QCOMPARE(grid->currentIndex().row(), 4);
    auto* caption = form->PicturePreview->findChild<QLabel*>(QStringLiteral("PreviewCaption"));
    QCOMPARE(caption->text(), QStringLiteral("5 行目のラベル"));
    QVERIFY(form->PicturePreview->page().outcome.printed());
    QVERIFY(!form->PicturePreview->shown().isNull());
    // The price that is not a number: the preview says why nothing prints.
    list->List1->setCurrentCell(6, 0);
    QCOMPARE(grid->currentIndex().row(), 7);
    QVERIFY(!form->PicturePreview->page().outcome);
    QCOMPARE(caption->text(), form->PicturePreview->page().outcome.failure.message);
}

// A value far wider than the window is cut short, whole in its tool tip: the grid's 名称 and 価格
// and the list's 種別 and 理由 stay in sight. The list opens over its form, grows with its window
// and closes on Esc.
void tst_print_runs::longValuesLeaveTheReasonsInSight() {
    useWorkbook(QStringLiteral("check-rows.csv"));
    F_CustInput* form = registry->show<F_CustInput>();
    QVERIFY(form);
    QTableView* grid = form->DataGrid1;
    const QString longName = QString(90, QChar(u'あ'));
    QCOMPARE(grid->model()->index(9, 1).data().toString(), longName);
    QCOMPARE(grid->model()->index(9, 1).data(Qt::ToolTipRole).toString(), longName);
    const auto inSight = [](QTableView* view, int column) {
        return view->columnViewportPosition(column) + view->columnWidth(column) / 2 <
               view->viewport()->width();
    };
    QVERIFY(inSight(grid, 2));
    QVERIFY(inSight(grid, 3));

    form->CommandProblems->click();
    printing::ProblemList* list = form->problemList();
    QVERIFY(list && list->isVisible());
    const QRect over(form->frame()->mapToGlobal(QPoint(0, 0)), form->frame()->size());
    QVERIFY2((list->geometry().center() - over.center()).manhattanLength() < 8,
             qPrintable(QStringLiteral("%1,%2 over %3,%4")
                            .arg(list->geometry().center().x())
                            .arg(list->geometry().center().y())
                            .arg(over.center().x())
                            .arg(over.center().y())));
    QTableWidget* table = list->List1;
    const int last = table->rowCount() - 1;
    QCOMPARE(table->item(last, 2)->text(), longName);
    QCOMPARE(table->item(last, 2)->toolTip(), longName);
    QVERIFY(inSight(table, 3));
    QVERIFY(inSight(table, 4));

    const QSize before = table->size();
    list->resize(list->size() + QSize(200, 150));
    QTRY_COMPARE(table->size(), before + QSize(200, 150));

    table->setFocus();
    QTest::keyClick(table, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
}

// The grid reads its rows a batch at a time; Ctrl+End still goes to the result's last row.
void tst_print_runs::ctrlEndReachesTheLastRow() {
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(), {itemRows(2000), QStringLiteral("items"),
                                                        QStringLiteral("select * from ")}));
    F_CustInput2* form = registry->show<F_CustInput2>();
    QVERIFY(form);
    QCOMPARE(form->Adodc1->rowCount(), printing::PreviewModel::kBatchRows);
    form->DataGrid1->setFocus();
    QTest::keyClick(form->DataGrid1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form->DataGrid1->currentIndex().row(), 1999);
    QCOMPARE(form->Adodc1->index(1999, 1).data().toString(), QStringLiteral("品2000"));
}

QTEST_MAIN(tst_print_runs)
#include "tst_print_runs.moc"
