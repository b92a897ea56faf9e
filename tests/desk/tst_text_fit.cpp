// Every text that a window can show fits its control in the IPA faces, at the screen's logical
// dpi (ctest runs this at 96 and at 144 dpi, and at 96 dpi with a pixel ratio of 1.5): for every
// window of the program, its caption in the main window, each label, button, option, frame
// caption, line edit and list line, with its texts at load and the texts the program writes into
// it at run time (the job forms' status lines, a three-digit row number, the wait window's
// message, the full progress bar, the paper list of every paper the program knows, …). Qt's own
// texts in Japanese.
#include "app/ProgramLook.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/Form13.h"
#include "printer/windows/Form17.h"
#include "printer/windows/Form3.h"
#include "printer/windows/Form7.h"
#include "printing/PrintRun.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "settings/SettingsFile.h"
#include "shell/SettingsRecovery.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/frmMain.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionTitleBar>
#include <QtTest>
#include <functional>

using namespace pellix;

namespace {

// Where the label draws its text: inside its frame and margin, and its indent when it has a
// frame, as the label lays itself out.
QRect labelRoom(const QLabel* label) {
    QRect room = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
    if (indent > 0) {
        const Qt::Alignment align = label->alignment();
        if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight) room.setRight(room.right() - indent);
        if (align & Qt::AlignTop) room.setTop(room.top() + indent);
        if (align & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
    }
    return room;
}

QString misfit(const QWidget* w, const QString& text, QSize needed, QSize room) {
    return QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                       : w->objectName(),
             text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// The label shows the text whole: on its lines within its width (wrapped where it wraps), and
// every line within its height.
bool fits(QLabel* label, const QString& text, QString& why) {
    label->setText(text);
    const QRect room = labelRoom(label);
    int flags = int(label->alignment());
    if (label->wordWrap()) flags |= Qt::TextWordWrap;
    const QSize needed = label->fontMetrics().boundingRect(room, flags, text).size();
    why = misfit(label, text, needed, room.size());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// The line edit shows the text whole within its frame and margins.
bool fits(QLineEdit* edit, const QString& text, QString& why) {
    edit->setText(text);
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? 1 : 0;
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins());
    // Qt's line edit keeps two pixels on each side of the text.
    const QSize needed(edit->fontMetrics().horizontalAdvance(text) + 4,
                       edit->fontMetrics().height());
    why = misfit(edit, text, needed, room.size());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// A button shows its caption whole in the part of it that the style leaves for the caption:
// inside a push button's edge, beside an option's or a check box's mark.
bool fits(QAbstractButton* button, const QString& text, QString& why) {
    button->setText(text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (auto* push = qobject_cast<QPushButton*>(button)) {
        if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    }
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, text);
    why = misfit(button, text, needed, room.size());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// A frame's caption lies on its top edge, clear of the frame's corners.
bool fits(QGroupBox* frame, const QString& text, QString& why) {
    const QSize needed(frame->fontMetrics().horizontalAdvance(text), frame->fontMetrics().height());
    const QSize room(frame->width() - 16, frame->height());
    why = misfit(frame, text, needed, room);
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// Each line of the list shows whole across the list, beside its scroll bar when the lines
// need one.
QStringList listMisfits(QListWidget* list) {
    QStringList found;
    int room = list->contentsRect().width();
    int rows = 0;
    for (int i = 0; i < list->count(); ++i) rows += list->sizeHintForRow(i);
    if (rows > list->contentsRect().height())
        room -= list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                           list->verticalScrollBar());
    for (int i = 0; i < list->count(); ++i) {
        const QSize needed = list->sizeHintForIndex(list->model()->index(i, 0));
        if (needed.width() > room)
            found << misfit(list, list->item(i)->text(), needed, QSize(room, needed.height()));
    }
    return found;
}

// A child window's caption shows whole in its title bar in the main window, between the window's
// icon and its buttons, in the face Qt draws it in.
bool captionFits(QWidget* window, QString& why) {
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    if (!sub) return true;
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.text = window->windowTitle();
    option.icon = sub->windowIcon();
    option.titleBarFlags = sub->windowFlags();
    option.titleBarState = int(sub->windowState());
    option.subControls = QStyle::SC_All;
    option.rect = QRect(0, 0, sub->width(),
                        sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub));
    const QRect room =
        sub->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, sub);
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"), sub);
    const QSize needed(metrics.horizontalAdvance(option.text), metrics.height());
    why = misfit(sub, option.text, needed, room.size());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// A control lies wholly under a sibling above it (a label under a button): nothing of it shows.
bool covered(const QWidget* w) {
    const QObjectList& siblings = w->parent()->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above && above->isVisibleTo(w->parentWidget()) &&
            above->geometry().contains(w->geometry()))
            return true;
    }
    return false;
}

// The texts a control can show besides the one it holds at load, by window and control name:
// what the program writes into it at run time, and, for controls that show a setting, the
// setting as a fresh install holds it.
using ShownTexts = QHash<QString, QStringList>;

ShownTexts shownTexts(const QString& window) {
    // The sample workbook as the package installs it: a fresh install shows this path.
    const QString samplePath = QStringLiteral("/usr/share/pellix/defaults/sample.xls");
    const QStringList statusLines{printing::kStatusPrinting, printing::kStatusSpooling,
                                  printing::kStatusDone,     printing::kStatusCancelled,
                                  printing::kStatusLimit,    printing::kStatusFailed};
    if (window == QLatin1String("Form1"))
        return {{QStringLiteral("Label7"), {samplePath}},
                {QStringLiteral("Label11"), {QStringLiteral("6.12 (65535)")}},
                {QStringLiteral("Label12"),
                 {QStringLiteral("DBの設定が不正です。設定し直して下さい"),
                  QStringLiteral("プリンターエラー"), shell::kRecoveryMessage}}};
    if (window == QLatin1String("Form6"))
        return {{QStringLiteral("Labeldb"), {samplePath}},
                {QStringLiteral("Label1"), {QStringLiteral("65535"), QStringLiteral("1048575")}}};
    if (window == QLatin1String("setOracle"))
        return {{QStringLiteral("Label6"),
                 {QStringLiteral("(例　sheet1)"), QStringLiteral("(CSVは不要)")}}};
    if (window == QLatin1String("Form3"))
        return {{QStringLiteral("Label3"), {printer::kStandardLayout, printer::kC5255Layout}}};
    if (window == QLatin1String("Form7"))
        return {
            {QStringLiteral("LabelPrinter"),
             {QStringLiteral("プリンター: Pellix PDF"), QStringLiteral("プリンター: （不明）")}}};
    if (window == QLatin1String("Form13"))
        return {{QStringLiteral("Label14"), {QStringLiteral("-20"), QStringLiteral("20")}},
                {QStringLiteral("Label15"), {QStringLiteral("-20"), QStringLiteral("20")}},
                {QStringLiteral("Label16"), {QStringLiteral("-20"), QStringLiteral("20")}}};
    if (window == QLatin1String("Form17"))
        return {{QStringLiteral("Label2"),
                 {printer::kConnectionTypeError, printer::kPaperDialogError,
                  QStringLiteral("プリンタの設定を読み取れません。"
                                 "プリンタが使用できるか確認してください。")}}};
    if (window == QLatin1String("F_CustInput")) return {{QStringLiteral("Label1"), statusLines}};
    if (window == QLatin1String("F_CustInput2"))
        return {{QStringLiteral("Label1"), statusLines},
                {QStringLiteral("TextPP1"), {QStringLiteral("301")}},
                {QStringLiteral("TextPP2"), {QStringLiteral("301")}}};
    // The help pages as the package installs them, or on the maker's site.
    if (window == QLatin1String("Form9"))
        return {{QStringLiteral("Label2"),
                 {QStringLiteral("file:///usr/share/pellix/help/exc.htm"),
                  QStringLiteral("https://pellix.example.com/exc.htm")}}};
    if (window == QLatin1String("Form10"))
        return {{QStringLiteral("Label2"),
                 {QStringLiteral("file:///usr/share/pellix/help/qqq.htm"),
                  QStringLiteral("https://pellix.example.com/qqq.htm")}}};
    if (window == QLatin1String("frmprinting"))
        return {{QStringLiteral("txtprogress"), {QString(25, QChar(0x25A0))}},
                {QStringLiteral("Label2"),
                 {QStringLiteral("300 / 300 枚"), QStringLiteral("キューで印刷待ち: 300 枚")}}};
    return {};
}

// Every control of the window that does not fit a text it can show, with that text.
QStringList misfits(QWidget* window, const ShownTexts& shown) {
    QStringList found;
    auto check = [&found](bool ok, const QString& why) {
        if (!ok) found << why;
    };
    if (QString why; !captionFits(window, why)) found << QStringLiteral("caption: ") + why;
    const auto* main = qobject_cast<QMainWindow*>(window);
    const QStatusBar* bar = main ? main->statusBar() : nullptr;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || covered(w)) continue;
        // Of the main window, its status bar: the windows inside it are rows of their own.
        if (bar && !bar->isAncestorOf(w)) continue;
        QString why;
        const bool listed = shown.contains(w->objectName());
        // The texts are drawn in an IPA face, the one they are measured in.
        const QString face = w->fontInfo().family();
        if (!face.startsWith(QLatin1String("IPA")) &&
            (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
             qobject_cast<QGroupBox*>(w) || qobject_cast<QLineEdit*>(w) ||
             qobject_cast<QListWidget*>(w)))
            found
                << QStringLiteral("%1 is drawn in %2, not an IPA face").arg(w->objectName(), face);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString loaded = label->text();
            if (!listed && !loaded.isEmpty()) check(fits(label, loaded, why), why);
            for (const QString& text : shown.value(w->objectName()))
                check(fits(label, text, why), why);
            label->setText(loaded);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            check(fits(button, button->text(), why), why);
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            check(fits(frame, frame->title(), why), why);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // What the operator types scrolls in the box; what the program writes shows whole.
            const QString loaded = edit->text();
            if (edit->isReadOnly() && !listed) check(fits(edit, loaded, why), why);
            for (const QString& text : shown.value(w->objectName()))
                check(fits(edit, text, why), why);
            edit->setText(loaded);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            found << listMisfits(list);
        }
    }
    return found;
}

