#pragma once

// What Qt's print system tells of the installed printers: the CUPS queues in CUPS's order, then
// the built-in "Pellix PDF".

#include <QList>
#include <QString>
#include <QStringList>

namespace pellix::platform {

QStringList installedPrinterNames();
// The paper codes a printer accepts, ascending ("Pellix PDF": every page Qt knows a code for,
// and 256).
QList<int> paperCodesOf(const QString& printer);
// The duplex codes a printer offers, 1 (simplex) first.
QList<int> duplexCodesOf(const QString& printer);
// The driver and port names of a printer, for the device-names record.
QString driverOf(const QString& printer);
QString portOf(const QString& printer);

}  // namespace pellix::platform
