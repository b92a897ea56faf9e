// An operator's round of work on a real X server with a window manager (run-on-desk.sh starts
// Xvfb and openbox): after each step, which window is active and which lies on top, read from
// the X server (its active window and stacking order, and the pixels it shows), and where each
// message box lies. Message boxes are the program's own boxes, shown without a modal loop and
// closed once they have been looked at.
#include "app/ProgramLook.h"
#include "app/Windows.h"
#include "platform/PrintSetupDialog.h"
#include "platform/qt/QtDialogs.h"
#include "printing/PrintRun.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/frmprinting.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/frmMain.h"
#include "support/TestServices.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace pellix;

namespace {

// The X server's answer to a property of the root window: the window ids it lists, in order.
QList<WId> rootWindows(const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(10000)) return {};
    QList<WId> ids;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const auto& m : hex.globalMatch(out)) ids << m.captured().toULongLong(nullptr, 16);
    return ids;
}

WId activeX() {
    const QList<WId> ids = rootWindows("_NET_ACTIVE_WINDOW");
    return ids.isEmpty() ? 0 : ids.first();
}

// The topmost of the program's windows on the screen, by the window manager's stacking order.
WId topX() {
    QSet<WId> ours;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) ours.insert(w->winId());
    const QList<WId> stacking = rootWindows("_NET_CLIENT_LIST_STACKING");
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        if (ours.contains(*it)) return *it;
    return 0;
}

// True when the screen shows the widget as it draws itself: nothing lies over it. Compared
// pixel by pixel, allowing for a blinking text cursor.
bool seenOnScreen(QWidget* w) {
    const QImage drawn = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage shown = w->screen()
                             ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != shown.size() || drawn.isNull()) return false;
    qint64 same = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) == shown.pixel(x, y)) ++same;
    return same * 100 >= qint64(drawn.width()) * drawn.height() * 97;
}

// A click of the first mouse button at a point of the screen, through the X server (the window
// manager sees it as an operator's click).
void clickOnScreen(QPoint at) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        qFatal("xdotool could not click at %d,%d", at.x(), at.y());
}

// One box as it stood on the screen.
struct SeenBox {
    QString prompt;
    QString title;
    QRect frame;
    bool active = false;        // the X server's active window
    bool onTop = false;         // topmost of the program's windows
    bool waitWindowUp = false;  // a wait window was on the screen beside it
    bool titleFits = false;
};

// The program's message boxes, shown on the screen as the program builds and places them,
// looked at, and closed.
class BoxesOnScreen final : public platform::MessageBoxes {
  public:
    // No run of the round meets rows with faults, so nothing is asked.
    bool ask(QWidget*, const QString& prompt, const QString&) override {
        qFatal("unexpected question: %s", qPrintable(prompt));
        return false;
    }
    void show(QWidget* owner, const QString& prompt, const QString& title, Icon icon) override {
        std::unique_ptr<QMessageBox> box = platform::makeMessageBox(owner, prompt, title, icon);
        box->show();
        SeenBox seen;
        seen.prompt = prompt;
        seen.title = title;
        if (QTest::qWaitForWindowExposed(box.get())) {
            seen.active = QTest::qWaitFor([&] { return activeX() == box->winId(); }, 5000);
            seen.onTop = topX() == box->winId();
        }
        seen.frame = box->frameGeometry();
        seen.titleFits = box->width() >= platform::titleWidth(title, box.get());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form8") && w->isVisible())
                seen.waitWindowUp = true;
        shown << seen;
        box->close();
    }
    QList<SeenBox> shown;
};

}  // namespace