// A print position file whose three adjustments cannot be shown as stored: the dialog says so
// in its notice line, naming each.
QByteArray positionsOutOfRange() {
    QStringList values;
    for (int i = 0; i < int(settings::positionFile().columns.size()); ++i)
        values << QStringLiteral("0");
    values[2] = QStringLiteral("25");
    values[3] = QStringLiteral("-2.5");
    values[4] = QStringLiteral("abc");
    return *settings::encodeRecord(settings::positionHeader()) + *settings::encodeRecord(values);
}

// A printer that takes every paper the program knows a size for, so that the paper list holds
// every line it can show.
test::FakePrinter everyPaper() {
    test::FakePrinter printer(QStringLiteral("LP-100"));
    printer.paperCodes.clear();
    for (int code = 1; code <= 1024; ++code) printer.paperCodes << code;
    return printer;
}

int screenDpi() {
    return QGuiApplication::primaryScreen()->logicalDotsPerInchY();
}

// The screen as the rows name it: its logical dpi, and its pixel ratio where there is one.
QString screenName() {
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return ratio == 1.0 ? QStringLiteral("%1 dpi").arg(screenDpi())
                        : QStringLiteral("%1 dpi x%2").arg(screenDpi()).arg(ratio);
}

}  // namespace

class tst_text_fit : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { app::applyProgramLook(); }
    void init() {
        home = std::make_unique<test::TempConfigHome>();
        home->installDefaults();
        ts = std::make_unique<test::TestServices>(QList<test::FakePrinter>{everyPaper()});
        registry = test::programWindows(*ts);
    }
    void cleanup() {
        registry.reset();
        ts.reset();
        home.reset();
    }
    void screenAtTheDpiAsked();
    void everyWindow_data();
    void everyWindow();
    void statusLines();
    void rowBoxes();
    void waitMessage();
    void paperListWholeLines();
    void qtOwnTextsInJapanese();

  private:
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_text_fit::screenAtTheDpiAsked() {
    // ctest asks for the dpi in PELLIX_TEST_DPI and sets Qt's environment for it (QT_FONT_DPI
    // with Qt's own high-dpi scaling off, so that the dpi is the logical one and not a pixel
    // ratio); the windows are measured at that dpi, their fonts grown with it. A run may ask
    // for a pixel ratio instead (PELLIX_TEST_PIXEL_RATIO, with QT_SCALE_FACTOR), as Qt's own
    // scaling shows the windows on a 144 dpi screen.
    const int asked = qEnvironmentVariableIntValue("PELLIX_TEST_DPI");
    const int dpi = asked > 0 ? asked : 96;
    bool ratioAsked = false;
    const double ratio = qEnvironmentVariable("PELLIX_TEST_PIXEL_RATIO").toDouble(&ratioAsked);
    QCOMPARE(screenDpi(), dpi);
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), ratioAsked ? ratio : 1.0);
    auto* form = registry->show<printing::F_CustInput>();
    QVERIFY(form);
    QCOMPARE(form->logicalDpiY(), dpi);
    // A 9-point face is 12 pixels high at 96 dpi, 18 at 144; the windows' twips grow alike.
    QCOMPARE(form->fontInfo().pixelSize(), qRound(9.0 * dpi / 72));
    QCOMPARE(form->width(), qRound(11400 / 15.0 * dpi / 96));
}

