// The version, online help, online support and Excel sample windows: what they show, where they
// open, and the pages their buttons open.
#include "PellixVersion.h"
#include "app/ProgramLook.h"
#include "app/Windows.h"
#include "datasource/windows/setOracle.h"
#include "info/SampleSheet.h"
#include "info/WebPages.h"
#include "info/windows/Form10.h"
#include "info/windows/Form12.h"
#include "info/windows/Form9.h"
#include "info/windows/frmAbout.h"
#include "platform/Barcode.h"
#include "platform/Fonts.h"
#include "platform/QtCatalogue.h"
#include "platform/Services.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;
using shell::twips;

namespace {

// An opener that finds no browser.
class FailingUrlOpener final : public platform::UrlOpener {
  public:
    // Each address is recorded before failure is reported, so a row where no browser opens the
    // page can still check which page was asked for; the browserFails rows of pageButton then
    // expect one message box that names it.
    bool open(const QUrl& url) override {
        opened << url;
        return false;
    }
    // The addresses asked for, in the order asked.
    QList<QUrl> opened;
};

// The windows over test services, in a main window of their own.
struct Windows {
    // Only urls differs between the two kinds of Windows: it points at failing when browserFails
    // is set, else at the test double's opener. Members are built in declaration order, so doubles
    // and failing exist before services copies them, and services exists before registry is built
    // from it.
    explicit Windows(bool browserFails = false)
        : services{.messages = doubles.messages,
                   .osVersion = doubles.osVersion,
                   .urls = browserFails ? static_cast<platform::UrlOpener&>(failing) : doubles.urls,
                   .printers = doubles.printers,
                   .printSetup = doubles.printSetup,
                   .fileDialogs = doubles.fileDialogs,
                   .defaultsDir = doubles.services.defaultsDir,
                   .settingsFolder = doubles.services.settingsFolder} {
        // The main window takes ownership of the area and deletes it with itself.
        main.setCentralWidget(mdi);
        main.resize(1000, 800);
        main.show();
        // Child windows are placed in this area from here on; frame checks that frmAbout's
        // sub-window reports this area.
        registry->setMdiArea(mdi);
    }
    // Matches on the class name's tail after "::", so "Form9" finds the registered Form9 but not a
    // class whose name merely ends in those letters. The first match in registration order is
    // shown; an unknown name gives nullptr.
    shell::Window* show(const QString& name) {
        for (const QMetaObject* type : registry->added())
            if (QLatin1String(type->className()).endsWith(QStringLiteral("::") + name))
                return registry->show(*type);
        return nullptr;
    }
    // Both openers are joined, with failing's addresses first, so a test need not know which one
    // the windows were given.
    QList<QUrl> opened() const { return failing.opened + doubles.urls.opened; }

    test::TestServices doubles;
    FailingUrlOpener failing;
    platform::Services services;
    // Built in a lambda so that all windows are registered during member initialisation, before
    // the constructor body hands the registry its area.
    std::unique_ptr<shell::WindowRegistry> registry = [this] {
        auto r =
            std::make_unique<shell::WindowRegistry>(services, doubles.printerChoice, doubles.run);
        app::registerWindows(*r);
        return r;
    }();
    QMainWindow main;
    // A plain new: ownership passes to main in the constructor.
    QMdiArea* mdi = new QMdiArea;
};

// Every text a window shows, by control, to see that nothing changed.
QMap<QString, QString> textsOf(QWidget* window) {
    // Keys are object names plus "caption". Buttons are inserted after labels, so a button that
    // shares a label's name replaces it, and all unnamed controls share the empty key, where the
    // last one wins.
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("caption"), window->windowTitle());
    for (QLabel* l : window->findChildren<QLabel*>()) texts.insert(l->objectName(), l->text());
    for (QPushButton* b : window->findChildren<QPushButton*>())
        texts.insert(b->objectName(), b->text());
    return texts;
}

}  // namespace

// Each test builds its own Windows, so no window, opener record or message carries over from one
// test to the next.
class tst_info : public QObject {
    Q_OBJECT
  private slots:
    // Runs once for the whole run, before any window is built.
    void initTestCase() { platform::installFontSubstitutions(); }

