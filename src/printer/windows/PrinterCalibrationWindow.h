#pragma once

#include "shell/windowing/Window.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace pellix::printer {

// The window "プリンターの校正": the application printer's calibration, an offset across and
// down and a scale across and down kept for that printer alone, and its calibration label.
class PrinterCalibrationWindow : public shell::Window {
    Q_OBJECT
  public:
    explicit PrinterCalibrationWindow(shell::AppContext& ctx);

    void Form_Load() override;
    // Keeps the values shown for the application printer.
    void Save_Click();
    // Prints the calibration label on the application printer with the values shown, once kept.
    void PrintLabel_Click();

    QLabel* Printer = nullptr;              // the application printer's name
    QDoubleSpinBox* Across = nullptr;       // mm, right
    QDoubleSpinBox* Down = nullptr;         // mm, down
    QDoubleSpinBox* ScaleAcross = nullptr;  // %
    QDoubleSpinBox* ScaleDown = nullptr;    // %
    QPushButton* Save = nullptr;            // "保存"
    QPushButton* PrintLabel = nullptr;      // "校正ラベル印刷"
    QPushButton* Close = nullptr;           // "閉じる"
    QLabel* Message = nullptr;              // the outcome of the last button

  private:
    bool keep();
};

}  // namespace pellix::printer
