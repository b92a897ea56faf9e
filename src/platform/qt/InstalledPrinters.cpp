#include "platform/qt/InstalledPrinters.h"

#include "platform/PrinterSystem.h"
#include "platform/qt/DeviceCodes.h"
#include "platform/qt/PdfFolder.h"

#include <QPrinterInfo>
#include <algorithm>

namespace pellix::platform {

QStringList installedPrinterNames() {
    return QPrinterInfo::availablePrinterNames() + QStringList{kPdfPrinterName};
}

QList<int> paperCodesOf(const QString& printer) {
    QList<int> codes;
    if (printer == kPdfPrinterName) {
        for (int code = 1; code <= kHighestPaperCode; ++code)
            if (code == kUserDefinedPaper || QPageSize::id(code) != QPageSize::Custom)
                codes << code;
        return codes;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    for (const QPageSize& size : info.supportedPageSizes())
        if (size.windowsId() > 0 && size.windowsId() <= kHighestPaperCode)
            codes << size.windowsId();
    if (info.supportsCustomPageSizes()) codes << kUserDefinedPaper;
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

QList<int> duplexCodesOf(const QString& printer) {
    QList<int> codes{1};
    if (printer == kPdfPrinterName) return codes;
    const auto modes = QPrinterInfo::printerInfo(printer).supportedDuplexModes();
    if (modes.contains(QPrinter::DuplexLongSide)) codes << 2;
    if (modes.contains(QPrinter::DuplexShortSide)) codes << 3;
    return codes;
}

QString driverOf(const QString& printer) {
    if (printer == kPdfPrinterName) return QStringLiteral("Pellix");
    const QString model = QPrinterInfo::printerInfo(printer).makeAndModel();
    return model.isEmpty() ? QStringLiteral("CUPS") : model;
}

QString portOf(const QString& printer) {
    if (printer == kPdfPrinterName) return pdfOutputDir();
    return QStringLiteral("cups:%1").arg(printer);
}

}  // namespace pellix::platform
