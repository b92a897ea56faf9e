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
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    // The program's own options. Qt's (such as -platform NAME) and any others are left as they
    // are: Qt reads its own, and the others change nothing.
    QCommandLineParser options;
    options.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringLiteral("help"));
    // Hidden, for the start-up benchmark: end as soon as the main menu screen has been painted on
    // the screen.
    const QCommandLineOption quitWhenPainted(QStringLiteral("quit-when-painted"));
    // Hidden, for scripts/screenshots: picture every window into a folder, then end.
    const QCommandLineOption screenshots(QStringLiteral("screenshots"), QString(),
                                         QStringLiteral("folder"));
    options.addOptions({version, help, quitWhenPainted, screenshots});
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    options.parse(arguments);
    // Answered before any window system is reached, so that they work without a display; the
    // first of them given.
    for (const QString& name : options.optionNames()) {
        if (version.names().contains(name)) {
            std::fputs("pellix (Pellix) " PELLIX_VERSION "\n", stdout);
            return 0;
        }
        if (help.names().contains(name)) {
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

    if (options.isSet(quitWhenPainted)) {
        for (QWidget* w : main.findChildren<QWidget*>(QStringLiteral("Form1")))
            w->installEventFilter(new pellix::app::QuitWhenPainted(&app));
    }
    if (const QString folder = options.value(screenshots); !folder.isEmpty()) {
        QTextStream report(stdout);
        return pellix::app::saveScreenshots(main, windows, folder, report);
    }
    return app.exec();
}
