#pragma once

#include "platform/Result.h"
#include "shell/windowing/Window.h"

#include <array>

class QLabel;
class QPushButton;
class QRadioButton;

namespace pellix::printer {

// The printer connection type dialog: labels go either to the usual printer with the paper
// fixed in the printer settings dialog (standalone), or to a printer chosen in the print set-up
// dialog at every print run (the other type, with no fixed paper).
class Form17 : public shell::Window {
    Q_OBJECT
  public:
    explicit Form17(shell::AppContext& ctx);

    void Form_Load() override;
    void Option1_Click(int index);
    void Command1_Click();

    QLabel* Label1 = nullptr;                // heading
    std::array<QRadioButton*, 2> Option1{};  // 0 standalone, 1 the other type
    QPushButton* Command1 = nullptr;         // "設定"
    QLabel* Label2 = nullptr;                // message line

  private:
    // The type "設定" stores: the one last clicked, or loaded.
    bool chosenPerRun_ = false;
    // Tells that the choice could not be stored: the message line, and a box with the file and
    // the reason.
    void storeFailed(const Result& failure);
};

// The main menu's "プリンター/用紙設定": shows the connection type dialog between the wait window's
// show and close. False when the dialog did not open (its load failed and reported it); no wait
// window remains either way.
bool showConnectionType(shell::WindowRegistry& windows);

// The message line's text when the choice cannot be stored (a box gives the file and the
// reason), and when the printer settings dialog cannot be opened (its load told why).
inline const QString kConnectionTypeError = QStringLiteral("設定を保存できませんでした。");
inline const QString kPaperDialogError = QStringLiteral("用紙の設定画面を開けませんでした。");

}  // namespace pellix::printer
