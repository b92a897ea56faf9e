#pragma once

#include "printing/PrintRun.h"
#include "shell/windowing/Window.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pellix::printer {

// The output layout dialog: chooses the label layout and edits the two titles that every
// label prints. While it is open, labels print the titles it holds, an edited one before it is
// saved; otherwise they print the titles saved in the output settings file.
class Form3 : public shell::Window {
    Q_OBJECT
  public:
    explicit Form3(shell::AppContext& ctx);

    void Form_Load() override;
    void Command4_Click();
    void Command1_Click();

    // Whether the load could read the output settings file; saving is offered only then, so
    // that the paper and connection settings carried through a save are never guesses.
    bool settingsLoaded() const { return loaded_; }
    // The titles as the boxes hold them, kept as the operator edits them.
    const printing::LabelTitles& titles() const { return titles_; }

    QLabel* Label1 = nullptr;  // heading
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 4> Option1{};
    QLabel* Label2 = nullptr;  // "SIZE 標準ﾀｲﾌﾟ"
    QLabel* Label4 = nullptr;  // "タイトル1"
    QLineEdit* Text1 = nullptr;
    QLabel* Label5 = nullptr;  // "タイトル2"
    QLineEdit* Text2 = nullptr;
    QLabel* Label6 = nullptr;  // "自社名"
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLabel* Label7 = nullptr;  // "現在の設定"
    QLabel* Label3 = nullptr;  // the layout in force
    QPushButton* Command4 = nullptr;
    QPushButton* Command1 = nullptr;
    // The label sheet: its name, and the button that opens the window that chooses it.
    QLabel* LabelSheet = nullptr;
    QPushButton* CommandSheet = nullptr;
    void CommandSheet_Click();
    // Shows the label sheet the settings folder keeps.
    void showSheet();

  private:
    bool loaded_ = false;
    printing::LabelTitles titles_;
};

// Texts of the two layouts as the dialog shows them.
inline const QString kStandardLayout = QStringLiteral("標準ﾀｲﾌﾟ");
inline const QString kC5255Layout = QStringLiteral("C5255 家具統一伝票");

// The titles a label prints with now: as the output layout dialog holds them when it is open (an
// edited title included), else as the output settings file in the settings folder stores them
// (none under the C5255 layout). False, with no titles, when the dialog is closed and the file
// cannot be read.
bool currentTitles(shell::WindowRegistry& windows, const QString& settingsFolder,
                   printing::LabelTitles& titles);

// The same for a preview or a check: none when the file cannot be read (its dialog says why when
// it opens).
printing::LabelTitles shownTitles(shell::WindowRegistry& windows, const QString& settingsFolder);

}  // namespace pellix::printer
