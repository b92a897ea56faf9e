#pragma once

#include "printing/Module1.h"
#include "shell/windowing/Window.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellix::printing {

// The progress window of a print run, shown from its first label to its end: how far the label in
// hand has got, how many labels have printed of how many, the wait for the printer's queue; its
// cancel button discards the label in hand when the press arrives before the renderer's service
// point and ends the run, and during the wait for the queue offers to withdraw what has not
// printed.
class frmprinting : public shell::Window {
    Q_OBJECT
  public:
    explicit frmprinting(shell::AppContext& ctx);

    void Form_Load() override;
    void comcancel1_Click();

    QLabel* Label1 = nullptr;
    QLineEdit* txtprogress = nullptr;  // 0 to 25 characters "■"
    QLabel* Label2 = nullptr;          // "n / N 枚", or the wait for the queue
    QPushButton* comcancel1 = nullptr;
};

// The progress of a label in the progress window: shown (and painted at once) when the run's
// first label starts, its bar emptied at every label and filled as the label gets on; the window
// stays up between labels and is closed when the run ends.
class ProgressWindow final : public LabelProgress {
  public:
    explicit ProgressWindow(shell::WindowRegistry& windows) : windows_(windows) {}

    void started() override;
    void advanced(int marks) override;
    void finished() override;

  private:
    shell::WindowRegistry& windows_;
};

}  // namespace pellix::printing
