// The label sheet choice: the window ラベル用紙（面付け） writes the sheet settings only when
// saved, and the job forms show the start position only while a sheet is chosen, follow a sheet
// chosen while they are open, and place a row's label after the copies of the rows before it.
#include "printer/windows/Form3.h"
#include "printer/windows/LabelSheetWindow.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/LabelContent.h"
#include "printing/SheetLayout.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/SheetStart.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace pellix;

class tst_label_sheet_window : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void nothingIsWrittenUntilSaved();
    void savedSheetIsTheChoice();
    void ownGridThatDoesNotFitIsRefused();
    void jobFormShowsTheStartOnlyWithASheet();
    void actualSizeShowsTheCurrentCell();
    void jobFormFollowsASheetChosenMeanwhile_data();
    void jobFormFollowsASheetChosenMeanwhile();
    void previewCountsTheCopiesOfEarlierRows_data();
    void previewCountsTheCopiesOfEarlierRows();

  private:
    bool sheetFileExists() const {
        return QFileInfo::exists(home->settingsDir() + u'/' + settings::sheetFile().name);
    }

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_label_sheet_window::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    registry = test::programWindows(*ts);
}

void tst_label_sheet_window::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

void tst_label_sheet_window::nothingIsWrittenUntilSaved() {
    auto* layout = registry->show<printer::Form3>();
    QCOMPARE(layout->LabelSheet->text(), printer::kNoSheet);
    auto* w = registry->show<printer::LabelSheetWindow>();
    w->ComboSheet->setCurrentIndex(3);
    registry->unload<printer::LabelSheetWindow>();
    registry->show<printing::F_CustInput>();
    QVERIFY(!sheetFileExists());
}

void tst_label_sheet_window::savedSheetIsTheChoice() {
    // Opened from the output layout dialog, which names the sheet saved while it stays open.
    auto* layout = registry->show<printer::Form3>();
    layout->CommandSheet->click();
    auto* w = registry->show<printer::LabelSheetWindow>();
    w->ComboSheet->setCurrentText(QStringLiteral("A4 44面 4×11 (48.3×25.4 mm)"));
    QCOMPARE(w->PictureSheet->sheet()->sheet.labels(), 44);
    w->Save->click();
    QCOMPARE(ts->messages.shown.size(), 1);
    QCOMPARE(ts->messages.shown.first().prompt, QStringLiteral("設定が変更されました｡"));
    printing::SheetSettings stored;
    QVERIFY(printing::readSheetSettings(home->settingsDir(), stored));
    QCOMPARE(stored.sheet()->labels(), 44);
    QCOMPARE(stored.next, 1);
    QCOMPARE(layout->LabelSheet->text(), QStringLiteral("A4 44面 4×11 (48.3×25.4 mm)"));
}

void tst_label_sheet_window::ownGridThatDoesNotFitIsRefused() {
    auto* w = registry->show<printer::LabelSheetWindow>();
    w->ComboSheet->setCurrentText(printing::kUserSheetName);
    QVERIFY(w->Rows->isEnabled());
    w->Rows->setValue(11);  // 11 rows of 33.9 mm from 12.9 mm run off the sheet
    QVERIFY(!w->PictureSheet->sheet());
    w->Save->click();
    QCOMPARE(ts->messages.shown.size(), 1);
    QVERIFY(ts->messages.shown.first().prompt.contains(QStringLiteral("収まりません")));
    QVERIFY(!sheetFileExists());
    w->Rows->setValue(8);
    w->Save->click();
    printing::SheetSettings stored;
    QVERIFY(printing::readSheetSettings(home->settingsDir(), stored));
    QCOMPARE(stored.sheet()->name, printing::kUserSheetName);
    QCOMPARE(stored.userGrid.rows, 8);
}

void tst_label_sheet_window::jobFormShowsTheStartOnlyWithASheet() {
    auto* form = registry->show<printing::F_CustInput>();
    const QSize plain = form->size();
    QVERIFY(!form->sheetStart->isVisibleTo(form));
    QVERIFY(!form->PicturePreview->sheet());
    registry->unload<printing::F_CustInput>();

    printing::SheetSettings chosen;
    chosen.chosen = printing::findSheet(QStringLiteral("24"), {})->name;
    chosen.next = 17;
    QVERIFY(printing::writeSheetSettings(home->settingsDir(), chosen));
    form = registry->show<printing::F_CustInput>();
    QVERIFY(form->sheetStart->isVisibleTo(form));
    QVERIFY(form->size().height() > plain.height());
    QCOMPARE(form->sheetStart->TextStart->maximum(), 24);
    QCOMPARE(form->sheetStart->start(), 17);
    QCOMPARE(form->sheetStart->LabelContinue->text(), QStringLiteral("前回の続き: 17 面目から"));
    // The preview shows the first row's label in position 17; a click elsewhere moves the start.
    QTRY_VERIFY(form->PicturePreview->sheet().has_value());
    QCOMPARE(form->PicturePreview->sheet()->position, 17);
    emit form->PicturePreview->positionClicked(3);
    QCOMPARE(form->sheetStart->start(), 3);
    QCOMPARE(form->PicturePreview->sheet()->position, 3);
}

