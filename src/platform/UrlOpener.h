#pragma once

#include <QUrl>

namespace pellix::platform {

// Opens web pages in the user's browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Opens the address; the result says whether a browser accepted it.
    virtual bool open(const QUrl& url) = 0;
};

}  // namespace pellix::platform
