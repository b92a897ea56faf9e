/*
 * Connects to a PostgreSQL server (a URI or service entry) or to an ODBC data source, and walks
 * the rows of one read-only SELECT over it as a forward-only record source. open first checks the
 * query text with singleSelect, then Impl::connect opens a uniquely named QSqlDatabase connection,
 * and Impl::rewind starts a read-only transaction with a statement timeout. On PostgreSQL the
 * statement runs through the cursor pellix_rows, read kBatchRows rows at a time; otherwise it runs
 * directly and streams forward. Before each row, Impl::next asks libpq whether the server has gone
 * away. Impl::failure maps driver errors onto ErrorKind values and messages, and a failed open
 * closes the connection again.
 */
#include "datasource/ServerSource.h"

#include "datasource/CellText.h"
#include "datasource/QueryText.h"
#include "platform/MessageText.h"

#include <libpq-fe.h>
#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QVariant>
#include <algorithm>

namespace pellix::datasource {

namespace {

// Rows fetched from the server's cursor at a time.
constexpr int kBatchRows = 1000;

// QSqlDatabase registers connections globally by name, so each Impl takes the next number from
// this atomic counter and gets a name of its own.
QAtomicInt connectionCounter;

bool startsWithNoCase(const QString& text, QLatin1StringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

Result refused() {
    return Result::failure(ErrorKind::Refused,
                           QStringLiteral("SQL文で許されていない操作です。実行できるのは、テーブル"
                                          "を読む SELECT 文一つだけです。"));
}

Result notOpen() {
    return Result::failure(ErrorKind::QueryFailed,
                           QStringLiteral("データベースが開かれていません。"));
}

// The query as one statement without its closing semicolons, or a refusal: a second statement
// or anything but a select is refused before the server sees it.
Result singleSelect(const QString& queryText, QString& statement) {
    // A NUL anywhere is refused before tokenizing, with a message of its own rather than the
    // general refusal.
    if (queryText.contains(QChar(0)))
        return Result::failure(ErrorKind::Refused,
                               QStringLiteral("SQL文に使えない文字 (NUL) が含まれています。"));
    // Blanks and comments are skipped. An Other token holding ';' counts as a semicolon, and any
    // significant token after one is a second statement. "SELECT 1; -- x" passes as "SELECT 1";
    // "SELECT 1; SELECT 2" is refused.
    const QList<Token> tokens = tokenize(queryText);
    qsizetype end = 0;  // after the last token that is neither blank, comment nor semicolon
    bool semicolon = false;
    QString first;
    for (const Token& t : tokens) {
        if (t.kind == Token::Kind::Space || t.kind == Token::Kind::Comment) continue;
        const bool isSemicolon =
            t.kind == Token::Kind::Other && queryText.mid(t.start, t.length).contains(u';');
        if (isSemicolon) {
            semicolon = true;
            continue;
        }
        if (semicolon)
            return Result::failure(ErrorKind::Refused,
                                   QStringLiteral("SQL文が二つ以上あります。実行できるのは、"
                                                  "テーブルを読む SELECT 文一つだけです。"));
        // Only the first significant token decides the kind of statement. A token that is not a
        // word, as in "(SELECT 1)", becomes "?" and is refused below.
        if (first.isEmpty())
            first = t.kind == Token::Kind::Word ? t.name.toLower() : QStringLiteral("?");
        // end stops after the last significant token, which cuts off closing semicolons, blanks
        // and comments. The statement is later placed inside DECLARE ... FOR and inside the count
        // subquery, where a semicolon would break the SQL.
        end = t.start + t.length;
    }
    // The text held only blanks, comments or semicolons.
    if (first.isEmpty())
        return Result::failure(ErrorKind::Syntax,
                               QStringLiteral("SQL構文が正しくありません（SQL文がありません）。"));
    // WITH is allowed for common table expressions. A data-changing WITH that gets through is
    // still stopped by the read-only transaction or the read-only access mode (see failure's 25006
    // case).
    if (first != QLatin1String("select") && first != QLatin1String("with")) return refused();
    statement = queryText.left(end);
    // An ideographic space (U+3000) becomes an ordinary space, so that a full-width blank typed
    // between words reaches the server as whitespace.
    statement.replace(QChar(0x3000), QLatin1Char(' '));
    return Result::success();
}

// Quotes a value in libpq's conninfo syntax: backslashes and single quotes get a backslash, and
// the value is wrapped in single quotes. For example, O'Brien becomes 'O\'Brien'.
QString quoteValue(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

}  // namespace

SourceKind sourceKind(const QString& db) {
    const QString t = db.trimmed();
    if (startsWithNoCase(t, QLatin1StringView("postgresql://")) ||
        startsWithNoCase(t, QLatin1StringView("postgres://")) ||
        startsWithNoCase(t, QLatin1StringView("service=")))
        return SourceKind::PostgreSQL;
    if (startsWithNoCase(t, QLatin1StringView("odbc:"))) return SourceKind::Odbc;
    return SourceKind::Workbook;
}

QString sourceKindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::PostgreSQL:
            return QStringLiteral("PostgreSQL");
        case SourceKind::Odbc:
            return QStringLiteral("ODBC");
        case SourceKind::Workbook:
            break;
    }
    // Workbook, and any value outside the enum, fall through to this name.
    return QStringLiteral("Excel");
}

// Double-quotes each dot-separated part of a table name and doubles any quote inside a part.
// public.Items gives "public"."Items"; "my.table" stays one part, "my.table". An empty name gives
// "".
QString quotedTableName(const QString& table) {
    // Parts as written: a part in double quotes keeps its dots and doubled quotes.
    QStringList parts;
    QString part;
    bool quoted = false, wasQuoted = false;
    const QString t = table.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote character and does not close the
            // part.
            if (c == u'"' && i + 1 < t.size() && t[i + 1] == u'"') {
                part += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                part += c;
            }
        } else if (c == u'"' && part.isEmpty()) {
            quoted = wasQuoted = true;
        } else if (c == u'.') {
            // Unquoted parts lose their surrounding blanks; quoted parts keep them.
            parts << (wasQuoted ? part : part.trimmed());
            part.clear();
            wasQuoted = false;
        } else {
            part += c;
        }
    }
    parts << (wasQuoted ? part : part.trimmed());
    QStringList out;
    for (QString p : parts)
        out << QLatin1Char('"') + p.replace(u'"', QLatin1String("\"\"")) + QLatin1Char('"');
    return out.join(QLatin1Char('.'));
}

