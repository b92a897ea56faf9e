// Times opening a workbook of any format read and counting the rows of a query over it, and
// reports the process's peak memory. One workbook per process, so that each peak is its own.
// With --cache it times the opening of the workbook and its sheet through the workbook cache
// instead: the first opening, then the opening again of the unchanged file.
#include "datasource/RecordSource.h"
#include "datasource/Workbook.h"
#include "datasource/WorkbookCache.h"

#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_formats WORKBOOK [REPETITIONS]\n"
                     "       bench_formats --cache WORKBOOK [REPETITIONS]\n");
        return 2;
    }
    if (std::string_view(argv[1]) == "--cache") {
        if (argc < 3) return 2;
        const QString path = QString::fromLocal8Bit(argv[2]);
        const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 101;
        pellix::datasource::WorkbookCache cache;
        const auto openOnce = [&]() -> double {
            QElapsedTimer t;
            t.start();
            std::shared_ptr<pellix::datasource::Workbook> book;
            std::shared_ptr<const pellix::datasource::Sheet> sheet;
            if (!cache.open(path, book) || !book->readSheet(0, sheet)) return -1;
            return double(t.nsecsElapsed()) / 1e6;
        };
        const double first = openOnce();
        if (first < 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<double> again;
        for (int i = 0; i < reps; ++i) again.push_back(openOnce());
        std::sort(again.begin(), again.end());
        // first opening, median opening again, both in milliseconds
        std::printf("%.3f %.4f\n", first, again[again.size() / 2]);
        return 0;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::vector<double> ms;
    qint64 rows = 0;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        pellix::datasource::RecordSource source;
        // A text file answers to any sheet name.
        if (!source.open(path, QStringLiteral("select バーコード,品名,名称,価格 from [sheet1$]")) ||
            !source.count(rows)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // rows, best and median milliseconds, peak memory in KiB
    std::printf("%lld %.1f %.1f %ld\n", static_cast<long long>(rows), ms.front(), ms[ms.size() / 2],
                usage.ru_maxrss);
    return 0;
}
