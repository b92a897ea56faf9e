/*
 * Translates the device-mode record's integer codes to and from Qt's page size, paper source,
 * duplex and orientation values through stateless mappings; a code with no counterpart falls back
 * to an invalid page, Auto source, simplex or portrait.
 */
#include "platform/qt/DeviceCodes.h"

#include "platform/PrinterSystem.h"

namespace pellix::platform {

QPageSize pageForCode(int code, const QSizeF& userDefinedMm) {
    if (code == kUserDefinedPaper) {
        // A user-defined size with a zero or negative side yields an invalid page instead.
        if (userDefinedMm.width() <= 0 || userDefinedMm.height() <= 0) return {};
        return QPageSize(userDefinedMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
    const QPageSize::PageSizeId id = QPageSize::id(code);
    // Qt answers Custom for a code it does not know, so such codes give an invalid page.
    if (id == QPageSize::Custom) return {};
    return QPageSize(id);
}

bool isPaperSource(int code) {
    // Code 7 counts as a source here but qtPaperSource maps it to Auto.
    return (code >= 1 && code <= 11) || code == 14 || code == 15;
}

QPrinter::PaperSource qtPaperSource(int code) {
    switch (code) {
        case 1:
            return QPrinter::OnlyOne;
        case 2:
            return QPrinter::Lower;
        case 3:
            return QPrinter::Middle;
        case 4:
            return QPrinter::Manual;
        case 5:
            return QPrinter::Envelope;
        case 6:
            return QPrinter::EnvelopeManual;
        case 8:
            return QPrinter::Tractor;
        case 9:
            return QPrinter::SmallFormat;
        case 10:
            return QPrinter::LargeFormat;
        case 11:
            return QPrinter::LargeCapacity;
        case 14:
            return QPrinter::Cassette;
        case 15:
            return QPrinter::FormSource;
        default:
            return QPrinter::Auto;
    }
}

int duplexCode(QPrinter::DuplexMode mode) {
    switch (mode) {
        case QPrinter::DuplexLongSide:
            return 2;
        case QPrinter::DuplexShortSide:
            return 3;
        default:
            // Every other mode, DuplexNone and DuplexAuto among them, becomes 1.
            return 1;
    }
}

QPrinter::DuplexMode qtDuplex(int code) {
    switch (code) {
        case 2:
            return QPrinter::DuplexLongSide;
        case 3:
            return QPrinter::DuplexShortSide;
        default:
            return QPrinter::DuplexNone;
    }
}

QPageLayout::Orientation qtOrientation(int code) {
    // Any code but 2, such as 0 or 1, means portrait.
    return code == 2 ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace pellix::platform
