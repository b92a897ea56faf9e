#pragma once

#include "shell/windowing/Window.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace pellix::printer {

// The printer settings dialog: the paper sizes the application printer accepts, one of which
// the user picks as the paper of the labels, and a way to the print set-up dialog, whose choice
// becomes the application printer and is kept. It carries the other output settings through a
// save unchanged.
class Form7 : public shell::Window {
    Q_OBJECT
  public:
    explicit Form7(shell::AppContext& ctx);

    void Form_Load() override;
    void List2_Click();
    void Command2_Click();
    void Command3_Click();
    // Shows the application printer's name and its paper list, the chosen paper's line selected.
    void showPrinter();
    // The paper code a save stores, as read on load or chosen since.
    const QString& paper() const { return paper_; }

    QLabel* Label1 = nullptr;
    QPushButton* Command2 = nullptr;  // "プリンターの設定"
    QLabel* Label3 = nullptr;
    QListWidget* List2 = nullptr;     // the paper list; each line carries its code
    QPushButton* Command3 = nullptr;  // "用紙設定"
    QLabel* Label4 = nullptr;
    QLabel* LabelPrinter = nullptr;  // the application printer that the paper is chosen for

  private:
    QString paper_;
};

}  // namespace pellix::printer
