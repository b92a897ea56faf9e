#pragma once

// A table or view on a database server as a record source: a PostgreSQL server reached by a
// libpq connection URI (postgresql://… or postgres://…) or a service of libpq's service file
// (service=NAME), or an ODBC data source (odbc:DSN). RecordSource hands its work here when the
// database path names a server, so the job forms, runs and count window keep one path.
//
// Passwords never pass through here: they come from libpq's password file (~/.pgpass), its
// service file or the ODBC data source's own settings; a URI that carries one is refused.
//
// The query runs as exactly one statement in a read-only transaction, with the time limit as
// the server's statement timeout and the connect timeout; its rows come through a server-side
// cursor in batches (PostgreSQL, also over ODBC) or forward-only fetching, so memory does not
// grow with the table. The count is the server's count(*) over the same query.

#include "datasource/RecordSource.h"
#include "platform/Result.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace pellix::datasource {

enum class SourceKind { Workbook, PostgreSQL, Odbc };

// What the database path DB names.
SourceKind sourceKind(const QString& db);
// The source's name as the main menu shows it after "DB by ".
QString sourceKindName(SourceKind kind);
// A table or view name as the server takes it: each dot-separated part double-quoted.
QString quotedTableName(const QString& table);
// The time limit in milliseconds: the given one, unless PELLIX_DB_TIME_LIMIT_MS names another.
int serverTimeLimitMs(int given);

class ServerSource {
  public:
    ServerSource();
    ~ServerSource();
    ServerSource(const ServerSource&) = delete;
    ServerSource& operator=(const ServerSource&) = delete;

    Result open(const QString& db, const QString& queryText, int timeLimitMs);
    bool isOpen() const;
    void close();
    QStringList columnNames() const;
    Result count(qint64& rows);
    Result rewind();
    bool atEnd() const;
    Result moveNext();
    qint64 position() const;
    Field value(int column) const;

    // The tables and views the connection can read ("schema.name", public ones without schema).
    static Result listTables(const QString& db, QStringList& tables, int timeLimitMs = 20000);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace pellix::datasource