class tst_desk : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void start();
    void count();
    void printerAndPaper();
    void position();
    void layoutRefused();
    void continuousRunCancelled();
    void partialRunBounds();
    void paperChosenInTheDialogIsSaved();
    void partialRowsAreTheGridsRows();
    void missingWorkbook();

  private:
    // The window that must be in front: the active child window of the main window, shown on
    // the screen as it draws itself, with the main window active in the X server.
    void verifyInFront(shell::Window* w, const char* step);
    // Every box seen since the last call lay over the main window, whole, active and on top.
    void verifyBoxes(int expected);
    // A window of the program by its name, loaded and not closing.
    static shell::Window* window(const char* name) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* win = qobject_cast<shell::Window*>(w);
                win && win->objectName() == QLatin1String(name) && !win->isUnloaded())
                return win;
        return nullptr;
    }
    template <class W>
    W* find() {
        return registry->find<W>();
    }
    QPushButton* button(QWidget* w, const char* name) {
        auto* b = w->findChild<QPushButton*>(QString::fromUtf8(name));
        if (!b) qFatal("no button %s", name);
        return b;
    }

    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    BoxesOnScreen boxes;
    std::unique_ptr<platform::Services> services;
    std::unique_ptr<shell::WindowRegistry> registry;
    std::unique_ptr<shell::frmMain> main;
    shell::Window* menu = nullptr;
};

void tst_desk::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server with a window manager: ctest runs it through run-on-desk.sh");
    app::applyProgramLook();
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    services = std::make_unique<platform::Services>(
        platform::Services{.messages = boxes,
                           .osVersion = ts->osVersion,
                           .urls = ts->urls,
                           .printers = ts->printers,
                           .printSetup = ts->printSetup,
                           .fileDialogs = ts->fileDialogs,
                           .defaultsDir = ts->services.defaultsDir,
                           .settingsFolder = ts->services.settingsFolder});
    registry = std::make_unique<shell::WindowRegistry>(*services, ts->printerChoice, ts->run);
    app::registerWindows(*registry);
    main = std::make_unique<shell::frmMain>(registry->context());
    main->MDIForm_Load();
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    menu = qobject_cast<shell::Window*>(main->mdiArea()->currentSubWindow()
                                            ? main->mdiArea()->currentSubWindow()->widget()
                                            : nullptr);
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("Form1"));
}

void tst_desk::cleanupTestCase() {
    main.reset();
    registry.reset();
}

void tst_desk::verifyInFront(shell::Window* w, const char* step) {
    QVERIFY2(w, step);
    QVERIFY2(QTest::qWaitFor([&] { return activeX() == main->winId(); }, 5000), step);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     QMdiSubWindow* sub = main->mdiArea()->currentSubWindow();
                     return sub && sub->widget() == w && seenOnScreen(w);
                 },
                 5000),
             step);
    QVERIFY2(main->mdiArea()->subWindowList(QMdiArea::StackingOrder).last()->widget() == w, step);
}

void tst_desk::verifyBoxes(int expected) {
    QCOMPARE(boxes.shown.size(), expected);
    const QRect frame = main->frameGeometry();
    for (const SeenBox& b : boxes.shown) {
        const QByteArray what = (b.title + QStringLiteral(": ") + b.prompt).toUtf8();
        QVERIFY2(frame.contains(b.frame), what.constData());
        QVERIFY2(b.active, what.constData());
        QVERIFY2(b.onTop, what.constData());
        QVERIFY2(b.titleFits, what.constData());
        QVERIFY2(!b.waitWindowUp, what.constData());
    }
    boxes.shown.clear();
}

void tst_desk::start() {
    verifyInFront(menu, "the main menu screen after start");
}

void tst_desk::count() {
    button(menu, "Command3")->click();
    QWidget* form6 = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form6") && w->isVisible()) form6 = w;
    QVERIFY(form6);
    QVERIFY(QTest::qWaitFor([&] { return activeX() == form6->winId(); }, 5000));
    QCOMPARE(topX(), form6->winId());
    QVERIFY(main->frameGeometry().contains(form6->frameGeometry()));
    QCOMPARE(form6->findChild<QLabel*>("Label1")->text(), QStringLiteral("20"));
    // A click on the main window beside the count window leaves the count window over it.
    const QRect beside = main->frameGeometry();
    const QPoint spot(beside.left() + 40, beside.bottom() - 40);
    QVERIFY(!form6->frameGeometry().contains(spot));
    // What the opening asked of the window manager is done before the operator clicks.
    QTest::qWait(1000);
    clickOnScreen(spot);
    QVERIFY(QTest::qWaitFor([&] { return activeX() == main->winId(); }, 10000));
    // The window manager raises what it raises with the focus; a loaded machine is given time.
    QTest::qWait(1000);
    QCOMPARE(topX(), form6->winId());
    QVERIFY(QTest::qWaitFor([&] { return seenOnScreen(form6); }, 10000));
    button(form6, "Command1")->click();
    verifyInFront(menu, "the main menu screen after the count window closed");
    verifyBoxes(0);
}