// PELLIX_DB_TIME_LIMIT_MS replaces the given limit only when it parses as a positive integer. 0, a
// negative value or text keeps the given value.
int serverTimeLimitMs(int given) {
    bool ok = false;
    const int env = qEnvironmentVariableIntValue("PELLIX_DB_TIME_LIMIT_MS", &ok);
    return ok && env > 0 ? env : given;
}

// The state of one connection and of its current walk. close() returns it to the unconnected
// state, so one Impl can connect again.
struct ServerSource::Impl {
    QString connection;     // the QSqlDatabase connection name
    QString server;         // the server as messages name it
    QString database;       // the database name, for messages
    bool postgres = false;  // PostgreSQL dialect: cursor, read-only transaction, timeout
    // Set only after the connection opened. failure() uses it to tell "cannot connect" apart from
    // later errors.
    bool open = false;
    // A BEGIN succeeded. close() and begin() roll the transaction back, which also drops the
    // cursor.
    bool inTransaction = false;
    QString statement;
    // Filled by the first rewind and kept by later ones.
    QStringList columns;
    std::unique_ptr<QSqlQuery> query;
    bool batchEnd = false;  // the last FETCH returned fewer rows than asked
    bool atEnd = true;
    qint64 position = 0;
    int timeLimitMs = 20000;
    // libpq's connection under Qt's PostgreSQL driver, to notice a server that went away while
    // rows of the last batch are still in hand.
    PGconn* pg = nullptr;
    // Set by notice(). Only connect() clears it, when it registers the receiver.
    bool farewell = false;  // the server said it ends the connection

