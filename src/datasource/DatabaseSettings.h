#pragma once

#include "platform/Result.h"

#include <QString>

namespace pellix::datasource {

// The database settings: workbook path, sheet name and head of the query.
struct DatabaseSettings {
    QString db;       // DB: full path of the workbook, or a database server's connection
    QString table;    // TABLE: the sheet, without brackets and "$"
    QString kensaku;  // KENSAKU: the select clause up to and including "from" (and its blank)

    // KENSAKU + "[" + TABLE + "$]", nothing trimmed or added; for a database server in DB,
    // KENSAKU + TABLE quoted as the server's table or view name.
    QString queryText() const;

    // Reads the database settings file of the settings folder `folder`. Fails with a message
    // naming the file when it is missing, unreadable, has a header other than DB, TABLE, KENSAKU
    // or no complete value record.
    static Result read(const QString& folder, DatabaseSettings& out);
    // Rewrites the file whole with the values as the user entered them: KENSAKU gains the one
    // blank that separates "from" from the sheet in the query text. Nothing is trimmed or
    // checked; a line break within a value is stored as a blank, so the file keeps its two
    // records.
    static Result save(const QString& folder, const DatabaseSettings& entered);
};

}  // namespace pellix::datasource
