/*
 * Shows a dialog for choosing a printer, its paper, orientation, duplex, colour and
 * printer-specific options, and copies these between the dialog and a PrinterChoice. Each list
 * carries a numeric code as item data, and these codes are what the choice stores. Changing the
 * printer refills the paper and duplex lists from what that printer offers, keeping earlier
 * selections where they are still offered, and rebuilds one box per driver option. load()
 * remembers the loaded printer and its options, so returning to that printer shows those options
 * again. store() writes back the codes and only the driver options that differ from their
 * defaults.
 */
#include "platform/qt/PrintSetupWindow.h"

#include "platform/PaperNames.h"
#include "platform/PrinterSystem.h"
#include "platform/qt/DeviceCodes.h"
#include "platform/qt/DriverOptions.h"
#include "platform/qt/InstalledPrinters.h"
#include "platform/qt/KeptPrinterChoice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace pellix::platform {

PrintSetupWindow::PrintSetupWindow(QWidget* owner)
    : QDialog(owner),
      printers(new QComboBox(this)),
      paper(new QComboBox(this)),
      paperWidth(new QDoubleSpinBox(this)),
      paperHeight(new QDoubleSpinBox(this)),
      orientation(new QComboBox(this)),
      duplex(new QComboBox(this)),
      color(new QComboBox(this)),
      driverGroup(new QGroupBox(QStringLiteral("プリンター固有の設定"), this)),
      driverForm_(new QFormLayout(driverGroup)) {
    setWindowTitle(QStringLiteral("プリンタの設定"));
    printers->setObjectName(QStringLiteral("printers"));
    paper->setObjectName(QStringLiteral("paper"));
    paperWidth->setObjectName(QStringLiteral("paperWidth"));
    paperHeight->setObjectName(QStringLiteral("paperHeight"));
    orientation->setObjectName(QStringLiteral("orientation"));
    duplex->setObjectName(QStringLiteral("duplex"));
    color->setObjectName(QStringLiteral("color"));

    printers->addItems(installedPrinterNames());
    // Tenths of a millimetre, up to the longest paper a printer takes.
    for (QDoubleSpinBox* box : {paperWidth, paperHeight}) {
        box->setDecimals(1);
        box->setRange(0.1, 3276.7);
        box->setSuffix(QStringLiteral(" mm"));
    }
    // The item data are the codes stored in the choice: 1 and 2 for orientation, 2 for colour and
    // 1 for monochrome.
    orientation->addItem(QStringLiteral("縦"), 1);
    orientation->addItem(QStringLiteral("横"), 2);
    color->addItem(QStringLiteral("カラー"), 2);
    color->addItem(QStringLiteral("モノクロ"), 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("プリンタ名(&N):"), printers);
    form->addRow(QStringLiteral("用紙サイズ(&Z):"), paper);
    form->addRow(QStringLiteral("幅(&W):"), paperWidth);
    form->addRow(QStringLiteral("高さ(&H):"), paperHeight);
    form->addRow(QStringLiteral("印刷の向き(&O):"), orientation);
    form->addRow(QStringLiteral("両面印刷(&D):"), duplex);
    form->addRow(QStringLiteral("カラー(&C):"), color);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    driverGroup->setObjectName(QStringLiteral("driverOptions"));
    layout->addWidget(driverGroup);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(printers, &QComboBox::currentIndexChanged, this, &PrintSetupWindow::fillForPrinter);
    connect(paper, &QComboBox::currentIndexChanged, this, &PrintSetupWindow::paperChanged);
    // This fills the paper, duplex and driver lists for the first printer in the list before
    // load() runs.
    fillForPrinter();
}

namespace {

// The item role of a paper's size in millimetres.
constexpr int kPaperMm = Qt::UserRole + 1;

}  // namespace

namespace {

// Selects the item that carries the code; false when the list has none.
bool selectCode(QComboBox* box, int code) {
    // When the code is not found, the current selection stays as it was.
    const int i = box->findData(code);
    if (i >= 0) box->setCurrentIndex(i);
    return i >= 0;
}

}  // namespace

void PrintSetupWindow::fillForPrinter() {
    const QString printer = printers->currentText();
    // What was chosen stays chosen where the printer offers it.
    const QVariant paperBefore = paper->currentData();
    const QVariant duplexBefore = duplex->currentData();

    // Signals are blocked while the list is rebuilt, so paperChanged runs once, after the
    // selection is settled.
    paper->blockSignals(true);
    paper->clear();
    // A queue's papers are its driver's sizes, the driver's own among them (codes from 257).
    const bool pdf = printer == kPdfPrinterName;
    const DriverPapers driver = pdf ? DriverPapers{} : driverPapersOf(printer);
    for (int code : pdf ? paperCodesOf(printer) : driver.codes()) {
        // The user-defined entry carries no size, so paperChanged leaves the width and height as
        // they were.
        if (code == kUserDefinedPaper) {
            paper->addItem(QStringLiteral("ユーザー定義サイズ"), code);
            continue;
        }
        const QPageSize page = pdf ? pageForCode(code) : driver.page(code);
        const QSizeF mm = page.size(QPageSize::Millimeter);
        // The driver's own sizes are named by their size.
        paper->addItem(code > kUserDefinedPaper ? page.name()
                                                : QStringLiteral("%1 (%2 x %3 mm)")
                                                      .arg(paperName(page))
                                                      .arg(mm.width(), 0, 'f', 1)
                                                      .arg(mm.height(), 0, 'f', 1),
                       code);
        paper->setItemData(paper->count() - 1, mm, kPaperMm);
    }
    // Falls back to code 9 when the earlier paper is not offered. If that is missing too, the
    // first item stays selected, as it became current when it was added to the empty list.
    if (!paperBefore.isValid() || !selectCode(paper, paperBefore.toInt())) selectCode(paper, 9);
    paper->blockSignals(false);
    paperChanged();

    duplex->clear();
    const QString names[] = {QStringLiteral("片面"), QStringLiteral("両面（長辺綴じ）"),
                             QStringLiteral("両面（短辺綴じ）")};
    // Codes 1 to 3 index the three names in order.
    for (int code : duplexCodesOf(printer)) duplex->addItem(names[code - 1], code);
    if (duplexBefore.isValid()) selectCode(duplex, duplexBefore.toInt());

    // The printer that was loaded gets the options loaded with it; any other printer gets its
    // instance options.
    fillDriverOptions(
        printer, printer == loadedPrinter_ ? loadedDriverOptions_ : instanceOptionsOf(printer));
}