    // libpq's notice receiver. self is the Impl registered in connect(). A FATAL or PANIC
    // severity, or an SQLSTATE in class 57P or 08, marks the connection as ending.
    static void notice(void* self, const PGresult* result) {
        const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if ((severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0)) ||
            (state && (qstrncmp(state, "57P", 3) == 0 || qstrncmp(state, "08", 2) == 0)))
            static_cast<Impl*>(self)->farewell = true;
    }

    // Closing here removes the named connection from Qt's registry when the Impl goes away, as
    // with listTables' local Impl.
    ~Impl() { close(); }

    // false: fetching the connection must not try to reopen it.
    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    void close() {
        // The query still refers to the database, so it is dropped before the connection closes.
        query.reset();
        if (!connection.isEmpty()) {
            {
                QSqlDatabase d = db();
                if (d.isOpen() && inTransaction) QSqlQuery(d).exec(QStringLiteral("ROLLBACK"));
                d.close();
            }
            QSqlDatabase::removeDatabase(connection);
        }
        connection.clear();
        pg = nullptr;
        open = inTransaction = false;
        columns.clear();
        atEnd = true;
        position = 0;
    }

    // The failure as a Japanese message, told apart by the server's SQLSTATE where it gives one
    // and by the driver's text otherwise; the server's own (English) texts are never shown.
    Result failure(const QSqlError& e) const {
        // Database and driver texts are joined for substring tests, and nativeErrorCode carries
        // the SQLSTATE. Order matters: a timeout or cancel is caught before the general cases. For
        // example, 42P01 with 'relation "items" does not exist' gives SheetNotFound naming items.
        const QString text = e.databaseText() + QLatin1Char('\n') + e.driverText();
        QString state = e.nativeErrorCode();
        auto has = [&](const char* s) {
            return text.contains(QLatin1String(s), Qt::CaseInsensitive);
        };
        auto quotedName = [&](const char* pattern) {
            const QRegularExpressionMatch m =
                QRegularExpression(QLatin1String(pattern)).match(text);
            return m.hasMatch() ? platform::shortened(m.captured(1)) : QString();
        };
        if (state == QLatin1String("57014") || has("statement timeout") ||
            has("canceling statement"))
            return Result::failure(
                ErrorKind::Interrupted,
                QStringLiteral("データベースサーバー「%1」での問い合わせに時間がかかりすぎるため"
                               "中止しました。")
                    .arg(server));
        // 25006 means a write inside the read-only transaction. It is reported as the same refusal
        // as a statement that is not a SELECT.
        if (state == QLatin1String("25006") || has("read-only transaction")) return refused();
        if (state == QLatin1String("28P01") || state == QLatin1String("28000") ||
            has("password authentication failed") || has("no password supplied") ||
            has("authentication failed") || has("fe_sendauth"))
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("データベースサーバー「%1」の認証に失敗しました。ユーザー名と、"
                               "パスワードファイル（~/.pgpass）・サービスファイル・ODBC データ"
                               "ソースの設定にあるパスワードを確かめてください。")
                    .arg(server));
        if (state == QLatin1String("3D000") || (has("does not exist") && has("database \""))) {
            // The name comes from the server's text when it matches; otherwise the dbname setting
            // from connect() is used.
            const QString name = quotedName("database \"([^\"]*)\" does not exist");
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("データベースサーバー「%1」にデータベース「%2」がありません。")
                    .arg(server, name.isEmpty() ? database : name));
        }
        if (state == QLatin1String("42P01") || has("relation \""))
            return Result::failure(
                ErrorKind::SheetNotFound,
                QStringLiteral("テーブル「%1」がデータベースサーバー「%2」にありません。")
                    .arg(quotedName("relation \"([^\"]*)\" does not exist"), server));
        if (state == QLatin1String("42703") || has("column \""))
            return Result::failure(ErrorKind::UnknownColumn,
                                   QStringLiteral("列「%1」がテーブルにありません。")
                                       .arg(quotedName("column \"([^\"]*)\" does not exist")));
        if (state == QLatin1String("42501") || has("permission denied"))
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("データベースサーバー「%1」で、テーブルを読む権限がありません。"
                               "サーバーの管理者に読み取り権限を頼んでください。")
                    .arg(server));
        if (state == QLatin1String("42601") || has("syntax error"))
            return Result::failure(ErrorKind::Syntax,
                                   QStringLiteral("SQL構文が正しくありません。"));
        // The text "timeout expired" is what a connect_timeout that ran out reports, so it is told
        // apart from a statement timeout.
        if (has("timeout expired"))
            return Result::failure(
                ErrorKind::Interrupted,
                QStringLiteral("データベースサーバー「%1」への接続が時間内に終わりませんでした。")
                    .arg(server));
        // A lost connection is reported as such only once connected. Before that it falls through
        // to the "cannot connect" message.
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
            has("server closed the connection") || has("no connection to the server") ||
            has("terminating connection") || (has("connection") && has("lost")) ||
            has("could not send data") || has("could not receive data")) {
            if (open) return lost();
        }
        if (!open)
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral(
                    "データベースサーバー「%1」に接続できません。サーバーが動いているか、"
                    "アドレスとネットワークを確かめてください。")
                    .arg(server));
        return Result::failure(
            ErrorKind::QueryFailed,
            QStringLiteral("データベースサーバー「%1」でSQL文を実行できません。SQL文とテーブルを"
                           "確かめてください。")
                .arg(server));
    }

    // Connects to the server the path names; nothing runs yet.
    Result connect(const QString& path) {
        // Closing first lets connect be called on an Impl that was connected before.
        close();
        const QString db = path.trimmed();
        QString driver;
        QString options;
        if (sourceKind(db) == SourceKind::PostgreSQL) {
            driver = QStringLiteral("QPSQL");
            // Qt's driver builds its connection string from separate fields and cannot take a
            // URI: libpq itself splits the URI or service entry into its settings.
            char* error = nullptr;
            // libpq parses both URI and key=value forms. On failure it returns null and an error
            // text that must be freed.
            PQconninfoOption* parsed = PQconninfoParse(db.toUtf8().constData(), &error);
            if (!parsed) {
                PQfreemem(error);
                return Result::failure(
                    ErrorKind::PathUnusable,
                    QStringLiteral("データベースの接続先「%1」の書き方が正しくありません。")
                        .arg(platform::shortened(db)));
            }
            QStringList parts;
            QString host, port, service;
            bool hasPassword = false, hasTimeout = false;
            // The parsed array lists every keyword libpq knows; only those with a non-empty value
            // are passed on.
            for (PQconninfoOption* o = parsed; o->keyword; ++o) {
                if (!o->val || !*o->val) continue;
                const QString key = QString::fromUtf8(o->keyword);
                const QString val = QString::fromUtf8(o->val);
                if (key == QLatin1String("password")) hasPassword = true;
                if (key == QLatin1String("host") || key == QLatin1String("hostaddr")) host = val;
                if (key == QLatin1String("port")) port = val;
                if (key == QLatin1String("dbname")) database = val;
                if (key == QLatin1String("service")) service = val;
                if (key == QLatin1String("connect_timeout")) hasTimeout = true;
                parts << key + QLatin1Char('=') + quoteValue(val);
            }
            PQconninfoFree(parsed);
            // Checked after parsing, so a password given in any form is rejected and never reaches
            // the options.
            if (hasPassword)
                return Result::failure(
                    ErrorKind::PathUnusable,
                    QStringLiteral("データベースの接続先にパスワードは書けません。パスワードは"
                                   "パスワードファイル（~/.pgpass）かサービスファイルに書いて"
                                   "ください。"));
            // The default connect timeout is the time limit in whole seconds, at least 2: 20000 ms
            // gives 20, and 1500 ms gives 1, raised to 2.
            if (!hasTimeout)
                parts << QStringLiteral("connect_timeout=%1").arg(std::max(2, timeLimitMs / 1000));
            // The label for messages is the service, else the host, else localhost, with ":port"
            // added when no service is named. host=db1 port=5433 gives db1:5433.
            server = !service.isEmpty() ? service
                     : host.isEmpty()   ? QStringLiteral("localhost")
                                        : host;
            if (service.isEmpty() && !port.isEmpty()) server += QLatin1Char(':') + port;
            // Qt's setConnectOptions splits its options at ';', so a ';' in any value would split
            // that value; it is refused instead.
            if (parts.join(QLatin1Char(' ')).contains(u';'))
                return Result::failure(ErrorKind::PathUnusable,
                                       QStringLiteral("データベースの接続先に「;」は書けません。"));
            options = parts.join(QLatin1Char(';'));
        } else {
            driver = QStringLiteral("QODBC");
            // The text after the five characters of "odbc:" is both the ODBC database name and the
            // label for messages.
            database = server = db.mid(5).trimmed();
            const int seconds = std::max(2, timeLimitMs / 1000);
            // Read-only access mode, and login and connection timeouts in seconds, computed as for
            // PostgreSQL.
            options = QStringLiteral(
                          "SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY;"
                          "SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                          .arg(seconds);
        }
        server = platform::shortened(server);
        if (!QSqlDatabase::isDriverAvailable(driver))
            return Result::failure(
                ErrorKind::QueryFailed,
                QStringLiteral("%1 に接続するための部品がインストールされていません（%2）。")
                    .arg(driver == QLatin1String("QPSQL") ? QStringLiteral("PostgreSQL")
                                                          : QStringLiteral("ODBC"),
                         driver == QLatin1String("QPSQL") ? QStringLiteral("libqt6sql6-psql")
                                                          : QStringLiteral("libqt6sql6-odbc")));
        connection =
            QStringLiteral("pellix-server-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
        QSqlDatabase d = QSqlDatabase::addDatabase(driver, connection);
        // QPSQL gets no database name here because dbname already travels in the options.
        if (driver == QLatin1String("QODBC")) d.setDatabaseName(database);
        d.setConnectOptions(options);
        if (!d.open()) return failure(d.lastError());
        open = true;
        // Decided by what the driver reports, so an ODBC connection whose driver reports
        // PostgreSQL also takes the cursor, transaction and timeout path.
        postgres = d.driver()->dbmsType() == QSqlDriver::PostgreSQL;
        const QVariant handle = d.driver()->handle();
        // The QPSQL handle is unpacked only when its type name is one of the two PGconn pointer
        // spellings; otherwise pg stays null and next() skips the liveness check.
        if (driver == QLatin1String("QPSQL") && handle.isValid() &&
            (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
             qstrcmp(handle.typeName(), "pg_conn*") == 0)) {
            pg = *static_cast<PGconn* const*>(handle.constData());
            farewell = false;
            PQsetNoticeReceiver(pg, &Impl::notice, this);
        }
        return Result::success();
    }

    // With into, the results stay in that query, as rewind and next need; otherwise a local query
    // runs and is discarded.
    Result exec(const QString& sql, QSqlQuery* into = nullptr) {
        QSqlQuery local(db());
        QSqlQuery& q = into ? *into : local;
        if (!q.exec(sql)) return failure(q.lastError());
        return Result::success();
    }

    // A fresh read-only transaction with the statement timeout.
    Result begin() {
        // Rolling back closes any cursor pellix_rows still open, so rewind can declare it again.
        // The query is dropped before the rollback.
        if (inTransaction) {
            query.reset();
            (void)exec(QStringLiteral("ROLLBACK"));
            inTransaction = false;
        }
        // Without PostgreSQL, there is no transaction and no statement timeout; only the ODBC
        // connection options apply.
        if (!postgres) return Result::success();
        if (Result s = exec(QStringLiteral("BEGIN TRANSACTION READ ONLY")); !s) return s;
        inTransaction = true;
        // SET LOCAL lasts only until this transaction ends. The value is in milliseconds, so 20000
        // gives statement_timeout = 20000.
        return exec(QStringLiteral("SET LOCAL statement_timeout = %1").arg(timeLimitMs));
    }

    Result lost() const {
        return Result::failure(
            ErrorKind::QueryFailed,
            QStringLiteral("データベースサーバー「%1」との接続が切れました。").arg(server));
    }

    // Order: check liveness, hand out a buffered row, report a query error, then fetch the next
    // batch. The error check keeps a failed query from looking like the end.
    Result next() {
        // Qt's driver would hand out the rows in hand after the server went away; libpq reads
        // what the server sent meanwhile (nothing, or its farewell) without waiting.
        if (pg) {
            bool alive = PQconsumeInput(pg) != 0;
            if (alive) (void)PQisBusy(pg);  // parses what came: a farewell arrives as a notice
            if (!alive || farewell || PQstatus(pg) == CONNECTION_BAD) return lost();
        }
        if (query->next()) {
            atEnd = false;
            return Result::success();
        }
        if (query->lastError().isValid()) return failure(query->lastError());
        if (!postgres || batchEnd) {
            atEnd = true;
            return Result::success();
        }
        if (Result s = exec(QStringLiteral("FETCH FORWARD %1 FROM pellix_rows").arg(kBatchRows),
                            query.get());
            !s)
            return s;
        // A short batch is the last one: asking for 1000 and getting 340 ends the walk. With
        // exactly 1000 rows, one more FETCH returns none. An unknown size (-1) never sets
        // batchEnd, so fetching goes on until a batch is empty.
        batchEnd = query->size() >= 0 && query->size() < kBatchRows;
        atEnd = !query->next();
        return Result::success();
    }

    // Each rewind starts a new transaction and cursor, so a walk sees the rows afresh and the
    // count starts at 0 again.
    Result rewind() {
        position = 0;
        atEnd = true;
        if (Result s = begin(); !s) return s;
        query = std::make_unique<QSqlQuery>(db());
        // A batch of the cursor comes whole, so that the connection is idle while its rows are
        // handed out and a server that goes away is noticed at the next row; without a cursor
        // (ODBC to other servers) the rows stream forward only.
        query->setForwardOnly(!postgres);
        // High precision keeps numeric values exact instead of rounding them through double.
        query->setNumericalPrecisionPolicy(QSql::HighPrecision);
        batchEnd = false;
        if (postgres) {
            if (Result s =
                    exec(QStringLiteral("DECLARE pellix_rows NO SCROLL CURSOR FOR ") + statement);
                !s)
                return s;
            if (Result s = exec(QStringLiteral("FETCH FORWARD %1 FROM pellix_rows").arg(kBatchRows),
                                query.get());
                !s)
                return s;
            batchEnd = query->size() >= 0 && query->size() < kBatchRows;
        } else if (Result s = exec(statement, query.get()); !s) {
            return s;
        }
        if (columns.isEmpty()) {
            const QSqlRecord r = query->record();
            for (int i = 0; i < r.count(); ++i) columns << r.fieldName(i);
        }
        // Leaves the source on the first row, or at the end when the result is empty.
        return next();
    }

    Field value(int column) const {
        // Without a current row, or with a column outside the names, there is no value.
        if (!query || atEnd || column < 0 || column >= columns.size()) return std::nullopt;
        const QVariant v = query->value(column);
        if (v.isNull()) return std::nullopt;
        QString text;
        switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                text = numberText(v.toDouble());
                break;
            case QMetaType::QDateTime:
                // Date-times read in ISO form with a space in place of the 'T'.
                text = v.toDateTime().toString(Qt::ISODate).replace(u'T', u' ');
                break;
            default:
                text = v.toString();
        }
        // Empty text counts as no value, as an empty cell does.
        if (text.isEmpty()) return std::nullopt;
        return text;
    }
};

