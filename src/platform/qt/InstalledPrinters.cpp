#include "platform/qt/InstalledPrinters.h"

#include "platform/PrinterSystem.h"
#include "platform/qt/CupsJobs.h"
#include "platform/qt/DeviceCodes.h"
#include "platform/qt/PdfFolder.h"

#include <QPrinterInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace pellix::platform {

namespace {

// The Windows paper code of a size, 0 when it has none. Drivers round their sizes to points,
// so a size within Qt's tolerance of a Windows paper is that paper.
int windowsCodeOf(const QSizeF& mm) {
    const QPageSize::PageSizeId id =
        QPageSize::id(mm, QPageSize::Millimeter, QPageSize::FuzzyMatch);
    if (id == QPageSize::Custom) return 0;
    const int code = QPageSize::windowsId(id);
    return code > 0 && code < kUserDefinedPaper ? code : 0;
}

// A length in millimetres as a job option writes it: at most two decimals, no trailing zeros.
QString mmText(double mm) {
    return QString::number(std::round(mm * 100) / 100, 'f', 2)
        .remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

}  // namespace

const DriverPaper* DriverPapers::find(int code) const {
    for (const DriverPaper& p : papers)
        if (p.code == code) return &p;
    return nullptr;
}

QList<int> DriverPapers::codes() const {
    QList<int> out;
    for (const DriverPaper& p : papers) out << p.code;
    if (customMin) out << kUserDefinedPaper;
    std::sort(out.begin(), out.end());
    return out;
}

bool DriverPapers::takesCustom(const QSizeF& mm) const {
    if (!customMin || !customMax) return false;
    // CUPS states the range in hundredths of a millimetre.
    constexpr double kSlack = 0.01;
    return mm.width() >= customMin->width() - kSlack && mm.width() <= customMax->width() + kSlack &&
           mm.height() >= customMin->height() - kSlack &&
           mm.height() <= customMax->height() + kSlack;
}

QPageSize DriverPapers::page(int code) const {
    if (code > kUserDefinedPaper) {
        const DriverPaper* p = find(code);
        if (!p) return {};
        return QPageSize(
            p->mm, QPageSize::Millimeter,
            QStringLiteral("%1 x %2 mm").arg(mmText(p->mm.width()), mmText(p->mm.height())),
            QPageSize::ExactMatch);
    }
    return pageForCode(code);
}

std::optional<QString> DriverPapers::mediaOption(int code, const QSizeF& userDefinedMm) const {
    if (code == kUserDefinedPaper) {
        if (!takesCustom(userDefinedMm)) return std::nullopt;
        // The driver's own custom page size: CUPS would take a media name for the nearest of the
        // driver's sizes within 5 points (2 x 1.25 in for 50 x 30 mm on a ZPL driver). It is the
        // document's own page, in the whole points the PDF states it in: a page of another size
        // would be centred on it, moving every bar off the printer's dots.
        const QSize points = pageForCode(kUserDefinedPaper, userDefinedMm).sizePoints();
        return QStringLiteral("PageSize=Custom.%1x%2").arg(points.width()).arg(points.height());
    }
    const DriverPaper* p = find(code);
    if (!p) return std::nullopt;
    return QStringLiteral("media=%1").arg(p->media);
}

DriverPapers driverPapersOf(const QString& queue) {
    DriverPapers out;
    const std::optional<CupsMedia> media = cupsQueueMedia(queue);
    if (!media) return out;
    int next = kFirstDriverPaper;
    for (const CupsMediaSize& size : media->sizes) {
        int code = windowsCodeOf(size.mm);
        // A second size of one Windows paper is a size of the driver's own.
        if (code == 0 || out.find(code)) code = next++;
        if (code > kHighestPaperCode) break;
        out.papers << DriverPaper{code, size.media, size.mm};
        if (size.media == media->defaultMedia) out.defaultCode = code;
    }
    out.customMin = media->customMin;
    out.customMax = media->customMax;
    return out;
}

QStringList cupsQueueNames() {
    QStringList names = QPrinterInfo::availablePrinterNames();
    // A CUPS instance ("QUEUE/INSTANCE", such as the one that keeps Pellix's choice of a queue)
    // is a set of options of its queue, not a printer: a queue's name never holds a slash.
    names.removeIf([](const QString& name) { return name.contains(QLatin1Char('/')); });
    return names;
}

QStringList installedPrinterNames() {
    return cupsQueueNames() + QStringList{kPdfPrinterName};
}

QList<int> paperCodesOf(const QString& printer) {
    QList<int> codes;
    if (printer == kPdfPrinterName) {
        for (int code = 1; code <= kHighestPaperCode; ++code)
            if (code == kUserDefinedPaper || QPageSize::id(code) != QPageSize::Custom)
                codes << code;
        return codes;
    }
    return driverPapersOf(printer).codes();
}

QList<int> duplexCodesOf(const QString& printer) {
    QList<int> codes{1};
    if (printer == kPdfPrinterName) return codes;
    const auto modes = QPrinterInfo::printerInfo(printer).supportedDuplexModes();
    if (modes.contains(QPrinter::DuplexLongSide)) codes << 2;
    if (modes.contains(QPrinter::DuplexShortSide)) codes << 3;
    return codes;
}

QString portOf(const QString& printer) {
    if (printer == kPdfPrinterName) return pdfOutputDir();
    return QStringLiteral("cups:%1").arg(printer);
}

}  // namespace pellix::platform
