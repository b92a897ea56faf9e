#include "app/AppServices.h"

#include "datasource/WorkbookCache.h"
#include "platform/QtPlatform.h"
#include "platform/qt/PrintSetupWindow.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtPrinterSystem.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pellix::app {

struct AppServices::Impl {
    // The settings folder, chosen once by the environment.
    QString settingsFolder = settings::folderFromEnvironment();
    platform::QtMessageBoxes messages;
    platform::UnameOsVersion osVersion;
    platform::QtUrlOpener urls;
    // The set-up window's choice is kept in the settings folder (and a queue's in lpoptions).
    platform::QtPrinterSystem printers{settingsFolder};
    platform::QtPrintSetupDialog printSetup;
    platform::QtFileDialogs fileDialogs;
    datasource::WorkbookCache workbooks;
};

AppServices::AppServices()
    : impl_(std::make_unique<Impl>()),
      services_{
          .messages = impl_->messages,
          .osVersion = impl_->osVersion,
          .urls = impl_->urls,
          .printers = impl_->printers,
          .printSetup = impl_->printSetup,
          .fileDialogs = impl_->fileDialogs,
          .defaultsDir = findDefaultsDir(),
          .settingsFolder = impl_->settingsFolder,
          .workbooks = &impl_->workbooks,
      } {
    // While a label is handed to the printer, the windows keep repainting and the cancel button
    // of the progress window keeps working.
    impl_->printers.setWaitService([this] {
        if (run_.service) run_.service();
    });
}

AppServices::~AppServices() = default;

QString findDefaultsDir() {
    const QString env = qEnvironmentVariable("PELLIX_DATA_DIR");
    if (!env.isEmpty()) return env;
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/pellix/defaults");
    if (QFileInfo(installed + QStringLiteral("/pimraconfig2.txt")).exists())
        return QDir::cleanPath(installed);
    if (QFileInfo(QStringLiteral(PELLIX_INSTALL_DEFAULTS_DIR "/pimraconfig2.txt")).exists() &&
        !QFileInfo(QStringLiteral(PELLIX_BUILD_DEFAULTS_DIR "/pimraconfig2.txt")).exists())
        return QStringLiteral(PELLIX_INSTALL_DEFAULTS_DIR);
    return QStringLiteral(PELLIX_BUILD_DEFAULTS_DIR);
}

}  // namespace pellix::app