// A job form open while the operator chooses a sheet follows it when brought to the front again;
// a start typed meanwhile stays while the sheet is the same.
// At actual size the sheet is scrolled to the cell of the label shown: one near the sheet's foot.
void tst_label_sheet_window::actualSizeShowsTheCurrentCell() {
    printing::SheetSettings chosen;
    chosen.chosen = printing::findSheet(QStringLiteral("24"), {})->name;
    chosen.next = 23;
    QVERIFY(printing::writeSheetSettings(home->settingsDir(), chosen));
    auto* form = registry->show<printing::F_CustInput>();
    QTRY_VERIFY(form->PicturePreview->sheet().has_value());
    QCOMPARE(form->PicturePreview->sheet()->position, 23);
    auto* area = form->PicturePreview->findChild<QScrollArea*>(QStringLiteral("PreviewArea"));
    QVERIFY(area);
    form->PicturePreview->setActualSize(true);
    QScrollBar* down = area->verticalScrollBar();
    QVERIFY(down->maximum() > 0);
    // The cell's row is the sheet's last: the view stands near the foot.
    QVERIFY2(down->value() > down->maximum() / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(down->value()).arg(down->maximum())));
}

void tst_label_sheet_window::jobFormFollowsASheetChosenMeanwhile_data() {
    QTest::addColumn<bool>("inMainWindow");
    QTest::newRow("window of its own") << false;
    QTest::newRow("sub-window of the main window") << true;
}

void tst_label_sheet_window::jobFormFollowsASheetChosenMeanwhile() {
    QFETCH(bool, inMainWindow);
    QMdiArea area;
    // The windows go before the main window's area that holds them.
    const auto closeWindows = qScopeGuard([this] { registry.reset(); });
    if (inMainWindow) {
        registry->setMdiArea(&area);
        area.resize(1200, 900);
        area.show();
    }
    auto* form = registry->show<printing::F_CustInput>();
    const QSize plain = form->size();
    const QSize plainFrame = form->frame()->size();
    const auto broughtToFront = [&] {
        if (inMainWindow) {
            // Another sub-window comes to the front, then the form's.
            area.setActiveSubWindow(nullptr);
            area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->frame()));
        } else {
            QEvent change(QEvent::ActivationChange);
            QCoreApplication::sendEvent(form, &change);
        }
    };
    printing::SheetSettings chosen;
    chosen.chosen = printing::findSheet(QStringLiteral("24"), {})->name;
    chosen.next = 5;
    QVERIFY(printing::writeSheetSettings(home->settingsDir(), chosen));
    broughtToFront();
    QVERIFY(form->sheetStart->isVisibleTo(form));
    QVERIFY(form->size().height() > plain.height());
    // Its frame grows with it.
    QVERIFY(form->frame()->size().height() > plainFrame.height());
    QCOMPARE(form->sheetStart->start(), 5);
    QVERIFY(form->PicturePreview->sheet().has_value());
    QCOMPARE(form->PicturePreview->sheet()->position, 5);

    form->sheetStart->setStart(7);
    broughtToFront();
    QCOMPARE(form->sheetStart->start(), 7);

    chosen.chosen.clear();
    QVERIFY(printing::writeSheetSettings(home->settingsDir(), chosen));
    broughtToFront();
    QVERIFY(!form->sheetStart->isVisibleTo(form));
    QCOMPARE(form->size(), plain);
    QCOMPARE(form->frame()->size(), plainFrame);
    QVERIFY(!form->PicturePreview->sheet());
}

void tst_label_sheet_window::previewCountsTheCopiesOfEarlierRows_data() {
    QTest::addColumn<QString>("first");  // the partial form's first row; empty: the continuous
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("position");
    // Rows 1 to 5 print 2, 0, 3, none (a quantity that is no number) and 1 copies, from
    // position 1 of the 24-up sheet.
    QTest::newRow("first row") << QString() << 1 << 1;
    QTest::newRow("after two copies and none") << QString() << 3 << 3;
    QTest::newRow("a row left out prints none") << QString() << 5 << 6;
    QTest::newRow("range from row 3") << QStringLiteral("3") << 5 << 4;
    QTest::newRow("the range's first row") << QStringLiteral("3") << 3 << 1;
}

// With copies per row, a row's label lands in the cell after the copies of the rows before it.
void tst_label_sheet_window::previewCountsTheCopiesOfEarlierRows() {
    QFETCH(QString, first);
    QFETCH(int, row);
    QFETCH(int, position);
    QList<QStringList> rows;
    for (const char* quantity : {"2", "0", "3", "abc", "1"})
        rows << QStringList{"4901234567894", "品", "名", "100", QString::fromLatin1(quantity)};
    home->useRows(QStringLiteral("JAN,品名,名称,価格,数量"), rows);
    printing::LabelContent content;
    content.copiesColumn = QStringLiteral("数量");
    QVERIFY(printing::writeLabelContent(home->settingsDir(), content));
    printing::SheetSettings chosen;
    chosen.chosen = printing::findSheet(QStringLiteral("24"), {})->name;
    chosen.next = 1;
    QVERIFY(printing::writeSheetSettings(home->settingsDir(), chosen));

    printing::JobForm* form = nullptr;
    QTableView* grid = nullptr;
    if (first.isEmpty()) {
        auto* continuous = registry->show<printing::F_CustInput>();
        form = continuous;
        grid = continuous->DataGrid1;
    } else {
        auto* partial = registry->show<printing::F_CustInput2>();
        partial->TextPP1->setText(first);
        form = partial;
        grid = partial->DataGrid1;
    }
    QTRY_VERIFY(grid->model() && grid->model()->rowCount() == 5);
    grid->setCurrentIndex(grid->model()->index(row - 1, 0));
    QTRY_VERIFY(form->PicturePreview->sheet().has_value());
    QCOMPARE(form->PicturePreview->sheet()->position, position);
}

QTEST_MAIN(tst_label_sheet_window)
#include "tst_label_sheet_window.moc"
