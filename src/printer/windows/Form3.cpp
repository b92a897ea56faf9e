/*
 * Builds the output layout dialog from fixed twip positions, fills it from the output settings
 * file when it loads, and writes the two titles back on a save. The title boxes feed titles_
 * through their textChanged signals. Every setText therefore also changes what titles() returns,
 * whether it comes from Form_Load, from the underscore step of a save or from the operator.
 * Form_Load decides whether saving is offered, and Command4_Click rereads the file so that the
 * paper and connection values it carries are the current ones. currentTitles and shownTitles let
 * print code take the titles from an open dialog first, and from the file only when no dialog is
 * open.
 */
#include "printer/windows/Form3.h"

#include "info/WebPages.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "printer/OutputSettings.h"
#include "printer/windows/LabelSheetWindow.h"
#include "printer/windows/SettingsDialog.h"
#include "printing/SheetLayout.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pellix::printer {

namespace {

using shell::makeLabel;
using shell::twipsRect;

// Creates a named line edit at a fixed geometry inside parent; the parent widget owns it, so no
// caller deletes it.
QLineEdit* makeText(QWidget* parent, const char* name, QRect geometry) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setGeometry(geometry);
    return t;
}

}  // namespace

// Lays out every control in twips on a 6930 × 5250 client area; nothing is read from disk here, so
// Label3 and LabelSheet stay empty until Form_Load fills them.
Form3::Form3(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("設定　出力レイアウト選択"));
    setClientTwips(6930, 5250);

    Label1 = makeLabel(this, "Label1", QStringLiteral("出力レイアウト選択"),
                       twipsRect(240, 120, 6450, 375));
    Label1->setFont(platform::namedFont(platform::kPGothic, 12, true));

    Frame1 = new QGroupBox(QStringLiteral("レイアウト選択項目"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(240, 600, 6450, 3840));

    // Captions and places share their index with Option1. Options 2 and 3 are disabled below,
    // which leaves 0 and 1 selectable, and a save accepts only option 0.
    const char* captions[4] = {"ラベルシール", "ｶｽﾀﾏｲｽﾞ5255　家具統一伝票　(C5255仕様)",
                               "カスタマイズ2", "カスタマイズ設定【無効】"};
    const QRect places[4] = {twipsRect(240, 360, 2400, 300), twipsRect(240, 1620, 5800, 300),
                             twipsRect(240, 2460, 3000, 300), twipsRect(240, 1620, 5800, 300)};
    for (int i = 0; i < 4; ++i) {
        Option1[i] = new QRadioButton(QString::fromUtf8(captions[i]), Frame1);
        Option1[i]->setObjectName(QStringLiteral("Option1(%1)").arg(i));
        Option1[i]->setGeometry(places[i]);
    }
    Option1[2]->setEnabled(false);
    Option1[3]->setEnabled(false);
    // Same spot as option 1 and hidden by it: option 1 paints its own background over it.
    Option1[3]->stackUnder(Option1[1]);
    Option1[1]->setAutoFillBackground(true);

    Label2 = makeLabel(Frame1, "Label2", QStringLiteral("SIZE 標準ﾀｲﾌﾟ"),
                       twipsRect(2760, 390, 2400, 255));
    Label4 =
        makeLabel(Frame1, "Label4", QStringLiteral("タイトル1"), twipsRect(480, 780, 1000, 255));
    Text1 = makeText(Frame1, "Text1", twipsRect(1560, 720, 4560, 330));
    Label5 =
        makeLabel(Frame1, "Label5", QStringLiteral("タイトル2"), twipsRect(480, 1200, 1000, 255));
    Text2 = makeText(Frame1, "Text2", twipsRect(1560, 1140, 4560, 330));
    Label6 = makeLabel(Frame1, "Label6", QStringLiteral("自社名"), twipsRect(480, 2040, 1000, 255));
    Text3 = makeText(Frame1, "Text3", twipsRect(1560, 1980, 2800, 330));
    // Text3 is filled only by Form_Load under the C5255 layout and stays read-only, as does Text4.
    Text3->setEnabled(false);
    Text4 = makeText(Frame1, "Text4", twipsRect(4440, 1980, 1680, 330));
    Text4->setEnabled(false);
    QPalette grey = Text4->palette();
    grey.setColor(QPalette::Base, QColor(192, 192, 192));
    Text4->setPalette(grey);
    Label7 =
        makeLabel(Frame1, "Label7", QStringLiteral("現在の設定"), twipsRect(240, 3000, 1200, 255));
    // Empty until Form_Load names the layout in force.
    Label3 = makeLabel(Frame1, "Label3", QString(), twipsRect(1560, 3000, 4000, 255));
    Label3->setFont(platform::namedFont(platform::kPGothic, 9, true));

    // The label sheet, beside the layout in force: A4 sheets of many labels.
    CommandSheet = new QPushButton(QStringLiteral("ラベル用紙（面付け）..."), Frame1);
    CommandSheet->setObjectName(QStringLiteral("CommandSheet"));
    CommandSheet->setGeometry(twipsRect(240, 3330, 2400, 375));
    LabelSheet = makeLabel(Frame1, "LabelSheet", QString(), twipsRect(2760, 3390, 3600, 255));
    connect(CommandSheet, &QPushButton::clicked, this, &Form3::CommandSheet_Click);

    Command4 = new QPushButton(QStringLiteral("設定変更"), this);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->setGeometry(twipsRect(240, 4560, 2400, 495));
    Command1 = new QPushButton(QStringLiteral("レイアウト作成注文依頼(WEB)"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(3600, 4560, 3090, 495));
    connect(Command4, &QPushButton::clicked, this, &Form3::Command4_Click);
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    // titles_ follows every change of the boxes, including programmatic setText and clear. This is
    // how an open dialog's unsaved titles reach currentTitles.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& t) { titles_.title1 = t; });
    connect(Text2, &QLineEdit::textChanged, this, [this](const QString& t) { titles_.title2 = t; });
}

void Form3::Form_Load() {
    placeTwips(10, 10);
    // The sheet name is shown before the output file is read, so it appears even when that read
    // fails and the method returns early.
    showSheet();
    OutputSettings stored;
    const Result status = readOutputSettings(context().services.settingsFolder, stored);
    if (!status) {
        // Without the stored paper and connection settings a save would overwrite them with
        // guesses, so the dialog opens for viewing only.
        Command4->setEnabled(false);
        context().services.messages.show(
            this,
            QStringLiteral("出力設定ファイルを読み込めません。設定の変更はできません。\n%1")
                .arg(status.message),
            QStringLiteral("設定エラー"), platform::MessageBoxes::Icon::Exclamation);
        return;
    }
    // loaded_ turns true only past this point, so a failed read leaves settingsLoaded() false.
    loaded_ = true;
    // The C5255 layout is recognised by a marker stored in title2. Title1 then goes to the
    // read-only Text3 and the editable boxes start empty, so titles_ stays empty and no titles
    // print under that layout.
    if (stored.title2 == settings::kC5255Marker) {
        Text1->clear();
        Text2->clear();
        Text3->setText(stored.title1);
        Label3->setText(kC5255Layout);
    } else {
        Text1->setText(stored.title1);
        Text2->setText(stored.title2);
        Label3->setText(kStandardLayout);
    }
}

void Form3::Command4_Click() {
    // A refused save leaves the boxes as the operator left them.
    platform::Services& services = context().services;
    // Only option 0 is accepted. The check runs before any read or write, so a refusal touches
    // neither the boxes nor the file.
    if (!Option1[0]->isChecked()) {
        services.messages.show(this, QStringLiteral("設定項目が選択されていません。"),
                               QStringLiteral("設定変更エラー"),
                               platform::MessageBoxes::Icon::Critical);
        return;
    }
    // The paper and the connection type as they are stored now, not as they were on load.
    OutputSettings now;
    // A failed reread goes to finishSave like a failed write, and nothing is written.
    if (const Result read = readOutputSettings(context().services.settingsFolder, now); !read) {
        (void)finishSave(*this, read);
        return;
    }
    // Empty values are stored as "_", and the boxes show what was stored.
    const QString underscore = QStringLiteral("_");
    // Writing the underscore into the boxes also puts it into titles_ through textChanged, so an
    // open dialog then reports "_" to currentTitles for a title left empty.
    for (QLineEdit* box : {Text1, Text2, Text3})
        if (box->text().isEmpty()) box->setText(underscore);
    // An empty stored yoshi is saved as "_" as well. yoshi and printer come from the fresh read;
    // only the two titles come from this dialog.
    if (now.yoshi.isEmpty()) now.yoshi = underscore;
    (void)finishSave(*this,
                     writeOutputSettings(context().services.settingsFolder,
                                         {Text1->text(), Text2->text(), now.yoshi, now.printer}));
}

void Form3::showSheet() {
    printing::SheetSettings sheet;
    const Result sheetRead = printing::readSheetSettings(context().services.settingsFolder, sheet);
    const std::optional<printing::SheetLayout> chosen = sheet.sheet();
    // Shows the read failure's message; otherwise the chosen sheet's name; otherwise kNoSheet when
    // the settings choose no sheet.
    LabelSheet->setText(!sheetRead ? sheetRead.message : chosen ? chosen->name : kNoSheet);
}

// Only a non-null window is connected. Qt::UniqueConnection stops a second click on the same
// window from connecting showSheet twice.
void Form3::CommandSheet_Click() {
    // The name shown follows a save of the window.
    if (LabelSheetWindow* w = context().windows.show<LabelSheetWindow>())
        connect(w, &LabelSheetWindow::saved, this, &Form3::showSheet, Qt::UniqueConnection);
}

void Form3::Command1_Click() {
    // The dialog stays as it was and the button can be pressed again.
    info::openPage(context().services, this, info::kLayoutOrderPage);
}

bool currentTitles(shell::WindowRegistry& windows, const QString& settingsFolder,
                   printing::LabelTitles& titles) {
    // The titles are cleared first, so every return, false included, leaves them defined.
    titles = {};
    // An open dialog wins over the file even before a save, and even when its own load failed, in
    // which case its boxes give empty titles.
    if (const Form3* layout = windows.find<Form3>()) {
        titles = layout->titles();
        return true;
    }
    OutputSettings output;
    if (!readOutputSettings(settingsFolder, output)) return false;
    // Under the C5255 marker the titles stay empty while the result is still true.
    if (output.title2 != settings::kC5255Marker) titles = {output.title1, output.title2};
    return true;
}

// Whether the file could be read is discarded; on failure the caller gets empty titles.
printing::LabelTitles shownTitles(shell::WindowRegistry& windows, const QString& settingsFolder) {
    printing::LabelTitles titles;
    (void)currentTitles(windows, settingsFolder, titles);
    return titles;
}

}  // namespace pellix::printer