ServerSource::ServerSource() : d(std::make_unique<Impl>()) {}
ServerSource::~ServerSource() = default;

Result ServerSource::open(const QString& db, const QString& queryText, int timeLimitMs) {
    // Closing first means a failed open never leaves an older connection open. The limit is stored
    // before connect, because connect derives connect_timeout from it.
    close();
    d->timeLimitMs = timeLimitMs;
    // The query is checked before any connection is made, so a refused statement never reaches the
    // server. Any failure along the way closes everything below.
    Result status = [&]() -> Result {
        if (Result s = singleSelect(queryText, d->statement); !s) return s;
        if (Result s = d->connect(db); !s) return s;
        return d->rewind();
    }();
    if (!status) close();
    return status;
}

bool ServerSource::isOpen() const {
    // Both a connection and a query are needed: a connection whose first rewind failed is not
    // open.
    return d->open && d->query;
}

void ServerSource::close() {
    d->close();
}

QStringList ServerSource::columnNames() const {
    return d->columns;
}

Result ServerSource::count(qint64& rows) {
    rows = 0;
    if (!isOpen()) return notOpen();
    // The count runs in a transaction of its own. The rewind that follows rolls that transaction
    // back and starts the walk's own.
    if (Result s = d->begin(); !s) return s;
    {
        QSqlQuery q(d->db());
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT count(*) FROM (\n%1\n) AS pellix_count").arg(d->statement)))
            return d->failure(q.lastError());
        if (!q.next()) return d->failure(q.lastError());
        rows = q.value(0).toLongLong();
    }
    if (Result s = d->rewind(); !s) return s;
    // NoRows is reported only after the rewind, so the source stays open and stands at the end.
    if (rows == 0)
        return Result::failure(ErrorKind::NoRows, QStringLiteral("該当するデータがありません。"));
    return Result::success();
}

