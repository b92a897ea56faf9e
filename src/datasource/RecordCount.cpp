/*
 * Opens a record source on the settings' database and query, reading workbooks through the
 * optional cache, and counts the query's rows.
 */
#include "datasource/RecordCount.h"

#include "datasource/RecordSource.h"

namespace pellix::datasource {

Result countRecords(const DatabaseSettings& settings, qint64& rows, WorkbookCache* workbooks) {
    rows = 0;
    RecordSource source;
    RecordSource::Options options;
    options.workbooks = workbooks;
    if (Result s = source.open(settings.db, settings.queryText(), options); !s) return s;
    return source.count(rows);
}

}  // namespace pellix::datasource
