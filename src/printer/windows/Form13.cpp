/*
 * Builds and runs the print position adjustment window: three sliders, each with a value label,
 * drive a preview of the worksheet's first label, and a button writes the three values into the
 * print position file. Form_Load reads the stored file, sets the run's paper and reads the first
 * record before it moves the sliders, so that each slider move already redraws the preview. Every
 * value change then goes through follow, which updates the label and calls preview. Command1_Click
 * reads the file again, replaces only the three adjustment entries with the sliders' strings,
 * saves, and on success closes the database settings window and this one.
 */
#include "printer/windows/Form13.h"

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"
#include "datasource/windows/setOracle.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/PrintPositions.h"
#include "printer/windows/Form3.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/PrintRun.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace pellix::printer {

namespace {

using Icon = platform::MessageBoxes::Icon;
using shell::makeLabel;
using shell::twipsRect;

const QColor kLightPeach(0xFF, 0xE0, 0xC0);
const QColor kOrange(0xFF, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// The arrow keys and the page keys both move by one, and a tick marks each whole value from
// kAdjustmentMin to kAdjustmentMax.
QSlider* makeSlider(QWidget* parent, const char* name, QRect geometry) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(geometry);
    s->setRange(kAdjustmentMin, kAdjustmentMax);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    return s;
}

// The value labels are 600 twips wide, so that "-20" shows whole in the bold face.
QLabel* makeValueLabel(QWidget* parent, const char* name, QRect geometry) {
    // The value labels start empty; follow fills them with the slider's number once the load sets
    // the sliders.
    QLabel* l = makeLabel(parent, name, QString(), geometry);
    l->setFont(platform::namedFont(platform::kPGothic, 12, true));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kOrange);
    l->setPalette(p);
    return l;
}

// The owner for messages shown while this window is unloading or already unloaded: the top-level
// window holding the MDI area, or null when there is no MDI area.
QWidget* mainWindow(shell::AppContext& ctx) {
    return ctx.windows.mdiArea() ? ctx.windows.mdiArea()->window() : nullptr;
}

}  // namespace

