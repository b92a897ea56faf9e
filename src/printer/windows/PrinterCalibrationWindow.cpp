/*
 * Edits the application printer's calibration (an offset across and down, a scale across and down)
 * in spin boxes shown in millimetres or percent but stored as whole tenths. Form_Load fills the
 * boxes from the stored calibration of the printer named at load. Save_Click and PrintLabel_Click
 * both go through keep, which writes the boxes back under the name in the Printer label and
 * reports in Message. PrintLabel_Click prints only after keep succeeds, so the label's lines carry
 * the values just stored, and it places the cross from the print position adjustments in the
 * settings folder.
 */
#include "printer/windows/PrinterCalibrationWindow.h"

#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/PrintPositions.h"
#include "printing/CalibrationLabel.h"
#include "printing/QPainterSurface.h"
#include "settings/PrinterCalibration.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace pellix::printer {

namespace {

// The limit is in tenths, so the box's range is ±limit/10 in the shown unit; a limit of 50 gives
// -5.0 to 5.0. A step of 0.1 with one decimal makes each click exactly one stored tenth.
QDoubleSpinBox* valueBox(QWidget* parent, const char* name, int limit, const QString& unit) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setDecimals(1);
    box->setSingleStep(0.1);
    box->setRange(-limit / 10.0, limit / 10.0);
    box->setSuffix(unit);
    return box;
}

// Rounds to the nearest whole tenth, because value()*10 can come out as 12.999… for 1.3 and a
// plain cast would truncate it to 12; halves round away from zero.
int tenths(const QDoubleSpinBox* box) {
    return int(std::lround(box->value() * 10));
}

}  // namespace

PrinterCalibrationWindow::PrinterCalibrationWindow(shell::AppContext& ctx)
    : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("プリンターの校正"));
    Printer = new QLabel(this);
    Printer->setObjectName(QStringLiteral("Printer"));
    Across = valueBox(this, "Across", settings::kCalibrationOffsetLimit, QStringLiteral(" mm"));
    Down = valueBox(this, "Down", settings::kCalibrationOffsetLimit, QStringLiteral(" mm"));
    ScaleAcross =
        valueBox(this, "ScaleAcross", settings::kCalibrationScaleLimit, QStringLiteral(" %"));
    ScaleDown = valueBox(this, "ScaleDown", settings::kCalibrationScaleLimit, QStringLiteral(" %"));
    Save = new QPushButton(QStringLiteral("保存"), this);
    Save->setObjectName(QStringLiteral("Save"));
    PrintLabel = new QPushButton(QStringLiteral("校正ラベル印刷"), this);
    PrintLabel->setObjectName(QStringLiteral("PrintLabel"));
    Close = new QPushButton(QStringLiteral("閉じる"), this);
    Close->setObjectName(QStringLiteral("Close"));
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("プリンター:"), Printer);
    form->addRow(QStringLiteral("横のずれ（右へ）:"), Across);
    form->addRow(QStringLiteral("縦のずれ（下へ）:"), Down);
    form->addRow(QStringLiteral("横の倍率:"), ScaleAcross);
    form->addRow(QStringLiteral("縦の倍率:"), ScaleDown);
    auto* hint =
        new QLabel(QStringLiteral("校正ラベルを印刷し、定規で測ったずれを入力してください。"
                                  "値はこのプリンターだけに、印刷位置調整に加えて"
                                  "使われます。"),
                   this);
    hint->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PrintLabel);
    buttons->addStretch();
    buttons->addWidget(Save);
    buttons->addWidget(Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(Message);
    layout->addLayout(buttons);

    connect(Save, &QPushButton::clicked, this, &PrinterCalibrationWindow::Save_Click);
    connect(PrintLabel, &QPushButton::clicked, this, &PrinterCalibrationWindow::PrintLabel_Click);
    connect(Close, &QPushButton::clicked, this, [this] { Unload(); });
}

void PrinterCalibrationWindow::Form_Load() {
    // A printer with no device name becomes an empty name, and its calibration is still looked up
    // and shown under that name.
    const QString name = context().services.printers.deviceName().value_or(QString());
    Printer->setText(name);
    const settings::PrinterCalibration c =
        settings::calibrationOf(context().services.settingsFolder, name);
    // Stored tenths are divided by ten to match the boxes' units; tenths() undoes this on the way
    // back.
    Across->setValue(c.across / 10.0);
    Down->setValue(c.down / 10.0);
    ScaleAcross->setValue(c.scaleAcross / 10.0);
    ScaleDown->setValue(c.scaleDown / 10.0);
    // Cleared so the outcome of a button from an earlier opening does not stay on screen.
    Message->clear();
}

bool PrinterCalibrationWindow::keep() {
    // Field order is across, down, scale across, scale down, the same order Form_Load reads them
    // in.
    const settings::PrinterCalibration c{tenths(Across), tenths(Down), tenths(ScaleAcross),
                                         tenths(ScaleDown)};
    // Keyed by the name read at load, not by the device current now.
    const Result kept =
        settings::keepCalibration(context().services.settingsFolder, Printer->text(), c);
    Message->setText(
        kept ? QStringLiteral("プリンター %1 の校正を保存しました。").arg(Printer->text())
             : kept.message);
    return bool(kept);
}

void PrinterCalibrationWindow::Save_Click() {
    (void)keep();
}

void PrinterCalibrationWindow::PrintLabel_Click() {
    // When keep fails its message is already in Message and nothing is printed.
    if (!keep()) return;
    // The label origin of the position adjustments, where the labels start before calibration.
    QPointF origin;
    PrintPositions positions;
    // If the position adjustments cannot be read, origin stays at (0, 0), the printable area's
    // corner.
    if (PrintPositions::read(context().services.settingsFolder, positions)) {
        // The first two size adjustments are parsed with the C locale so a decimal point reads the
        // same in any user locale; text that does not parse gives 0.
        origin = QPointF(QLocale::c().toDouble(usableAdjustment(positions.sizes[0])),
                         QLocale::c().toDouble(usableAdjustment(positions.sizes[1])));
    }
    const QStringList lines{
        QStringLiteral("%1").arg(Printer->text()),
        QStringLiteral("横 %1 mm  縦 %2 mm")
            .arg(settings::tenthsText(tenths(Across)), settings::tenthsText(tenths(Down))),
        QStringLiteral("横倍率 %1 %  縦倍率 %2 %")
            .arg(settings::tenthsText(tenths(ScaleAcross)),
                 settings::tenthsText(tenths(ScaleDown)))};
    printing::QPainterSurface surface(context().services.printers);
    Result printed = printing::printCalibrationLabel(surface, origin, lines);
    // Flush runs only when the label itself printed, and its result replaces printed, so either
    // failure's message reaches Message.
    if (printed) printed = context().services.printers.flush();
    Message->setText(printed
                         ? QStringLiteral("校正ラベルを %1 に印刷しました。").arg(Printer->text())
                         : printed.message);
}

}  // namespace pellix::printer
