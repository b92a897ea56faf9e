/*
 * Builds the program's main window and its menus, and opens the first main menu screen. The
 * constructor gives the window registry the MDI area before anything can be shown, so every window
 * that the menus show through the registry opens inside it. Each menu item runs a lambda that asks
 * the registry to show one window type. The status bar panels belong to the window and refresh
 * their date and time every second. Closing the frame closes its subwindows and its separate child
 * windows with it.
 */
#include "shell/windows/frmMain.h"

#include "datasource/windows/setOracle.h"
#include "info/windows/Form10.h"
#include "info/windows/Form9.h"
#include "info/windows/frmAbout.h"
#include "platform/Regional.h"
#include "printer/windows/Form13.h"
#include "printer/windows/Form3.h"
#include "printer/windows/PrinterCalibrationWindow.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/LabelContentWindow.h"
#include "printing/windows/PrintHistory.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/Form1.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <functional>

namespace pellix::shell {

// The QObject parent is the main window, so the panels and their timer are deleted with it. The
// text panel gets stretch 1 and takes the width left over, while the date and time stay at the
// right as permanent widgets.
StatusBarPanels::StatusBarPanels(QMainWindow* window) : QObject(window) {
    QStatusBar* bar = window->statusBar();
    bar->setObjectName(QStringLiteral("sbStatusBar"));
    text = new QLabel(QStringLiteral("ｽﾃｰﾀｽ"));
    date = new QLabel;
    time = new QLabel;
    for (QLabel* l : {text, date, time}) {
        // With plain text, nothing set into a panel is read as rich text.
        l->setTextFormat(Qt::PlainText);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    bar->addWidget(text, 1);
    bar->addPermanentWidget(date);
    bar->addPermanentWidget(time);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &StatusBarPanels::refresh);
    timer_->start(1000);
    // Called once here so the date and time are filled during the first second, before the timer
    // first fires.
    refresh();
}

// Date and time both come from one reading of the clock, so they cannot disagree across midnight.
// "H:mm" has no leading zero on the hour and no seconds, so 09:05 shows as 9:05. The one-second
// timer shows a new minute within a second of it starting.
void StatusBarPanels::refresh() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = platform::regionalLocale();
    date->setText(locale.toString(now.date(), QLocale::ShortFormat));
    time->setText(locale.toString(now.time(), QStringLiteral("H:mm")));
}

frmMain::frmMain(AppContext& ctx) : ctx_(ctx) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kMainCaption);
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);
    // Must come before any window is shown through ctx_.windows, because the registry opens
    // windows in this area.
    ctx_.windows.setMdiArea(mdi_);
    buildMenus();
    sbStatusBar = new StatusBarPanels(this);

    // Client area 11880 x 7815 twips, centred on the screen.
    const QSize client(twips(11880), twips(7815));
    // The menu bar and status bar heights are added so that the MDI area itself gets the whole
    // client height.
    resize(client.width(),
           client.height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // primaryScreen() can be null when there is no screen, and then the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

void frmMain::buildMenus() {
    // The object name, not the translated title, identifies each menu to findChild.
    auto menu = [this](const char* name, const QString& title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(QString::fromUtf8(name));
        return m;
    };
    // An item runs its command.
    auto item = [this](QMenu* m, const char* name, const QString& text,
                       std::function<void()> command) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromUtf8(name));
        // With this as the context object, the connection is dropped when frmMain is destroyed, so
        // a command never runs on a dead window.
        connect(a, &QAction::triggered, this, std::move(command));
        return a;
    };

    QMenu* file = menu("mnuFile", QStringLiteral("ﾌｧｲﾙ(&F)"));
    item(file, "mnuFileExit", QStringLiteral("終了(&X)"), [this] { mnuFileExit_Click(); });

    QMenu* set = menu("set", QStringLiteral("設定(&S)"));
    item(set, "set1", QStringLiteral("出力形式(&A)"),
         [this] { ctx_.windows.show<printer::Form3>(); });
    item(set, "set2", QStringLiteral("データベース(&B)"),
         [this] { ctx_.windows.show<datasource::setOracle>(); });
    item(set, "印刷位置調整", QStringLiteral("印刷位置調整(&I)"),
         [this] { ctx_.windows.show<printer::Form13>(); });
    item(set, "プリンターの校正", QStringLiteral("プリンターの校正(&C)"),
         [this] { ctx_.windows.show<printer::PrinterCalibrationWindow>(); });
    item(set, "ラベル内容の設定", QStringLiteral("ラベル内容の設定(&L)"),
         [this] { ctx_.windows.show<printing::LabelContentWindow>(); });

    QMenu* print = menu("印刷", QStringLiteral("印刷(&P)"));
    item(print, "通常印刷", QStringLiteral("通常印刷"),
         [this] { ctx_.windows.show<printing::F_CustInput>(); });
    item(print, "部分印刷", QStringLiteral("部分印刷"),
         [this] { ctx_.windows.show<printing::F_CustInput2>(); });
    item(print, "印刷履歴", QStringLiteral("印刷履歴"),
         [this] { ctx_.windows.show<printing::PrintHistory>(); });

    QMenu* view = menu("mnuView", QStringLiteral("表示(&V)"));
    // The item carries its check mark and choosing it changes nothing.
    QAction* toolbar = item(view, "mnuViewToolbar", QStringLiteral("ﾂｰﾙ ﾊﾞｰ(&T)"), [] {});
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    // Unchecking emits toggled, and this handler checks the item again. setChecked(true) on an
    // item that is already checked emits nothing further.
    connect(toolbar, &QAction::toggled, toolbar, [toolbar] { toolbar->setChecked(true); });
    // Shows Form1 through the registry, unlike ShowMainMenu, which builds a new instance on each
    // call.
    item(view, "main1", QStringLiteral("メインページ"), [this] { ctx_.windows.show<Form1>(); });

    QMenu* help = menu("mnuHelp", QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    item(help, "オンラインヘルプ", QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟ(&O)"),
         [this] { ctx_.windows.show<info::Form9>(); });
    item(help, "オンラインサポート", QStringLiteral("ｵﾝﾗｲﾝｻﾎﾟｰﾄ(&S)"),
         [this] { ctx_.windows.show<info::Form10>(); });
    item(help, "mnuHelpAbout", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"),
         [this] { ctx_.windows.show<info::frmAbout>(); });
}

void frmMain::mnuFileExit_Click() {
    close();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closing is never refused and nothing is asked or saved: the windows inside the main window
    // and the separate windows it owns close with it, so that no window outlives the program's
    // frame.
    mdi_->closeAllSubWindows();
    // Only direct children that are top-level windows are closed here. Embedded children such as
    // the menu bar and the MDI area are not windows, and the subwindows were already closed above.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow()) w->close();
    event->accept();
}

void frmMain::MDIForm_Load() {
    ShowMainMenu();
}

// Form_Load runs before present, so the screen's fields are filled before it appears.
void frmMain::ShowMainMenu() {
    auto* menu = new Form1(ctx_);
    menu->setObjectName(QStringLiteral("Form1"));
    menu->Form_Load();
    ctx_.windows.present(menu);
}

}  // namespace pellix::shell
