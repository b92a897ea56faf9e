/*
 * Reads and saves the print position record through the settings file helpers, and turns a stored
 * adjustment into what a label or a slider uses.
 */
#include "printer/PrintPositions.h"

#include "settings/SettingsFile.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace pellix::printer {

// The windows' bounds must equal the range the settings file declares, so the build stops when
// either changes alone.
static_assert(kAdjustmentMin == settings::kAdjustmentMin &&
              kAdjustmentMax == settings::kAdjustmentMax);

Result PrintPositions::read(const QString& folder, PrintPositions& out) {
    out = {};
    if (Result s = settings::readRecord(folder, settings::positionFile(), out.values); !s) return s;
    // value() gives an empty text for any size column the record is too short to reach.
    for (int i = 0; i < 3; ++i) out.sizes[i] = out.values.value(kFirstSizeIndex + i);
    return Result::success();
}

Result PrintPositions::save(const QString& folder, const QStringList& values) {
    return settings::writeRecord(folder, settings::positionFile(), values);
}

QString usableAdjustment(const QString& stored) {
    return settings::withinRange(settings::positionFile().column(QStringLiteral("SIZE1")), stored);
}

SliderPosition sliderPosition(const QString& stored) {
    bool ok = false;
    // Read as the label renderer reads the adjustments: a decimal point whatever the user's
    // regional settings, and "inf" or "nan" are no numbers.
    const double number = QLocale::c().toDouble(stored.trimmed(), &ok);
    if (!ok || !std::isfinite(number)) return {0, false};
    // 2.6 gives 3, not exact; 25 gives 20, not exact; -4 stays -4 and is exact.
    const double nearest =
        std::clamp(std::round(number), double(kAdjustmentMin), double(kAdjustmentMax));
    return {int(nearest), nearest == number};
}

}  // namespace pellix::printer
