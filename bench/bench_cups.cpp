// Prints the first N records of a workbook as labels through the label renderer to a printer
// (a CUPS queue or "Pellix PDF") by name, one document per label as a print run does, with the
// program's event loop serviced where a run services it. Reports the wall time per label (for a
// CUPS queue each label's job has been accepted when its label ends) and the longest time the
// thread that prints went without servicing its event loop, measured by a 10 ms timer on it.
#include "datasource/RecordSource.h"
#include "platform/Barcode.h"
#include "platform/Fonts.h"
#include "platform/PrinterSystem.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/Module1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace pellix;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_cups WORKBOOK N PRINTER\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int n = std::max(1, std::atoi(argv[2]));
    const QString printer = QString::fromLocal8Bit(argv[3]);

    // The records first, so that the time is the printing's alone.
    datasource::RecordSource source;
    if (Result r =
            source.open(path, QStringLiteral("select バーコード,品名,名称,価格 from [sheet1$]"));
        !r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.message));
        return 1;
    }
    std::vector<printing::LabelJob> jobs;
    for (; !source.atEnd() && int(jobs.size()) < n; (void)source.moveNext()) {
        const datasource::Record rec = source.record();
        printing::LabelJob job;
        job.title1 = QStringLiteral("価格ラベル");
        job.title2 = QStringLiteral("税込価格");
        job.value = rec.barcode().value_or(QString());
        job.itemName = rec.itemName().value_or(QString());
        job.name = rec.name().value_or(QString());
        job.price = rec.price().value_or(QStringLiteral("0"));
        job.originX = QStringLiteral("10");
        job.originY = QStringLiteral("20");
        job.sizeAdjustment = QStringLiteral("0");
        job.baseFont = platform::namedFont(platform::kPGothic, 9);
        job.picture = platform::encodeBarcode("JAN-" + job.value.toLatin1(), 5, 25, 1);
        jobs.push_back(std::move(job));
    }

    platform::QtPrinterSystem printers;
    const qsizetype index = printers.installedPrinters().indexOf(printer);
    if (index < 0 || !printers.bind(int(index))) {
        std::fprintf(stderr, "no printer %s\n", qPrintable(printer));
        return 1;
    }
    printing::RunControl run;
    run.service = [] { QCoreApplication::processEvents(); };
    printers.setWaitService(run.service);

    // The longest gap between two ticks of a 10 ms timer: how long the thread was blocked.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    QElapsedTimer t;
    t.start();
    sinceTick.start();
    ticker.start(10);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].jobTitle = QStringLiteral("Pellix %1 %2").arg(i + 1).arg(jobs[i].value);
        if (const printing::LabelOutcome r = printing::Module1::print_label(jobs[i], run, printers);
            !r) {
            std::fprintf(stderr, "%s\n", qPrintable(r.failure.message));
            return 1;
        }
    }
    if (Result r = printers.flush(); !r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.message));
        return 1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // labels, total milliseconds, milliseconds per label, longest blocked milliseconds
    std::printf("%d %.1f %.2f %.1f\n", int(jobs.size()), ms, ms / double(jobs.size()),
                double(std::max(longestGapNs, sinceTick.nsecsElapsed())) / 1e6);
    return 0;
}
