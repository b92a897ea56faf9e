#include "PellixVersion.h"
#include "app/AppServices.h"
#include "app/ProgramLook.h"
#include "app/Screenshots.h"
#include "app/StartupProbe.h"
#include "app/StopSignals.h"
#include "app/Windows.h"
#include "printing/windows/JobForm.h"
#include "shell/windowing/WindowRegistry.h"
#include "shell/windows/frmMain.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Answered before any window system is reached, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("pellix (Pellix) " PELLIX_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(
                "使い方: pellix [--version] [--help]\n"
                "JAN バーコードラベルをワークシートの各行から印刷するプログラムの画面を開きます。\n"
                "画面なしで使うには pellix-print --help を参照してください。\n\n"
                "Usage: pellix [--version] [--help]\n"
                "Opens the windows of Pellix, which prints JAN barcode labels from the rows of\n"
                "a worksheet. For work without windows, see pellix-print --help.\n",
                stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    pellix::app::applyProgramLook();
    pellix::app::AppServices services;
    pellix::shell::WindowRegistry windows(services.services(), services.printerChoice(),
                                          services.run());
    pellix::app::registerWindows(windows);

    pellix::shell::frmMain main(windows.context());
    main.MDIForm_Load();
    main.show();

    // SIGTERM acts as the cancel button: a run in progress stops within its label and shows its
    // end message; the program ends once no run is in progress.
    bool ending = false;
    const pellix::cli::StopSignals stop(
        [&](int) {
            services.run().cancel();
            ending = true;
        },
        {SIGTERM});
    QTimer ender;
    QObject::connect(&ender, &QTimer::timeout, &app, [&] {
        if (ending && !pellix::printing::runInProgress(windows)) app.quit();
    });
    ender.start(100);

    const QStringList args = app.arguments();
    // Hidden option for the start-up benchmark: end as soon as the main menu screen has been
    // painted on the screen.
    if (args.contains(QStringLiteral("--quit-when-painted"))) {
        for (QWidget* w : main.findChildren<QWidget*>(QStringLiteral("Form1")))
            w->installEventFilter(new pellix::app::QuitWhenPainted(&app));
    }
    // Hidden option for scripts/screenshots: picture every window into a folder, then end.
    if (const qsizetype at = args.indexOf(QStringLiteral("--screenshots"));
        at > 0 && at + 1 < args.size()) {
        QTextStream report(stdout);
        return pellix::app::saveScreenshots(main, windows, args[at + 1], report);
    }
    return app.exec();
}
