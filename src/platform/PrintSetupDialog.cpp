/*
 * Packs a driver, device and port name as UTF-8 into one zero-padded area of fixed size. Each
 * name's offset counts from the start of the header. nameAt reads a name back from its offset.
 */
#include "platform/PrintSetupDialog.h"

#include <algorithm>

namespace pellix::platform {

DEVNAMES DEVNAMES::make(const QString& driver, const QString& device, const QString& port) {
    DEVNAMES names;
    QByteArray area;
    std::uint16_t offsets[3] = {0, 0, 0};
    const QString parts[3] = {driver, device, port};
    for (int i = 0; i < 3; ++i) {
        // The offset is clamped to the area's end, so names after an overflow still point at its
        // edge and never beyond it.
        offsets[i] = std::uint16_t(kHeaderSize + std::min<qsizetype>(area.size(), kAreaSize));
        area += parts[i].toUtf8();
        area += '\0';
    }
    if (area.size() > kAreaSize) {
        qsizetype cut = kAreaSize;
        // Never leave half a character at the cut.
        while (cut > 0 && (uchar(area[cut]) & 0xC0) == 0x80) --cut;
        area.truncate(cut);
    }
    // The area is padded with zeros to exactly kAreaSize, whatever the lengths of the names.
    area.append(QByteArray(kAreaSize - area.size(), '\0'));
    names.area = area;
    names.wDriverOffset = offsets[0];
    names.wDeviceOffset = offsets[1];
    names.wOutputOffset = offsets[2];
    names.wDefault = 0;
    return names;
}

QString DEVNAMES::nameAt(std::uint16_t offset) const {
    const qsizetype start = qsizetype(offset) - kHeaderSize;
    // An offset inside the header or past the area gives an empty name.
    if (start < 0 || start >= area.size()) return {};
    qsizetype end = area.indexOf('\0', start);
    // A name with no terminator runs to the end of the area.
    if (end < 0) end = area.size();
    return QString::fromUtf8(area.mid(start, end - start));
}

}  // namespace pellix::platform
