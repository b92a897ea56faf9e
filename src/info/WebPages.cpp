/*
 * Resolves help pages to addresses and opens them. helpFolder prefers the installed copy beside
 * the program and falls back to the build tree. pageAddress uses the site named in the environment
 * when one is set, else a local file. openPage hands the address to openPageOrSay.
 */
#include "info/WebPages.h"

#include "platform/Services.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pellix::info {

QString helpFolder() {
    // The macro is joined to "/" as a string literal, and cleanPath folds any ".." it contains.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/" PELLIX_HELP_FROM_BINDIR));
    // The installed folder counts only when the online help page is actually there.
    if (QFileInfo(installed + QLatin1String(kOnlineHelpPage)).isFile()) return installed;
    return QStringLiteral(PELLIX_BUILD_HELP_DIR);
}

QUrl pageAddress(const char* path) {
    QString site = qEnvironmentVariable(kHelpSiteVariable);
    if (!site.isEmpty()) {
        while (site.endsWith(QLatin1Char('/'))) site.chop(1);
        return QUrl(site + QLatin1String(path));
    }
    return QUrl::fromLocalFile(helpFolder() + QLatin1String(path));
}

void openPage(platform::Services& services, QWidget* owner, const char* path) {
    (void)platform::openPageOrSay(services.urls, services.messages, owner, pageAddress(path));
}

}  // namespace pellix::info