void tst_text_fit::everyWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("positions");
    const QString dpi = screenName() + QLatin1Char('/');
    QTest::newRow(qPrintable(dpi + QStringLiteral("frmMain"))) << QString() << QByteArray();
    test::TestServices services;
    for (const QMetaObject* type : test::programWindows(services)->added()) {
        const QString name =
            QString::fromLatin1(type->className()).section(QStringLiteral("::"), -1);
        QTest::newRow(qPrintable(dpi + name)) << name << QByteArray();
    }
    QTest::newRow(qPrintable(dpi + QStringLiteral("Form13 adjustments out of range")))
        << QStringLiteral("Form13") << positionsOutOfRange();
}

void tst_text_fit::everyWindow() {
    QFETCH(QString, window);
    QFETCH(QByteArray, positions);
    if (!positions.isEmpty()) home->writeFile(settings::kPositionFile, positions);
    // The windows inside the main window, as the operator sees them.
    shell::frmMain main(registry->context());
    main.MDIForm_Load();
    main.show();
    QWidget* shown = &main;
    if (!window.isEmpty()) {
        const QList<const QMetaObject*> types = registry->added();
        const auto type = std::find_if(types.begin(), types.end(), [&](const QMetaObject* t) {
            return QString::fromLatin1(t->className()).endsWith(QStringLiteral("::") + window);
        });
        QVERIFY(type != types.end());
        shown = registry->show(**type);
        QVERIFY2(shown, qPrintable(window + QStringLiteral(" did not open")));
    }
    QCoreApplication::processEvents();
    QVERIFY2(ts->messages.shown.isEmpty(), qPrintable(ts->messages.shown.value(0).prompt));
    const QStringList found = misfits(shown, shownTexts(window));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("\n") + found.join(QLatin1Char('\n'))));
}