Result ServerSource::rewind() {
    if (!d->open) return notOpen();
    return d->rewind();
}

bool ServerSource::atEnd() const {
    return d->atEnd;
}

Result ServerSource::moveNext() {
    // At the end, or when closed, moving on does nothing and succeeds. A failed step leaves the
    // source at the end.
    if (!isOpen() || d->atEnd) return Result::success();
    if (Result s = d->next(); !s) {
        d->atEnd = true;
        return s;
    }
    // Also counted for the step that reaches the end: with 3 rows, position is 3 once atEnd.
    ++d->position;
    return Result::success();
}

qint64 ServerSource::position() const {
    return d->position;
}

Field ServerSource::value(int column) const {
    return d->value(column);
}

Result ServerSource::listTables(const QString& db, QStringList& tables, int timeLimitMs) {
    tables.clear();
    // A local Impl used only for this listing; its destructor closes and removes the connection on
    // every return.
    Impl impl;
    impl.timeLimitMs = serverTimeLimitMs(timeLimitMs);
    if (Result s = impl.connect(db); !s) return s;
    if (impl.postgres) {
        if (Result s = impl.begin(); !s) return s;
        QSqlQuery q(impl.db());
        q.setForwardOnly(true);
        // Tables in public come first, because false sorts before true, and they are listed by
        // bare name. Other schemas are listed as schema.name.
        if (!q.exec(QStringLiteral("SELECT table_schema, table_name FROM information_schema.tables "
                                   "WHERE table_schema NOT IN ('pg_catalog', 'information_schema') "
                                   "ORDER BY table_schema <> 'public', table_schema, table_name")))
            return impl.failure(q.lastError());
        while (q.next()) {
            const QString schema = q.value(0).toString();
            const QString name = q.value(1).toString();
            tables << (schema == QLatin1String("public") ? name : schema + QLatin1Char('.') + name);
        }
        return Result::success();
    }
    QSqlDatabase d = impl.db();
    // For ODBC, the list is the driver's tables followed by its views, unsorted.
    tables = d.tables(QSql::Tables) + d.tables(QSql::Views);
    return Result::success();
}

}  // namespace pellix::datasource
