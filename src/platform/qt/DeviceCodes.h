#pragma once

// The device-mode record's codes in Qt's terms: paper sizes, paper sources, duplex and
// orientation.

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSizeF>

namespace pellix::platform {

inline constexpr double kTwipsPerMm = 1440.0 / 25.4;
// The highest paper code a printer's list offers.
inline constexpr int kHighestPaperCode = 1024;

// The page a paper code stands for; an invalid page for a code Qt does not know. Code 256
// needs the user-defined size in millimetres.
QPageSize pageForCode(int code, const QSizeF& userDefinedMm = {});

// Paper sources the device-mode record names (DMBIN_*).
bool isPaperSource(int code);
QPrinter::PaperSource qtPaperSource(int code);
int duplexCode(QPrinter::DuplexMode mode);
QPrinter::DuplexMode qtDuplex(int code);
QPageLayout::Orientation qtOrientation(int code);

}  // namespace pellix::platform
