#pragma once

#include "shell/windowing/Window.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace pellix::info {

// A separate window that introduces a page of the maker's web site or of the help folder: a line
// saying whether the page needs the internet, the page's full address, and a button that opens
// it in the browser.
class WebPageWindow : public shell::Window {
    Q_OBJECT
  public:
    void Command1_Click();

    QLabel* Label1 = nullptr;         // the notice
    QLabel* Label2 = nullptr;         // the page's full address
    QPushButton* Command1 = nullptr;  // "画面を開く"

  protected:
    // Esc closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    // The notice for a page on a site (the internet is needed) and for a page of the help folder
    // that ships with the program.
    WebPageWindow(shell::AppContext& ctx, const QString& caption, const QString& siteNotice,
                  const QString& localNotice, const char* page, int clientHeightTwips);

  private:
    const char* page_;
};

}  // namespace pellix::info
