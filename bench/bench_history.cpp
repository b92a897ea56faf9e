// The print history at scale: `fill DB LABELS` writes that many labels (runs of 300) into a new
// history; `open DB` opens it and reads what the history window shows when it opens (the newest
// runs with their counts and the newest run's labels), printing the seconds it took.
#include "printing/History.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using namespace pellix;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) return 2;
    const QString path = args[1];
    if (args[0] == u"fill") {
        const qint64 labels = args.value(2).toLongLong();
        {
            printing::History history;
            if (!history.open(path)) return 1;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return 1;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* run = nullptr;
        sqlite3_stmt* label = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO runs(started, ended, workbook, sheet, query, printer, "
            "paper, first_row, last_row, end_state, pid) VALUES('2026-01-01T00:00:00Z',"
            "'2026-01-01T00:01:00Z','/data/items.xls','sheet1','select * from "
            "[sheet1$]','Pellix PDF','9',1,300,'done',0)",
            -1, &run, nullptr);
        sqlite3_prepare_v2(
            db,
            "INSERT INTO labels(run, seq, row, barcode, item, name, price, copy, "
            "job, state, reason) VALUES(?,?,?,?,'品名','名称','1280',1,?,'printed','')",
            -1, &label, nullptr);
        qint64 runId = 0;
        for (qint64 i = 0; i < labels; ++i) {
            const qint64 row = i % 300 + 1;
            if (row == 1) {
                sqlite3_step(run);
                sqlite3_reset(run);
                runId = sqlite3_last_insert_rowid(db);
            }
            const QByteArray barcode = QByteArray::number(4900000000000LL + (i % 65535));
            const QByteArray job = "Pellix " + QByteArray::number(row) + ' ' + barcode;
            sqlite3_bind_int64(label, 1, runId);
            sqlite3_bind_int64(label, 2, row);
            sqlite3_bind_int64(label, 3, row);
            sqlite3_bind_text(label, 4, barcode.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(label, 5, job.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(label);
            sqlite3_reset(label);
        }
        sqlite3_finalize(run);
        sqlite3_finalize(label);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    if (args[0] == u"open") {
        QElapsedTimer t;
        t.start();
        printing::History history;
        if (!history.open(path)) return 1;
        const double opened = t.nsecsElapsed() / 1e9;
        const QList<printing::HistoryRun> runs = history.runs(1000);
        const double listed = t.nsecsElapsed() / 1e9;
        const QList<printing::HistoryLabel> labels =
            runs.isEmpty() ? QList<printing::HistoryLabel>{} : history.labels(runs[0].id);
        // Seconds in all, runs, labels; then the seconds to open and to list the runs.
        std::printf("%.3f %lld %lld %.3f %.3f\n", t.nsecsElapsed() / 1e9, qint64(runs.size()),
                    qint64(labels.size()), opened, listed - opened);
        return 0;
    }
    return 2;
}
