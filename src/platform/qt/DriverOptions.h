#pragma once

// A queue's own options beyond paper: those its driver or the printer itself offers for label
// stock and print quality (darkness, print rate, media tracking and type, tear-off position, print
// quality), as the queue's driver description lists them, each with the driver's own choices.

#include <QList>
#include <QString>
#include <QStringList>

namespace pellix::platform {

struct DriverChoice {
    QString value;  // as the job option carries it
    QString text;   // as the window shows it
};

struct DriverOption {
    QString name;   // as the job option is named
    QString label;  // as the window shows it: Japanese where a name is known
    QList<DriverChoice> choices;
    QString defaultValue;  // the driver's default
};

// The names of the options this program offers, as drivers and printers name them.
QStringList driverOptionNames();
// The options of those the queue offers, in the order of driverOptionNames(); none for a queue
// whose driver describes none, for "Pellix PDF", or when the server cannot be reached.
QList<DriverOption> driverOptionsOf(const QString& queue);

}  // namespace pellix::platform
