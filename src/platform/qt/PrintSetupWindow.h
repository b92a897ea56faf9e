#pragma once

#include "platform/PrintSetupDialog.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;

namespace pellix::platform {

// The print set-up window: the printer, its paper (a listed size or a user-defined width and
// height), orientation, duplex and colour, and the options beyond paper that the chosen queue's
// driver or the printer itself offers (darkness, print rate, media tracking and the like). It
// offers only what the printer choice carries, so every choice made in it reaches the application
// printer;
// "Pellix PDF" is one of the printers, and no output file is asked for, since that printer numbers
// its files itself.
class PrintSetupWindow final : public QDialog {
  public:
    explicit PrintSetupWindow(QWidget* owner = nullptr);

    // Shows the printer and settings of the choice.
    void load(const PrinterChoice& choice);
    // Writes the shown choice into choice; paper source, quality and zoom, which the window does
    // not offer, keep what they were.
    void store(PrinterChoice& choice) const;

    QComboBox* printers;          // the installed printers; "Pellix PDF" last
    QComboBox* paper;             // the chosen printer's paper codes, each item carrying its code
    QDoubleSpinBox* paperWidth;   // millimetres, for the user-defined size
    QDoubleSpinBox* paperHeight;  // millimetres, for the user-defined size
    QComboBox* orientation;       // items carry the orientation codes
    QComboBox* duplex;            // the chosen printer's duplex codes
    QComboBox* color;             // items carry the colour mode codes
    // The chosen queue's own options, one list each, named after the option (objectName) and
    // its items carrying the driver's values; hidden when the queue offers none.
    QGroupBox* driverGroup;
    QList<QComboBox*> driverBoxes;

  private:
    // Fills the paper and duplex lists for the chosen printer, keeping the choices it offers.
    void fillForPrinter();
    void paperChanged();
    // Makes the lists of the chosen queue's own options, keeping the choices it offers.
    void fillDriverOptions(const QString& printer, const QStringList& chosen);
    // The options chosen that differ from the driver's defaults, each "name=value".
    QStringList driverChoice() const;

    QFormLayout* driverForm_;
    // The printer the choice named and its own options as they came: another printer chosen in
    // the window shows the options kept for it.
    QString loadedPrinter_;
    QStringList loadedDriverOptions_;
};

// The print set-up dialog as that window.
class QtPrintSetupDialog final : public PrintSetupDialog {
  public:
    bool run(PrinterChoice& choice, QWidget* owner) override;

    // Runs the window modally and answers its result; a test works the window instead.
    std::function<int(QDialog&)> exec = [](QDialog& window) { return window.exec(); };
};

}  // namespace pellix::platform