    void frame_data();
    void frame();
    void fixedText_data();
    void fixedText();
    void aboutNotes();
    void pageButton_data();
    void pageButton();
    void siteReplacesHelpFolder();
    void aboutOk_data();
    void aboutOk();
    void sampleWindowOpensOnce();
    void sampleFromDatabaseDialogOpensOnce();
    void sampleWorksheet();
    void fileDialogTypeNamesInJapanese();
    void escClosesHelpWindows_data();
    void escClosesHelpWindows();
};

// clientTwips is the client size in twips, compared after twips() turns it into pixels; only
// frmAbout is a child of the main window.
void tst_info::frame_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("child");
    QTest::addColumn<QSize>("clientTwips");
    QTest::newRow("frmAbout") << "frmAbout" << QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報") << true
                              << QSize(5805, 5175);
    QTest::newRow("Form9") << "Form9" << QStringLiteral("オンラインヘルプサイト紹介") << false
                           << QSize(4680, 1500);
    QTest::newRow("Form10") << "Form10" << QStringLiteral("ｵﾝﾗｲﾝｻﾎﾟｰﾄ紹介") << false
                            << QSize(4680, 1455);
    QTest::newRow("Form12") << "Form12" << QStringLiteral("Excelファイルサンプル") << false
                            << QSize(8400, 6120);
}

