#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace pellix::platform {
struct Services;
}

namespace pellix::info {

// The maker of the program, as the windows name it.
inline const QString kMakerName = QStringLiteral("Pellix Labs");

// Pages of the maker's web site, by their path below the site's host.
inline constexpr const char* kLayoutOrderPage = "/pppmail2/form.html";
inline constexpr const char* kOnlineHelpPage = "/exc.htm";
inline constexpr const char* kOnlineSupportPage = "/qqq.htm";

// The full address of a page of the maker's web site.
QUrl pageAddress(const char* path);

// Opens a page of the maker's web site in the user's browser. When no browser takes it, a box
// over owner names the page; the window that offered it stays as it is.
void openPage(platform::Services& services, QWidget* owner, const char* path);

}  // namespace pellix::info
