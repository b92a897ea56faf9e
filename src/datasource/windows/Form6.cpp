/*
 * Shows the stored data-source settings (workbook path, sheet, query) beside the number of rows
 * that query yields. The constructor lays out the labels in twips on a light green background.
 * Form_Load reads the settings, fills the labels and counts the rows. A failure in either step
 * goes to fail, which shows a box, unloads the shell's Form8 window and this one. showRecordCount
 * opens the window inside a WaitBracket.
 */
#include "datasource/windows/Form6.h"

#include "datasource/RecordCount.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace pellix::datasource {

namespace {
// Used for the window and for every label, so the labels show no background of their own.
const QColor kLightGreen(192, 255, 192);
}

Form6::Form6(shell::AppContext& ctx) : Window(ctx, Kind::Separate) {
    setWindowTitle(QStringLiteral("データ件数確認"));
    setClientTwips(7140, 2835);
    shell::setBackground(this, kLightGreen);

    // Each label is created with the window as its Qt parent, so it is deleted with the window.
    const auto label = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* lab = new QLabel(text, this);
        lab->setObjectName(QString::fromLatin1(name));
        lab->setTextFormat(Qt::PlainText);  // a path or query is shown as it is, never as markup
        lab->setGeometry(shell::twipsRect(l, t, w, h));
        shell::setBackground(lab, kLightGreen);
        return lab;
    };
    // Rows from the top: caption on the left, value on the right.
    Label2 = label("Label2", QStringLiteral("接続中Excel(ﾌｧｲﾙﾊﾟｽ)"), 120, 120, 2055, 255);
    Labeldb = label("Labeldb", QString(), 2280, 120, 4740, 255);
    Label3 = label("Label3", QStringLiteral("接続中シート名"), 120, 480, 2055, 255);
    Labeltb = label("Labeltb", QString(), 2280, 480, 4740, 255);
    Label4 = label("Label4", QStringLiteral("SQL構文"), 120, 840, 2055, 255);
    // Three rows tall and word-wrapped, so that a long query stays readable from its top line.
    Labelsql = label("Labelsql", QString(), 2280, 840, 4740, 765);
    Labelsql->setWordWrap(true);
    Labelsql->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Right-aligned so the count ends beside "件": this label ends at 1200 + 2895 = 4095 twips and
    // Label5 starts at 4200.
    Label1 = label("Label1", QString(), 1200, 1800, 2895, 615);
    Label1->setFont(platform::namedFont(QString(), 24, true));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette p = Label1->palette();
    // The count takes the application's highlight colour so that it stands out from the captions.
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Highlight));
    Label1->setPalette(p);
    Label5 = label("Label5", QStringLiteral("件"), 4200, 1920, 495, 375);
    Label5->setFont(platform::namedFont(QString(), 14, true));

    Command1 = new QPushButton(QStringLiteral("閉じる"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(shell::twipsRect(5160, 1800, 1815, 615));
    connect(Command1, &QPushButton::clicked, this, &Form6::Command1_Click);
}

// Nothing is filled when the read fails. The count label is set only after countRecords succeeds,
// so a failed count never shows the starting 0.
void Form6::Form_Load() {
    DatabaseSettings settings;
    if (Result r = DatabaseSettings::read(context().services.settingsFolder, settings); !r)
        return fail(r);
    Labeldb->setText(settings.db);
    Labeltb->setText(settings.table);
    Labelsql->setText(settings.kensaku);
    qint64 rows = 0;
    if (Result r = countRecords(settings, rows, context().services.workbooks); !r) return fail(r);
    Label1->setText(QString::number(rows));
}

// The box is given no owner widget, because this window is being unloaded right after it.
void Form6::fail(const Result& failure) {
    // The fixed text, and on a line of its own what was wrong, as the print runs report it.
    context().services.messages.show(nullptr, countFailedPrompt(failure), kCountFailedTitle,
                                     platform::MessageBoxes::Icon::Exclamation);
    context().windows.unload<shell::Form8>();
    Unload();
}

void Form6::Command1_Click() {
    Unload();
}

void Form6::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, so that modifier is accepted as well. Keys pressed with
    // Ctrl, Alt or Shift pass to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Goes through click() so that the clicked signal runs Command1_Click.
                Command1->click();
                return;
            case Qt::Key_Escape:
                Command1_Click();
                return;
            default:
                break;
        }
    }
    Window::keyPressEvent(event);
}

bool showRecordCount(shell::WindowRegistry& windows) {
    shell::WaitBracket wait(windows);
    // The wait bracket lives until this returns. A null result means the load failed and has
    // already been reported.
    return windows.show<Form6>() != nullptr;
}

}  // namespace pellix::datasource