void tst_desk::printerAndPaper() {
    button(menu, "Command4")->click();
    shell::Window* form17 = window("Form17");
    verifyInFront(form17, "Form17 from プリンター/用紙設定");
    button(form17, "Command1")->click();
    shell::Window* form7 = window("Form7");
    verifyInFront(form7, "Form7 from 設定");
    QVERIFY(!window("Form17"));
    form7->frame()->close();
    verifyInFront(menu, "the main menu screen after Form7 closed");
    verifyBoxes(0);
}

void tst_desk::position() {
    main->findChild<QAction*>(QStringLiteral("印刷位置調整"))->trigger();
    shell::Window* form13 = window("Form13");
    verifyInFront(form13, "Form13 from the menu");
    form13->frame()->close();
    verifyBoxes(0);
}

void tst_desk::layoutRefused() {
    main->findChild<QAction*>(QStringLiteral("set1"))->trigger();
    shell::Window* form3 = window("Form3");
    verifyInFront(form3, "Form3 from the menu");
    auto* company = form3->findChild<QLineEdit*>(QStringLiteral("Text3"));
    const QString before = company->text();
    button(form3, "Command4")->click();
    verifyBoxes(1);
    verifyInFront(form3, "Form3 after its refusal");
    QCOMPARE(company->text(), before);
    form3->frame()->close();
}

void tst_desk::continuousRunCancelled() {
    button(menu, "Command1")->click();
    auto* form = find<printing::F_CustInput>();
    verifyInFront(form, "F_CustInput from 発行開始");
    bool checked = false;
    ts->run.service = [&] {
        if (ts->printers.opened != 3 || checked) return;
        checked = true;
        // The progress window is in front while a label prints; its cancel button is pressed.
        auto* progress = find<printing::frmprinting>();
        verifyInFront(progress, "the progress window during the third label");
        QTest::mouseClick(progress->comcancel1, Qt::LeftButton);
    };
    form->Command3->click();
    ts->run.service = nullptr;
    QVERIFY(checked);
    QCOMPARE(form->Label1->text(), printing::kStatusCancelled);
    verifyInFront(form, "F_CustInput after its cancelled run");
    // The cancel's message: what printed and where to start again.
    verifyBoxes(1);
    form->閉じる->click();
    verifyInFront(menu, "the main menu screen after the job form closed");
}

void tst_desk::partialRunBounds() {
    button(menu, "Command5")->click();
    auto* form = find<printing::F_CustInput2>();
    verifyInFront(form, "F_CustInput2 from 部分発行");
    const int printedBefore = ts->printers.printed.size();
    for (const auto& [first, last] : {std::pair{u"x"_qs, u"3"_qs}, std::pair{u"５"_qs, u"３"_qs}}) {
        form->TextPP1->setText(first);
        form->TextPP2->setText(last);
        form->Command3->click();
        verifyBoxes(1);
        verifyInFront(form, "F_CustInput2 after a refused range");
    }
    QCOMPARE(ts->printers.printed.size(), printedBefore);
    // Full-width digits as an input method types them.
    form->TextPP1->setText(u"２"_qs);
    form->TextPP2->setText(u"２"_qs);
    QPointer<printing::F_CustInput2> alive = form;
    form->Command3->click();
    QCOMPARE(ts->printers.printed.size(), printedBefore + 1);
    verifyBoxes(1);  // the end message
    QTRY_VERIFY(!alive);
    verifyInFront(menu, "the main menu screen after the partial run");
}

