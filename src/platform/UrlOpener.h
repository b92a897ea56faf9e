#pragma once

#include "platform/MessageBoxes.h"

#include <QUrl>

namespace pellix::platform {

// Opens web pages in the user's browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Opens the address; the result says whether a browser accepted it.
    virtual bool open(const QUrl& url) = 0;
};

// The message when no browser took a page: it names the page, so that the operator can open it
// by other means.
inline QString pageNotOpenedPrompt(const QUrl& url) {
    return QStringLiteral(
               "次のページを開けませんでした。\n%1\n\n"
               "Webブラウザーを起動できるか確かめてください。")
        .arg(url.toString());
}
inline const QString kPageNotOpenedTitle = QStringLiteral("ページを開けません");

// Opens a page in the user's browser; when none takes it, says so in a box over owner. The
// window that offered the page stays as it is either way.
inline bool openPageOrSay(UrlOpener& urls, MessageBoxes& messages, QWidget* owner,
                          const QUrl& url) {
    if (urls.open(url)) return true;
    messages.show(owner, pageNotOpenedPrompt(url), kPageNotOpenedTitle,
                  MessageBoxes::Icon::Exclamation);
    return false;
}

}  // namespace pellix::platform