void tst_info::frame() {
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(bool, child);
    QFETCH(QSize, clientTwips);
    Windows w;
    shell::Window* shown = w.show(window);
    QVERIFY(shown);
    QCOMPARE(shown->objectName(), window);
    QCOMPARE(shown->windowTitle(), caption);
    QCOMPARE(shown->size(), QSize(twips(clientTwips.width()), twips(clientTwips.height())));
    QVERIFY(shown->isVisible());
    if (child) {
        // Inside the main window, without maximise and minimise buttons.
        auto* sub = qobject_cast<QMdiSubWindow*>(shown->parentWidget());
        QVERIFY(sub);
        QCOMPARE(sub->mdiArea(), w.mdi);
        QCOMPARE(sub->windowTitle(), caption);
        QVERIFY(!(sub->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(sub->windowFlags() & Qt::WindowMaximizeButtonHint));
    } else {
        // A window of its own, owned by the main window: of the dialog type, which the window
        // system keeps over its owner.
        QVERIFY(shown->isWindow());
        QCOMPARE(shown->parentWidget(), &w.main);
        QCOMPARE(shown->windowType(), Qt::Dialog);
    }
    // Opening a window alone shows no message box and opens no page.
    QVERIFY(w.doubles.messages.shown.isEmpty());
    QVERIFY(w.opened().isEmpty());
}

void tst_info::fixedText_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    // Each row is named "window.control", e.g. "Form9.Label2".
    const auto row = [](const char* window, const char* control, const QString& text) {
        QTest::addRow("%s.%s", window, control) << window << control << text;
    };
    row("frmAbout", "lblTitle", QStringLiteral("Pellix"));
    // PELLIX_VERSION is spliced in by string literal concatenation, so the row follows whatever
    // version the build defines.
    row("frmAbout", "lblVersion", QStringLiteral("ﾊﾞｰｼﾞｮﾝ　" PELLIX_VERSION " 2004/11修正"));
    row("frmAbout", "Label1", QStringLiteral("製造元　Pellix Labs"));
    row("frmAbout", "cmdOK", QStringLiteral("OK"));
    row("frmAbout", "Command1", QStringLiteral("ﾚｲｱｳﾄ作成依頼"));
    // The pages of the help folder need no internet.
    row("Form9", "Label1", QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟはこのﾊﾟｿｺﾝ内のﾍﾟｰｼﾞを開きます"));
    // The help address is written as the file URL of the test help folder, in the form Label2 must
    // show it.
    row("Form9", "Label2", QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/exc.htm").toString());
    row("Form9", "Command1", QStringLiteral("画面を開く"));
    row("Form10", "Label1", QStringLiteral("ｵﾝﾗｲﾝｻﾎﾟｰﾄはこのﾊﾟｿｺﾝ内のﾍﾟｰｼﾞを開きます"));
    row("Form10", "Label2", QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/qqq.htm").toString());
    row("Form10", "Command1", QStringLiteral("画面を開く"));
    row("Form12", "Label1", QStringLiteral("Excelデータファイル作成　サンプル"));
    row("Form12", "Command1", QStringLiteral("閉じる"));
}

void tst_info::fixedText() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, text);
    Windows w;
    shell::Window* shown = w.show(window);
    QVERIFY(shown);
    const QMap<QString, QString> texts = textsOf(shown);
    // Names the missing control when the window has no label or button by that name.
    QVERIFY2(texts.contains(control), qPrintable(control));
    QCOMPARE(texts.value(control), text);
    // Labels must also be visible; buttons are checked for their text only.
    if (auto* label = shown->findChild<QLabel*>(control)) QVERIFY(label->isVisible());
}

void tst_info::aboutNotes() {
    Windows w;
    auto* about = static_cast<info::frmAbout*>(w.show(QStringLiteral("frmAbout")));
    QVERIFY(about);
    QVERIFY(about->lblTitle->font().bold());
    QVERIFY(about->lblDescription->text().contains(QStringLiteral("バーコードラベル")));
    QVERIFY(about->lblDescription->text().contains(QStringLiteral("ｵﾝﾗｲﾝｻﾎﾟｰﾄ")));
    QVERIFY(about->lblDisclaimer->text().contains(QStringLiteral("プリンター")));
    QVERIFY(about->lblDisclaimer->text().contains(QStringLiteral("標準ﾀｲﾌﾟ")));
    QVERIFY(about->lblDisclaimer->text().contains(QStringLiteral("ﾚｲｱｳﾄ作成依頼")));
    // The icon picture must have been loaded, not left empty.
    QVERIFY(!about->picIcon->pixmap().isNull());
    // Both notes fit their labels: nothing is cut off at the bottom.
    for (QLabel* l : {about->lblDescription, about->lblDisclaimer})
        QVERIFY2(l->heightForWidth(l->width()) <= l->height(), qPrintable(l->objectName()));
}

void tst_info::pageButton_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<bool>("browserFails");
    // The pages that ship with the program, as local files of the help folder.
    const QUrl order = QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/pppmail2/form.html");
    const QUrl help = QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/exc.htm");
    const QUrl support = QUrl::fromLocalFile(PELLIX_TEST_HELP_DIR "/qqq.htm");
    // Every page button gets two rows, one where the browser opens the page and one where it
    // fails: six rows in all.
    for (const bool fails : {false, true}) {
        const char* how = fails ? "no browser" : "browser";
        QTest::addRow("frmAbout layout order, %s", how) << "frmAbout"
                                                        << "Command1" << order << fails;
        QTest::addRow("Form9 online help, %s", how) << "Form9"
                                                    << "Command1" << help << fails;
        QTest::addRow("Form10 online support, %s", how) << "Form10"
                                                        << "Command1" << support << fails;
    }
}

void tst_info::pageButton() {
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QUrl, address);
    QFETCH(bool, browserFails);
    Windows w(browserFails);
    // A QPointer turns null if the click deletes the window, so the later checks cannot touch a
    // freed window.
    QPointer<shell::Window> shown = w.show(window);
    QVERIFY(shown);
    // Texts are taken before the click so that any change the click makes shows up as a mismatch.
    const QMap<QString, QString> before = textsOf(shown);
    QTest::mouseClick(shown->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(w.opened(), QList<QUrl>{address});
    // The page must exist as a file, not just be a well-formed address.
    QVERIFY2(QFileInfo(address.toLocalFile()).isFile(), qPrintable(address.toString()));
    // Whether or not a browser took the page, the window stays as it was; a page that did not
    // open is named in a box over the window.
    QCoreApplication::processEvents();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(textsOf(shown), before);
    if (!browserFails) {
        QVERIFY(w.doubles.messages.shown.isEmpty());
        return;
    }
    // A failed opening gives exactly one box: an exclamation titled as below, with the address in
    // its prompt.
    QCOMPARE(w.doubles.messages.shown.size(), 1);
    const test::ShownMessage& box = w.doubles.messages.shown.first();
    QCOMPARE(box.title, QStringLiteral("ページを開けません"));
    QVERIFY2(box.prompt.contains(address.toString()), qPrintable(box.prompt));
    QCOMPARE(box.icon, platform::MessageBoxes::Icon::Exclamation);
}

