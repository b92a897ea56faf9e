/*
 * Runs the printer connection type dialog: two radio buttons pick between the standalone type with
 * a fixed paper and a printer chosen per run, and a button stores that choice in the output
 * settings file. Form_Load selects the stored type and records the printer now in use into the
 * application's saved printer choice. The click handler reads the file again, changes only the
 * printer type and, for the per-run type, the paper, and writes it back; for the standalone type
 * it then opens the paper dialog before closing.
 */
#include "printer/windows/Form17.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "printer/OutputSettings.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/Form7.h"
#include "printer/windows/SettingsDialog.h"
#include "shell/windowing/Form8.h"
#include "shell/windowing/WindowRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace pellix::printer {

namespace {

using shell::makeLabel;
using shell::setBackground;
using shell::twipsRect;

const QColor kBackground(255, 192, 255);

}  // namespace

Form17::Form17(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("ﾌﾟﾘﾝﾀｰ接続タイプ設定"));
    setClientTwips(6200, 3000);
    setBackground(this, kBackground);

    Label1 = makeLabel(this, "Label1", QStringLiteral("プリンター接続タイプ設定"),
                       twipsRect(240, 240, 5700, 300));
    Label1->setFont(platform::namedFont(platform::kPGothic, 12, true));

    const QString captions[2] = {
        QStringLiteral("ｽﾀﾝﾄﾞｱﾛﾝ接続(LPT,USB) 通常使用するﾌﾟﾘﾝﾀｰで出力【固定】"),
        QStringLiteral("通常使用するプリンター以外又はﾈｯﾄﾜｰｸ共有型接続 【変動】")};
    for (int i = 0; i < 2; ++i) {
        Option1[i] = new QRadioButton(captions[i], this);
        Option1[i]->setObjectName(QStringLiteral("Option1(%1)").arg(i));
        // The two buttons stand 480 twips apart, at y 720 and 1200; the lambda passes each
        // button's index, so one handler serves both.
        Option1[i]->setGeometry(twipsRect(240, 720 + 480 * i, 5700, 375));
        setBackground(Option1[i], kBackground);
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(i); });
    }

    Command1 = new QPushButton(QStringLiteral("設定"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(2160, 1800, 1800, 495));
    connect(Command1, &QPushButton::clicked, this, &Form17::Command1_Click);

    Label2 = makeLabel(this, "Label2", QString(), twipsRect(240, 2400, 5700, 495));
    Label2->setWordWrap(true);
    setBackground(Label2, kBackground);
    QPalette red = Label2->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label2->setPalette(red);
}

void Form17::Form_Load() {
    placeTwips(300, 300);
    // A type chosen from guesses would overwrite the titles and the paper on "設定".
    OutputSettings stored;
    // When the settings cannot be loaded the load stops here, with no type selected and the
    // printer choice not saved.
    if (!loadOutputSettings(*this, stored)) return;
    const int chosen = stored.connection() == Connection::ChosenPerRun ? 1 : 0;
    // setChecked does not emit clicked, so the handler is called directly to bring chosenPerRun_
    // into line with the checked button.
    Option1[chosen]->setChecked(true);
    Option1_Click(chosen);

    // The print runs of the other type start from the printer that is in use now.
    const Result saved =
        PrinterSetup::SavePrinterChoice(context().services, context().printerChoice);
    // A failure to save the printer choice only shows its message in the red line; the dialog
    // stays usable.
    if (!saved) Label2->setText(saved.message);
}

void Form17::Option1_Click(int index) {
    chosenPerRun_ = index != 0;
}

void Form17::Command1_Click() {
    // The titles, and the paper kept by the standalone type, as they are stored now, not as they
    // were on load.
    OutputSettings now;
    if (const Result read = readOutputSettings(context().services.settingsFolder, now); !read)
        return storeFailed(read);
    // The other type has no fixed paper.
    if (chosenPerRun_) now.yoshi = kNoFixedPaper;
    // The file holds the type as "1" for per-run and "0" for standalone.
    now.printer = chosenPerRun_ ? QStringLiteral("1") : QStringLiteral("0");
    if (const Result written = writeOutputSettings(context().services.settingsFolder, now);
        !written)
        return storeFailed(written);
    if (!chosenPerRun_) {
        shell::WaitBracket wait(context().windows);
        Window* paper = context().windows.show<Form7>();
        // The wait window is closed as soon as the paper dialog's show returns, before either
        // outcome is handled.
        wait.close();
        // If the paper dialog did not open, this dialog stays open with the new type already
        // written.
        if (!paper) {
            Label2->setText(kPaperDialogError);
            return;
        }
    }
    Unload();
}

// The dialog stays open after a failure to read or to write, with nothing of the file changed by
// this click.
void Form17::storeFailed(const Result& failure) {
    // The file and the reason, as the other settings dialogs give them.
    Label2->setText(kConnectionTypeError);
    context().services.messages.show(
        this, QStringLiteral("設定を保存できませんでした。\n%1").arg(failure.message),
        QStringLiteral("設定変更エラー"), platform::MessageBoxes::Icon::Critical);
}

// False only when the dialog did not show.
bool showConnectionType(shell::WindowRegistry& windows) {
    shell::WaitBracket wait(windows);
    return windows.show<Form17>() != nullptr;
}

}  // namespace pellix::printer
