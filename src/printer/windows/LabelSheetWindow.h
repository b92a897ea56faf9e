#pragma once

#include "printing/SheetLayout.h"
#include "shell/windowing/Window.h"

#include <array>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace pellix::printer {

class PreviewPanel;

// The window "ラベル用紙（面付け）": chooses the A4 label sheet that runs lay their labels on
// (or none: one label a page), with a picture of the sheet, and the grid of the operator's own
// sheet. Saving writes the label sheet settings file; nothing else writes it.
class LabelSheetWindow : public shell::Window {
    Q_OBJECT
  public:
    explicit LabelSheetWindow(shell::AppContext& ctx);

    void Form_Load() override;
    // Keeps the sheet chosen and the grid shown.
    void Save_Click();

  signals:
    // The label sheet settings file was written.
    void saved();

  public:
    // The sheet shown: the one chosen in the list, the grid's measures for the operator's own.
    std::optional<printing::SheetLayout> shownSheet() const;

    QComboBox* ComboSheet = nullptr;  // "使わない", the shipped sheets, "ユーザー定義"
    QSpinBox* Columns = nullptr;
    QSpinBox* Rows = nullptr;
    // Label width and height, top and left margins, horizontal and vertical pitch, corner radius.
    std::array<QDoubleSpinBox*, 7> Measures{};
    QLabel* Message = nullptr;  // why the grid is no sheet, or the sheet's labels
    PreviewPanel* PictureSheet = nullptr;
    QPushButton* Save = nullptr;   // "設定変更"
    QPushButton* Close = nullptr;  // "閉じる"

  private:
    // Shows the grid of the sheet chosen and its picture.
    void showChoice();
    void showPicture();
    void setGrid(const printing::SheetLayout& sheet);
    printing::SheetLayout grid() const;

    printing::SheetSettings stored_;
};

// The list's entry for no sheet.
inline const QString kNoSheet = QStringLiteral("使わない（1 枚に 1 ラベル）");

}  // namespace pellix::printer