Form13::Form13(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("印刷位置調整"));
    // The window is 7900 by 4700 twips with its frame, and wider by the label preview to the
    // right of the sliders.
    setClientTwips(11400, 4325);
    shell::setBackground(this, kLightPeach);
    // The face and size the twips layout is measured for.
    setFont(platform::namedFont(platform::kPGothic, 9));

    // Geometry is given in twips through twipsRect; each of the three rows spans the slider from x
    // 1560 to 6735, with its end captions at the two ends and "0" near the middle.
    Label1 =
        makeLabel(this, "Label1", QStringLiteral("印刷位置調整"), twipsRect(3360, 120, 1935, 375));
    Label1->setFont(platform::namedFont(platform::kPGothic, 14.25));

    Label3 = makeLabel(this, "Label3", kHorizontalRow, twipsRect(240, 720, 1095, 255));
    Slider1 = makeSlider(this, "Slider1", twipsRect(1560, 720, 5175, 255));
    Label12 = makeLabel(this, "Label12", QStringLiteral("左"), twipsRect(1560, 960, 255, 255));
    Label5 = makeLabel(this, "Label5", QStringLiteral("0"), twipsRect(4080, 1080, 255, 255));
    Label11 = makeLabel(this, "Label11", QStringLiteral("右"), twipsRect(6480, 960, 255, 255));
    Label14 = makeValueLabel(this, "Label14", twipsRect(6840, 600, 600, 375));

    Label2 = makeLabel(this, "Label2", kVerticalRow, twipsRect(240, 1680, 1215, 255));
    Slider2 = makeSlider(this, "Slider2", twipsRect(1560, 1620, 5175, 255));
    Label9 = makeLabel(this, "Label9", QStringLiteral("上"), twipsRect(1560, 1920, 255, 255));
    Label6 = makeLabel(this, "Label6", QStringLiteral("0"), twipsRect(4080, 1980, 255, 255));
    Label8 = makeLabel(this, "Label8", QStringLiteral("下"), twipsRect(6480, 1920, 255, 255));
    Label15 = makeValueLabel(this, "Label15", twipsRect(6840, 1560, 600, 375));

    Label4 = makeLabel(this, "Label4", kFontSizeRow, twipsRect(240, 2520, 1095, 255));
    Slider3 = makeSlider(this, "Slider3", twipsRect(1560, 2520, 5175, 255));
    Label13 = makeLabel(this, "Label13", QStringLiteral("小"), twipsRect(1560, 2880, 255, 255));
    Label7 = makeLabel(this, "Label7", QStringLiteral("0"), twipsRect(4080, 2880, 255, 255));
    Label10 = makeLabel(this, "Label10", QStringLiteral("大"), twipsRect(6480, 2880, 255, 255));
    Label16 = makeValueLabel(this, "Label16", twipsRect(6840, 2520, 600, 375));

    Command1 = new QPushButton(QStringLiteral("保存設定"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(3240, 3360, 1815, 375));

    // The notice sits below the button in a smaller face and wraps, since Form_Load may list up to
    // three corrected values in it.
    LabelNotice = makeLabel(this, "LabelNotice", QString(), twipsRect(240, 3780, 7330, 525));
    LabelNotice->setFont(platform::namedFont(platform::kPGothic, 8));
    LabelNotice->setWordWrap(true);
    LabelNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = LabelNotice->palette();
    red.setColor(QPalette::WindowText, kRed);
    LabelNotice->setPalette(red);

    // The preview takes the area to the right of the value labels, from x 7560 to 11280 of the
    // 11400-twip client width.
    PicturePreview = new PreviewPanel(this, ctx.services.printers);
    PicturePreview->setGeometry(twipsRect(7560, 120, 3720, 4080));

    // valueChanged fires for drags, keys and setValue alike, so the setValue calls in Form_Load
    // also go through these handlers.
    connect(Slider1, &QSlider::valueChanged, this, &Form13::Slider1_Click);
    connect(Slider2, &QSlider::valueChanged, this, &Form13::Slider2_Click);
    connect(Slider3, &QSlider::valueChanged, this, &Form13::Slider3_Click);
    connect(Command1, &QPushButton::clicked, this, &Form13::Command1_Click);
}

void Form13::Form_Load() {
    placeTwips(10, 10);
    PrintPositions stored;
    // A file that cannot be read stops the load before any slider is set; the message is owned by
    // the main window because this window is unloaded right after.
    if (const Result s = PrintPositions::read(context().services.settingsFolder, stored); !s) {
        context().services.messages.show(
            mainWindow(context()), QStringLiteral("印刷位置調整を開けません。\n%1").arg(s.message),
            QStringLiteral("設定エラー"), Icon::Exclamation);
        Unload();
        return;
    }
    // The preview on the paper a run prints on.
    printing::applyRunPaper(context().services.printers, context().services.settingsFolder);
    // The record is read before the sliders move, so that the preview drawn on each setValue
    // already has the label or the reason it is missing.
    readFirstRecord();
    QSlider* sliders[3] = {Slider1, Slider2, Slider3};
    QLabel* labels[3] = {Label14, Label15, Label16};
    const QString rows[3] = {kHorizontalRow, kVerticalRow, kFontSizeRow};
    QStringList corrected;
    for (int i = 0; i < 3; ++i) {
        // The stored text comes back as a slider value plus whether it was taken exactly; a value
        // out of range or not a whole number has exact false and adds a line to the notice.
        const SliderPosition position = sliderPosition(stored.sizes[i]);
        sliders[i]->setValue(position.value);
        // The slider does not report a value it already has; the label must show its value, not
        // the stored text, either way.
        follow(sliders[i], labels[i]);
        if (!position.exact)
            corrected << QStringLiteral("%1「%2」→ %3")
                             .arg(rows[i], stored.sizes[i], QString::number(position.value));
    }
    // The notice stays empty when every stored value could be shown as stored.
    if (!corrected.isEmpty())
        LabelNotice->setText(
            QStringLiteral("保存されている値が -20 から 20 の整数ではないため、近い値で表示して"
                           "います（保存設定でこの値が保存されます）：%1")
                .arg(corrected.join(QStringLiteral("、"))));
}

