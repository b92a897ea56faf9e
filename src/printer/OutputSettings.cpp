/*
 * Reads and writes the four-value output settings record through the settings file helpers, and
 * reads the connection type out of the printer field.
 */
#include "printer/OutputSettings.h"

#include "settings/SettingsFile.h"

#include <QRegularExpression>

namespace pellix::printer {

Connection OutputSettings::connection() const {
    // Leading blanks, an optional sign, then a number such as "1", "2." or ".5": " 1 " gives
    // ChosenPerRun, while "-0", "0.0" or "abc" gives Standalone.
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)))"));
    const auto m = number.match(printer);
    return m.hasMatch() && m.captured(1).toDouble() != 0.0 ? Connection::ChosenPerRun
                                                           : Connection::Standalone;
}

Result readOutputSettings(const QString& folder, OutputSettings& values) {
    QStringList read;
    if (Result s = settings::readRecord(folder, settings::outputFile(), read); !s) return s;
    values = {read[0], read[1], read[2], read[3]};
    return Result::success();
}

Result writeOutputSettings(const QString& folder, const OutputSettings& values) {
    return settings::writeRecord(folder, settings::outputFile(),
                                 {values.title1, values.title2, values.yoshi, values.printer});
}

}  // namespace pellix::printer
