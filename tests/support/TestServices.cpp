/*
 * Builds the platform services bundle that the code under test uses out of the doubles held by
 * TestServices, so a test reaches the same objects both through services and directly. The
 * settings folder is read from the environment when the object is made, so a redirection made
 * afterwards is not seen.
 */
#include "support/TestServices.h"

#include "settings/SettingsFile.h"

namespace pellix::test {

// The installed printers move into the printers member, and services then names that member as its
// printer system.
TestServices::TestServices(QList<FakePrinter> installed)
    : printers(std::move(installed)),
      services{
          .messages = messages,
          .osVersion = osVersion,
          .urls = urls,
          .printers = printers,
          .printSetup = printSetup,
          .fileDialogs = fileDialogs,
          .defaultsDir = defaultsDir(),
          .settingsFolder = settings::folderFromEnvironment(),
      } {}

// The given printer system takes the place of the fake printers; every other entry still comes
// from this object's doubles.
TestServices::TestServices(platform::PrinterSystem& otherPrinters)
    : services{
          .messages = messages,
          .osVersion = osVersion,
          .urls = urls,
          .printers = otherPrinters,
          .printSetup = printSetup,
          .fileDialogs = fileDialogs,
          .defaultsDir = defaultsDir(),
          .settingsFolder = settings::folderFromEnvironment(),
      } {}

// Every entry of services, workbooks included, is copied with only the printer system changed;
// services itself is left untouched.
platform::Services TestServices::withPrinters(platform::PrinterSystem& otherPrinters) const {
    platform::Services other{
        .messages = services.messages,
        .osVersion = services.osVersion,
        .urls = services.urls,
        .printers = otherPrinters,
        .printSetup = services.printSetup,
        .fileDialogs = services.fileDialogs,
        .defaultsDir = services.defaultsDir,
        .settingsFolder = services.settingsFolder,
        .workbooks = services.workbooks,
    };
    return other;
}

}  // namespace pellix::test