// Shared by the three slider handlers and the load: the value label shows the slider's current
// number, never the stored text, and the preview is redrawn right after.
void Form13::follow(QSlider* slider, QLabel* label) {
    label->setText(QString::number(slider->value()));
    preview();
}

// Each slider value in plain decimal, so -3 gives "-3"; these strings are both what the preview
// lays out with and what Command1_Click saves, so the preview matches what a save would store.
std::array<QString, 3> Form13::sizes() const {
    return {QString::number(Slider1->value()), QString::number(Slider2->value()),
            QString::number(Slider3->value())};
}

// Any failure, an empty worksheet included, is kept as text in firstFailure_ for the preview
// rather than shown in a box, so the dialog still opens without a sample label.
void Form13::readFirstRecord() {
    datasource::DatabaseSettings db;
    datasource::RecordSource source;
    datasource::RecordSource::Options options;
    options.workbooks = context().services.workbooks;
    Result r = datasource::DatabaseSettings::read(context().services.settingsFolder, db);
    if (r) r = source.open(db.db, db.queryText(), options);
    if (r && source.atEnd())
        r = Result::failure(ErrorKind::NoRows, QStringLiteral("ワークシートに行がありません。"));
    if (!r) {
        firstFailure_ = QStringLiteral("見本のラベルを表示できません。\n%1").arg(r.message);
        return;
    }
    // Only the record at the source's position right after opening is taken.
    first_ = printing::recordLabel(source.record());
}

void Form13::preview() {
    // Before the load the sliders have no values of the file yet.
    if (!first_ && firstFailure_.isEmpty()) return;
    // With no record, the panel shows no label and the reason in its place.
    if (!first_) return PicturePreview->showLabel(std::nullopt, firstFailure_);
    // The titles are fetched again on every redraw, from the open windows and the settings folder.
    const printing::LabelTitles titles =
        shownTitles(context().windows, context().services.settingsFolder);
    PicturePreview->showLabel(
        printing::laidOut(*first_, titles, sizes(), printing::labelBaseFont()),
        QStringLiteral("1 行目のラベル（保存前の調整で表示）"));
}

void Form13::Slider1_Click() {
    follow(Slider1, Label14);
}
void Form13::Slider2_Click() {
    follow(Slider2, Label15);
}
void Form13::Slider3_Click() {
    follow(Slider3, Label16);
}

void Form13::Command1_Click() {
    platform::MessageBoxes& messages = context().services.messages;
    // The other values as the file holds them now, not as they were on load, so that a save
    // made meanwhile elsewhere is kept; a file that cannot be read is not overwritten.
    PrintPositions now;
    // Reading again here, not reusing the load's copy, keeps the entries saved elsewhere since the
    // load; a read failure skips the save, so the file is left untouched.
    Result s = PrintPositions::read(context().services.settingsFolder, now);
    if (s) {
        QStringList values = now.values;
        const std::array<QString, 3> shown = sizes();
        // Only the three adjustment entries from kFirstSizeIndex on are replaced; every other
        // entry is written back as just read.
        for (int i = 0; i < 3; ++i) values[kFirstSizeIndex + i] = shown[i];
        s = PrintPositions::save(context().services.settingsFolder, values);
    }
    // On failure the dialog stays open with its sliders as they were, so the save can be tried
    // again.
    if (!s) {
        messages.show(this, QStringLiteral("設定を保存できませんでした。\n%1").arg(s.message),
                      QStringLiteral("設定変更エラー"), Icon::Critical);
        return;
    }
    // The owner is taken before the unloads, since this window cannot own the confirmation once it
    // is gone.
    QWidget* owner = mainWindow(context());
    // The database settings window closes first, then this one, and only then is the confirmation
    // shown.
    context().windows.unload<datasource::setOracle>();
    Unload();
    messages.show(owner, QStringLiteral("設定が変更されました｡"), QStringLiteral("設定変更"),
                  Icon::Information);
}

}  // namespace pellix::printer