// A maker who runs a site names it in the environment; the windows then show and open its pages.
void tst_info::siteReplacesHelpFolder() {
    // Set before the windows are built, since Form9 takes its texts and address from it when
    // shown; the scope guard unsets it on every exit, even a failed check, so later tests see the
    // help folder again.
    qputenv(info::kHelpSiteVariable, "https://help.example.jp/");
    const auto unset = qScopeGuard([] { qunsetenv(info::kHelpSiteVariable); });
    Windows w;
    auto* help = static_cast<info::Form9*>(w.show(QStringLiteral("Form9")));
    QVERIFY(help);
    QCOMPARE(help->Label2->text(), QStringLiteral("https://help.example.jp/exc.htm"));
    QCOMPARE(help->Label1->text(), QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟはｲﾝﾀｰﾈｯﾄへの接続が必要です"));
    QTest::mouseClick(help->Command1, Qt::LeftButton);
    QCOMPARE(w.opened(), QList<QUrl>{QUrl(QStringLiteral("https://help.example.jp/exc.htm"))});
}

void tst_info::aboutOk_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("pagesOpened");
    // The first three ways close About without opening a page; Enter while the order button has
    // focus presses that button instead, opening one page and leaving About open.
    QTest::newRow("OK clicked") << "click" << true << 0;
    QTest::newRow("Enter: OK is the default button") << "enter" << true << 0;
    QTest::newRow("Escape: OK is the cancel button") << "escape" << true << 0;
    QTest::newRow("Enter on the focused order button") << "enter on Command1" << false << 1;
}

void tst_info::aboutOk() {
    QFETCH(QString, how);
    QFETCH(bool, closes);
    QFETCH(int, pagesOpened);
    Windows w;
    QPointer<info::frmAbout> about =
        static_cast<info::frmAbout*>(w.show(QStringLiteral("frmAbout")));
    QVERIFY(about);
    // Keys go to the focused widget, so the main window must be active before any key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    if (how == QLatin1String("click")) {
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    } else if (how == QLatin1String("enter on Command1")) {
        about->Command1->setFocus();
        QTest::keyClick(about->Command1, Qt::Key_Return);
    } else {
        // Enter and Escape go to whatever has focus, which must lie inside About for the default
        // and cancel buttons to answer.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == about || about->isAncestorOf(focus)));
        QTest::keyClick(focus, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
    }
    // Only doubles.urls is counted: these rows keep the browser working.
    QCOMPARE(w.doubles.urls.opened.size(), pagesOpened);
    // The registry forgets About at once, while the widget itself may be deleted later, hence the
    // polling QTRY_VERIFY below.
    QCOMPARE(w.registry->find<info::frmAbout>() == nullptr, closes);
    if (closes) QTRY_VERIFY(about.isNull());
}

void tst_info::sampleWindowOpensOnce() {
    Windows w;
    // Form12 is a top-level window, so it is counted among the application's top-level widgets
    // below.
    QPointer<info::Form12> first = w.registry->show<info::Form12>();
    QVERIFY(first);
    // Its load places it at 30, 30 twips.
    QCOMPARE(first->pos(), QPoint(twips(30), twips(30)));
    // A second show returns the open window instead of making another.
    QCOMPARE(w.registry->show<info::Form12>(), first.data());
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<info::Form12*>(top) && top->isVisible()) ++shown;
    QCOMPARE(shown, 1);
    // Command1 closes the sample; the registry drops it at once and the widget goes later.
    QTest::mouseClick(first->Command1, Qt::LeftButton);
    QVERIFY(!w.registry->find<info::Form12>());
    QTRY_VERIFY(first.isNull());
}

