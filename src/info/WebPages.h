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

// The pages that the help windows and the layout order buttons open, by their path below the
// help folder (or below a maker's site).
inline constexpr const char* kLayoutOrderPage = "/pppmail2/form.html";
inline constexpr const char* kOnlineHelpPage = "/exc.htm";
inline constexpr const char* kOnlineSupportPage = "/qqq.htm";

// The environment variable that names a maker's site, such as "https://help.example.jp": when
// set, the pages are opened there instead of in the help folder that ships with the program.
inline constexpr const char* kHelpSiteVariable = "PELLIX_HELP_SITE";

// The folder of the help pages that ship with the program, <prefix>/share/pellix/help, found
// from the running program's own place, so that an installed tree works from any prefix and
// after it is moved; the build tree's copy when the program runs from the build tree.
QString helpFolder();

// The full address of a page: below the site of PELLIX_HELP_SITE when it is set, else the local
// file in the help folder.
QUrl pageAddress(const char* path);

// Opens a page in the user's browser. When no browser takes it, a box over owner names the page;
// the window that offered it stays as it is.
void openPage(platform::Services& services, QWidget* owner, const char* path);

}  // namespace pellix::info
