/*
 * Builds the query text from the three database settings and moves them to and from the settings
 * file as one record of DB, TABLE and KENSAKU. read clears out first, so a failed read leaves
 * every value empty.
 */
#include "datasource/DatabaseSettings.h"

#include "datasource/ServerSource.h"
#include "settings/SettingsFile.h"

namespace pellix::datasource {

QString DatabaseSettings::queryText() const {
    if (sourceKind(db) != SourceKind::Workbook) return kensaku + quotedTableName(table);
    // A workbook sheet is addressed as "[name$]": KENSAKU "select * from " with TABLE "Sheet1"
    // gives "select * from [Sheet1$]".
    return kensaku + QLatin1Char('[') + table + QLatin1String("$]");
}

Result DatabaseSettings::read(const QString& folder, DatabaseSettings& out) {
    out = {};
    QStringList values;
    if (Result s = settings::readRecord(folder, settings::databaseFile(), values); !s) return s;
    out.db = values.value(0);
    out.table = values.value(1);
    out.kensaku = values.value(2);
    return Result::success();
}

Result DatabaseSettings::save(const QString& folder, const DatabaseSettings& entered) {
    return settings::writeRecord(folder, settings::databaseFile(),
                                 {entered.db, entered.table, entered.kensaku + QLatin1Char(' ')});
}

}  // namespace pellix::datasource
