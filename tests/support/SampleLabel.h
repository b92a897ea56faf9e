#pragma once
// The one label the printer tests print: a JAN with its titles, item name and price, at the
// given print position (millimetres from the page's corner).

#include "platform/Barcode.h"
#include "printing/Module1.h"

#include <QFont>

namespace pellix::test {

inline printing::LabelJob juiceLabel(const QString& originY) {
    printing::LabelJob job;
    job.title1 = QStringLiteral("ペリックス商店");
    job.title2 = QStringLiteral("税込価格");
    job.value = QStringLiteral("4901234567894");
    job.itemName = QStringLiteral("りんごジュース");
    job.price = QStringLiteral("150");
    job.originX = QStringLiteral("2");
    job.originY = originY;
    job.sizeAdjustment = QStringLiteral("0");
    job.baseFont = QFont(QStringLiteral("IPAexGothic"), 9);
    job.picture = platform::encodeBarcode("JAN-4901234567894", 5, 25, 1);
    return job;
}

}  // namespace pellix::test