// Form17 → Form7 → プリンターの設定: the paper chosen there is the one the list selects and
// 用紙設定 saves.
void tst_desk::paperChosenInTheDialogIsSaved() {
    button(menu, "Command4")->click();
    shell::Window* form17 = window("Form17");
    verifyInFront(form17, "Form17 from プリンター/用紙設定");
    button(form17, "Command1")->click();
    shell::Window* form7 = window("Form7");
    verifyInFront(form7, "Form7 from 設定");
    ts->printSetup.expect([](platform::PrinterChoice& c) {
        c.paper = 11;  // A5
        return true;
    });
    QTest::mouseClick(button(form7, "Command2"), Qt::LeftButton);
    auto* list = form7->findChild<QListWidget*>(QStringLiteral("List2"));
    QVERIFY(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->selectedItems().size(), 1, 10000);
    QCOMPARE(list->selectedItems().first()->data(Qt::UserRole).toInt(), 11);
    verifyInFront(form7, "Form7 after the print set-up dialog");
    QTest::mouseClick(button(form7, "Command3"), Qt::LeftButton);
    verifyBoxes(1);  // 設定が変更されました
    QTRY_VERIFY_WITH_TIMEOUT(!window("Form7"), 10000);
    QStringList values;
    QVERIFY(settings::readRecord(home->settingsDir(), settings::outputFile(), values));
    QCOMPARE(values.value(2), QStringLiteral("11"));
    verifyInFront(menu, "the main menu screen after 用紙設定");
}

// Row 10 clicked in the partial form's grid, 10 to 12 typed: rows 10 to 12 print, on the paper
// saved by the step before.
void tst_desk::partialRowsAreTheGridsRows() {
    button(menu, "Command5")->click();
    auto* form = find<printing::F_CustInput2>();
    verifyInFront(form, "F_CustInput2 from 部分発行");
    QTableView* grid = form->DataGrid1;
    QStringList rows10to12;
    for (int row = 10; row <= 12; ++row)
        rows10to12 << grid->model()->index(row - 1, 0).data().toString();
    const QModelIndex row10 = grid->model()->index(9, 0);
    grid->scrollTo(row10);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(row10).center());
    QTRY_COMPARE_WITH_TIMEOUT(grid->currentIndex().row(), 9, 10000);
    form->TextPP1->clear();
    form->TextPP2->clear();
    QTest::keyClicks(form->TextPP1, QStringLiteral("10"));
    QTest::keyClicks(form->TextPP2, QStringLiteral("12"));
    QStringList printed;
    ts->printers.whenFinished = [&] {
        printed << (form->lastLabel ? form->lastLabel->value : QString());
    };
    const qsizetype pagesBefore = ts->printers.pageSizes.size();
    QPointer<printing::F_CustInput2> alive = form;
    QTest::mouseClick(form->Command3, Qt::LeftButton);
    ts->printers.whenFinished = nullptr;
    QCOMPARE(printed, rows10to12);
    // A5 at the fake printer's 100 dpi.
    for (qsizetype i = pagesBefore; i < ts->printers.pageSizes.size(); ++i)
        QCOMPARE(ts->printers.pageSizes[i], QSize(583, 827));
    verifyBoxes(1);  // the end message
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    verifyInFront(menu, "the main menu screen after the partial run");
}

void tst_desk::missingWorkbook() {
    // No continuous form is open.
    if (auto* f = find<printing::F_CustInput>()) f->Unload();
    QTRY_VERIFY(!find<printing::F_CustInput>());
    home->writeFile(
        settings::kDatabaseFile,
        test::settingsFile(settings::databaseHeader(),
                           {home->settingsDir() + QStringLiteral("/gone.xls"),
                            QStringLiteral("sheet1"), QStringLiteral("select * from ")}));
    button(menu, "Command1")->click();
    verifyBoxes(1);
    verifyInFront(find<printing::F_CustInput>(), "F_CustInput after its load failed");
    QVERIFY(!find<shell::Form8>());
}

QTEST_MAIN(tst_desk)
#include "tst_desk.moc"