void tst_text_fit::statusLines() {
    const QStringList captions{printing::kStatusPrinting, printing::kStatusSpooling,
                               printing::kStatusDone,     printing::kStatusCancelled,
                               printing::kStatusLimit,    printing::kStatusFailed};
    QList<QLabel*> lines{registry->show<printing::F_CustInput>()->Label1,
                         registry->show<printing::F_CustInput2>()->Label1};
    for (QLabel* line : lines) {
        for (const QString& caption : captions) {
            QString why;
            QVERIFY2(fits(line, caption, why), qPrintable(why));
        }
    }
}

void tst_text_fit::rowBoxes() {
    auto* form = registry->show<printing::F_CustInput2>();
    for (QLineEdit* box : {form->TextPP1, form->TextPP2}) {
        QString why;
        QVERIFY2(fits(box, QStringLiteral("301"), why), qPrintable(why));
    }
}

void tst_text_fit::waitMessage() {
    auto* wait = registry->show<shell::Form8>();
    QString why;
    QVERIFY2(fits(wait->Label1, wait->Label1->text(), why), qPrintable(why));
    // No sentence leaves its last characters alone on a line: each fits on one.
    for (const QString& sentence : wait->Label1->text().split(u'。', Qt::SkipEmptyParts))
        QVERIFY2(wait->Label1->fontMetrics().horizontalAdvance(sentence + u'。') <=
                     wait->Label1->contentsRect().width(),
                 qPrintable(sentence));
}

void tst_text_fit::paperListWholeLines() {
    auto* form = registry->show<printer::Form7>();
    QListWidget* list = form->List2;
    QVERIFY(list->count() > 0);
    const int row = list->sizeHintForRow(0);
    const int shown = list->viewport()->height();
    QVERIFY2(shown % row == 0,
             qPrintable(QStringLiteral("%1 px for lines of %2 px").arg(shown).arg(row)));
}

void tst_text_fit::qtOwnTextsInJapanese() {
    // Qt's standard buttons and dialogs speak Japanese once the program's look is applied.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("アドレス:"));
}

QTEST_MAIN(tst_text_fit)
#include "tst_text_fit.moc"
