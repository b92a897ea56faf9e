// The label preview and the check of the rows, on the program's own windows and printers:
//  - the redraw of the print position dialog's preview after a slider move, at the panel's size
//    (each move of the horizontal slider, across its range, timed from the move to the drawn
//    panel);
//  - the check of every row of the worksheet the database settings name, beside opening it and
//    counting its rows, in this same process and without the workbook cache.
// Usage: bench_preview [MOVES]   (settings from XDG_CONFIG_HOME)
// Prints: redraw <best ms> <median ms> <panel width> <panel height>
//         count <ms> <rows>
//         read <ms> <rows> <characters>   (opening it and reading every row's four cells)
//         check <ms> <rows with a problem>
#include "app/AppServices.h"
#include "app/Windows.h"
#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"
#include "printer/OutputSettings.h"
#include "printer/windows/Form13.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "shell/windowing/WindowRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace pellix;
    const int moves = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    app::AppServices real;
    shell::WindowRegistry windows(real.services(), real.printerChoice(), real.run());
    app::registerWindows(windows);

    auto* dialog = windows.show<printer::Form13>();
    if (!dialog) return 1;
    QCoreApplication::processEvents();
    if (!dialog->PicturePreview->page().outcome.printed()) {
        std::fprintf(stderr, "the preview shows no label\n");
        return 1;
    }
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < moves; ++i) {
        const int value = (i % 41) - 20 == dialog->Slider1->value() ? 0 : (i % 41) - 20;
        clock.start();
        dialog->Slider1->setValue(value);
        dialog->PicturePreview->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("redraw %.2f %.2f %d %d\n", times.front(), times[times.size() / 2],
                dialog->PicturePreview->width(), dialog->PicturePreview->height());

    datasource::DatabaseSettings db;
    if (!datasource::DatabaseSettings::read(real.services().settingsFolder, db)) return 1;
    clock.start();
    qint64 rows = 0;
    {
        datasource::RecordSource source;
        if (!source.open(db.db, db.queryText()) || !source.count(rows)) return 1;
    }
    std::printf("count %lld %lld\n", static_cast<long long>(clock.elapsed()),
                static_cast<long long>(rows));

    clock.start();
    qint64 read = 0;
    qint64 characters = 0;  // what was read, so that the reading is not left out
    {
        datasource::RecordSource source;
        if (!source.open(db.db, db.queryText())) return 1;
        for (; !source.atEnd(); ++read) {
            const datasource::Record r = source.record();
            for (const auto& cell : {r.barcode(), r.itemName(), r.name(), r.price()})
                characters += cell.value_or(QString()).size();
            if (!source.moveNext()) return 1;
        }
    }
    std::printf("read %lld %lld %lld\n", static_cast<long long>(clock.elapsed()),
                static_cast<long long>(read), static_cast<long long>(characters));

    printer::OutputSettings output;
    if (!printer::readOutputSettings(real.services().settingsFolder, output)) return 1;
    printing::QPainterSurface measure(real.services().printers);
    QList<printing::RowProblem> problems;
    clock.start();
    {
        datasource::RecordSource source;
        if (!source.open(db.db, db.queryText())) return 1;
        if (!printing::checkRows(source, {output.title1, output.title2}, {"0", "0", "0"},
                                 printing::labelBaseFont(), measure, std::nullopt, std::nullopt,
                                 problems))
            return 1;
    }
    std::printf("check %lld %lld\n", static_cast<long long>(clock.elapsed()),
                static_cast<long long>(printing::faultyRows(problems)));
    return 0;
}