namespace {

// The item role of a list's default value, on its first item.
constexpr int kDriverDefault = Qt::UserRole + 2;

}  // namespace

void PrintSetupWindow::fillDriverOptions(const QString& printer, const QStringList& chosen) {
    // Removing a row also deletes its box, so only the new boxes remain.
    for (QComboBox* box : std::as_const(driverBoxes)) driverForm_->removeRow(box);
    driverBoxes.clear();
    for (const DriverOption& option : driverOptionsOf(printer)) {
        auto* box = new QComboBox(driverGroup);
        box->setObjectName(option.name);
        for (const DriverChoice& c : option.choices) box->addItem(c.text, c.value);
        // The default is stored on the first item, so driverChoice can compare against it later.
        box->setItemData(0, option.defaultValue, kDriverDefault);
        int index = box->findData(option.defaultValue);
        // Entries take the form "name=value", and the last matching entry whose value the box
        // offers wins. When neither that nor the default is found, std::max selects the first
        // choice.
        for (const QString& o : chosen)
            if (o.section(u'=', 0, 0) == option.name)
                if (const int i = box->findData(o.section(u'=', 1)); i >= 0) index = i;
        box->setCurrentIndex(std::max(index, 0));
        driverForm_->addRow(QStringLiteral("%1:").arg(option.label), box);
        driverBoxes << box;
    }
    driverGroup->setVisible(!driverBoxes.isEmpty());
}

// Only values that differ from the default are written, as "name=value" entries, in the order of
// the boxes.
QStringList PrintSetupWindow::driverChoice() const {
    QStringList out;
    for (const QComboBox* box : driverBoxes) {
        const QString value = box->currentData().toString();
        if (value != box->itemData(0, kDriverDefault).toString())
            out << QStringLiteral("%1=%2").arg(box->objectName(), value);
    }
    return out;
}

void PrintSetupWindow::paperChanged() {
    const bool userDefined = paper->currentData().toInt() == kUserDefinedPaper;
    // A named paper shows its size; a user-defined size starts from the paper shown before.
    if (const QVariant mm = paper->currentData(kPaperMm); !userDefined && mm.isValid()) {
        paperWidth->setValue(mm.toSizeF().width());
        paperHeight->setValue(mm.toSizeF().height());
    }
    // Width and height can be edited only for a user-defined size.
    paperWidth->setEnabled(userDefined);
    paperHeight->setEnabled(userDefined);
}

void PrintSetupWindow::load(const PrinterChoice& choice) {
    // An exact match is tried first, then a match that ignores case. A changed selection refills
    // the lists through fillForPrinter.
    int index = printers->findText(choice.printer, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0) index = printers->findText(choice.printer, Qt::MatchFixedString);
    if (index >= 0) printers->setCurrentIndex(index);
    if (choice.paper) {
        if (*choice.paper == kUserDefinedPaper) {
            // The size is set before the paper is selected, so the user-defined sizes are already
            // in place when paperChanged runs. For a named paper, paperChanged fills in that
            // paper's size instead.
            if (choice.paperMm.width() > 0) paperWidth->setValue(choice.paperMm.width());
            if (choice.paperMm.height() > 0) paperHeight->setValue(choice.paperMm.height());
        }
        selectCode(paper, *choice.paper);
    }
    if (choice.orientation) selectCode(orientation, *choice.orientation);
    if (choice.duplex) selectCode(duplex, *choice.duplex);
    if (choice.color) selectCode(color, *choice.color);
    // fillForPrinter has already run for this printer without the loaded options, so the driver
    // boxes are rebuilt here with them.
    loadedPrinter_ = printers->currentText();
    loadedDriverOptions_ = choice.options;
    fillDriverOptions(loadedPrinter_, loadedDriverOptions_);
}

void PrintSetupWindow::store(PrinterChoice& choice) const {
    // Paper source, quality and zoom are not offered here: they keep what was sent.
    choice.printer = printers->currentText();
    choice.paper = paper->currentData().toInt();
    // A named paper stores an empty size; only a user-defined paper keeps the width and height
    // entered.
    choice.paperMm = *choice.paper == kUserDefinedPaper
                         ? QSizeF(paperWidth->value(), paperHeight->value())
                         : QSizeF();
    choice.orientation = orientation->currentData().toInt();
    choice.duplex = duplex->currentData().toInt();
    choice.color = color->currentData().toInt();
    choice.options = driverChoice();
}

bool QtPrintSetupDialog::run(PrinterChoice& choice, QWidget* owner) {
    PrintSetupWindow window(owner);
    window.load(choice);
    // When the dialog is cancelled, the choice is left as it was passed in.
    if (exec(window) != QDialog::Accepted) return false;
    window.store(choice);
    return true;
}

}  // namespace pellix::platform