void tst_info::sampleFromDatabaseDialogOpensOnce() {
    // setOracle is opened over a config home holding the installed defaults, kept alive for the
    // whole test.
    test::TempConfigHome home;
    home.installDefaults();
    Windows w;
    auto* dialog = w.registry->show<datasource::setOracle>();
    QVERIFY(dialog);
    QVERIFY(dialog->Command1->isEnabled());
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    QPointer<info::Form12> sample = w.registry->find<info::Form12>();
    QVERIFY(sample && sample->isVisible());
    // A second press brings back the same sample window, not a new one.
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    QCOMPARE(w.registry->find<info::Form12>(), sample.data());
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<info::Form12*>(top) && top->isVisible()) ++shown;
    QCOMPARE(shown, 1);
    // The dialog stays open beside it, and nothing was said.
    QVERIFY(w.registry->find<datasource::setOracle>() == dialog && dialog->isVisible());
    QVERIFY(w.doubles.messages.shown.isEmpty());
}

void tst_info::sampleWorksheet() {
    // Columns in this order: barcode, category, name, price.
    QCOMPARE(info::sampleColumns(),
             (QStringList{QStringLiteral("バーコード"), QStringLiteral("品名"),
                          QStringLiteral("名称"), QStringLiteral("価格")}));
    const QList<info::SampleItem> items = info::sampleItems();
    QVERIFY(items.size() >= 3);
    for (const info::SampleItem& item : items) {
        // A valid JAN number, as a label would print it.
        QCOMPARE(item.barcode.size(), 13);
        const auto digits = platform::janDigits("JAN-" + item.barcode.toLatin1());
        QVERIFY2(digits && *digits == item.barcode.toLatin1(), qPrintable(item.barcode));
        QVERIFY(!item.category.isEmpty());
        QVERIFY(!item.name.isEmpty());
        bool number = false;
        // The price must parse as a whole number and be above zero.
        QVERIFY(item.price.toInt(&number) > 0 && number);
    }

    const QImage picture = info::sampleSheetPicture();
    QCOMPARE(picture.size(), QSize(453, 248));
    // Drawn: dark text and lines on the light sheet, not an empty picture.
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 96;
    QVERIFY2(dark > 1000, qPrintable(QString::number(dark)));

    Windows w;
    auto* window = w.registry->show<info::Form12>();
    QVERIFY(window);
    // The picture box shows the pixmap at its own size, with no room left over or cut off.
    QCOMPARE(window->Picture1->pixmap().size(), QSize(453, 248));
    QCOMPARE(window->Picture1->contentsRect().size(), QSize(453, 248));
}

// The file dialog's type column names a folder in Japanese: Qt's Japanese catalogue misses the
// context Qt 6 moved the name to.
void tst_info::fileDialogTypeNamesInJapanese() {
    // Without Qt's Japanese catalogue there is nothing to fill in, so the test is skipped rather
    // than failed.
    if (!app::loadQtJapanese()) QSKIP("Qt's Japanese catalogue (qt6-translations-l10n) is missing");
    // The gaps are filled only once the catalogue is loaded; the call must report success.
    QVERIFY(platform::installQtCatalogueGaps());
    QTemporaryDir folder;
    const QAbstractFileIconProvider icons;
    QCOMPARE(icons.type(QFileInfo(folder.path())), QStringLiteral("フォルダ"));
    // Texts the catalogue has stay as it gives them.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Folder"), QStringLiteral("フォルダ"));
}

void tst_info::escClosesHelpWindows_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("Form9") << "Form9";
    QTest::newRow("Form10") << "Form10";
}

// Escape closes each help window even while its button has focus, and opens no page.
void tst_info::escClosesHelpWindows() {
    QFETCH(QString, window);
    Windows w;
    QPointer<shell::Window> shown = w.show(window);
    QVERIFY(shown);
    auto* button = shown->findChild<QPushButton*>(QStringLiteral("Command1"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Escape);
    // Polled, because the window is deleted some time after the key, not at once.
    QTRY_VERIFY(!shown);
    QVERIFY(w.opened().isEmpty());
}

QTEST_MAIN(tst_info)
#include "tst_info.moc"
