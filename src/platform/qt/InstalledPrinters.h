#pragma once

// What Qt's print system tells of the installed printers: the CUPS queues in CUPS's order, then
// the built-in "Pellix PDF".

#include <QList>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellix::platform {

// The first paper code of a driver's own sizes, those without a Windows paper code.
inline constexpr int kFirstDriverPaper = 257;

// The paper of a CUPS queue's driver, in the driver's order: each size with its paper code (its
// Windows code when it is a Windows paper, else the next from 257 up, as a driver's own forms
// are numbered), the media name CUPS knows it by, and its portrait size in millimetres.
struct DriverPaper {
    int code = 0;
    QString media;
    QSizeF mm;
};
struct DriverPapers {
    QList<DriverPaper> papers;
    int defaultCode = 0;              // the driver's default size; 0 when it names none
    std::optional<QSizeF> customMin;  // the custom page sizes the driver takes (code 256)
    std::optional<QSizeF> customMax;

    const DriverPaper* find(int code) const;
    // The codes, ascending, 256 among them when the driver takes custom sizes.
    QList<int> codes() const;
    // Whether a custom page of that size (millimetres) is one the driver takes.
    bool takesCustom(const QSizeF& mm) const;
    // The page of a code (a driver size or a Windows paper); an invalid page for other codes.
    QPageSize page(int code) const;
    // The job option that names the paper of code to the driver (code 256: a custom size of
    // userDefinedMm); nullopt when the driver has no such paper.
    std::optional<QString> mediaOption(int code, const QSizeF& userDefinedMm) const;
};
// The paper of a CUPS queue's driver; no papers when the queue cannot be asked.
DriverPapers driverPapersOf(const QString& queue);

// The CUPS queues in CUPS's order, without their instances; then with "Pellix PDF".
QStringList cupsQueueNames();
QStringList installedPrinterNames();
// The paper codes a printer accepts, ascending ("Pellix PDF": every page Qt knows a code for,
// and 256).
QList<int> paperCodesOf(const QString& printer);
// The duplex codes a printer offers, 1 (simplex) first.
QList<int> duplexCodesOf(const QString& printer);
// The port name of a printer.
QString portOf(const QString& printer);

}  // namespace pellix::platform
