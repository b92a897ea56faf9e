#pragma once

#include "printing/LabelContent.h"
#include "shell/windowing/Window.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace pellix::printing {

// The window "ラベル内容の設定": copies per row from a quantity column and the price printed
// tax-inclusive (rate, rounding, form), kept in the program's own settings file.
class LabelContentWindow : public shell::Window {
    Q_OBJECT
  public:
    explicit LabelContentWindow(shell::AppContext& ctx);

    void Form_Load() override;
    // Keeps the choices shown in the settings file.
    void Save_Click();
    // The choices shown as a label content.
    LabelContent shown() const;

    QComboBox* CopiesColumn = nullptr;  // "（なし）" or a column of the sheet
    QComboBox* Blank = nullptr;         // a blank count: a problem, or one label
    QComboBox* Price = nullptr;         // as it is, pre-tax, tax-inclusive
    QComboBox* Rate = nullptr;          // 10 %, 8 %, a column
    QComboBox* RateColumn = nullptr;    // the rate's column
    QComboBox* Rounding = nullptr;      // 切捨て, 四捨五入, 切上げ
    QComboBox* Form = nullptr;          // the price line's form
    QLabel* Example = nullptr;          // the price line of 1,000 yen pre-tax as chosen
    QLabel* Message = nullptr;          // the outcome of the load or the save
    QPushButton* Save = nullptr;        // "保存"
    QPushButton* Close = nullptr;       // "閉じる"

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Shows the example and enables what the choices use.
    void update();
};

}  // namespace pellix::printing
