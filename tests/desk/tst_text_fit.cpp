// Texts that the windows show at run time fit their controls in the IPA faces: the job forms'
// status lines with every caption a run writes, a three-digit row number in the row boxes, the
// wait window's message, and the paper list showing whole lines. Qt's own texts in Japanese.
#include "app/ProgramLook.h"
#include "printer/windows/Form7.h"
#include "printing/PrintRun.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtTest>

using namespace pellix;

namespace {

// The label shows the text whole: on one line within its width, or wrapped within its height.
bool fits(QLabel* label, const QString& text, QString& why) {
    label->setText(text);
    const QRect room = label->contentsRect();
    const QFontMetrics fm(label->font());
    const int needed =
        label->wordWrap() ? label->heightForWidth(room.width()) : fm.boundingRect(text).height();
    const int wide = label->wordWrap() ? 0 : fm.horizontalAdvance(text);
    why = QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
              .arg(label->objectName(), text)
              .arg(wide)
              .arg(needed)
              .arg(room.width())
              .arg(room.height());
    return wide <= room.width() && needed <= room.height();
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
    const int needed = edit->fontMetrics().horizontalAdvance(text) + 4;
    why = QStringLiteral("%1 \"%2\": needs %3, has %4")
              .arg(edit->objectName(), text)
              .arg(needed)
              .arg(room.width());
    return needed <= room.width() && edit->fontMetrics().height() <= room.height();
}

}  // namespace

class tst_text_fit : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { app::applyProgramLook(); }
    void init() {
        home = std::make_unique<test::TempConfigHome>();
        home->installDefaults();
        ts = std::make_unique<test::TestServices>();
        registry = test::programWindows(*ts);
    }
    void cleanup() {
        registry.reset();
        ts.reset();
        home.reset();
    }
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
