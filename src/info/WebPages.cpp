#include "info/WebPages.h"

#include "platform/Services.h"
#include "platform/UrlOpener.h"

namespace pellix::info {

QUrl pageAddress(const char* path) {
    return platform::makerPage(path);
}

void openPage(platform::Services& services, QWidget* owner, const char* path) {
    (void)platform::openPageOrSay(services.urls, services.messages, owner, pageAddress(path));
}

}  // namespace pellix::info
