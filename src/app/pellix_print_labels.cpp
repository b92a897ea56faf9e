// pellix-print-labels: the printing commands of pellix-print (all, range, printers), which
// pellix-print hands over to this program so that reading a workbook loads no graphics library.
// It reads the same settings folder and calls the same code as the windows.

#include "CommandLine.h"
#include "app/PrintCommand.h"
#include "app/StopSignals.h"
#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"
#include "platform/Barcode.h"
#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrintSetupDialog.h"
#include "platform/QtPlatform.h"
#include "platform/Services.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterList.h"
#include "printing/Module1.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace pellix;

using cli::err;
using cli::escaped;
using cli::messageBox;
using cli::out;

// Message boxes of a run without windows: standard error.
class StderrMessages final : public platform::MessageBoxes {
  public:
    void show(QWidget*, const QString& prompt, const QString& title, Icon) override {
        messageBox(prompt, title);
    }
    // Nobody answers a question without windows: the answer is no.
    bool ask(QWidget*, const QString& prompt, const QString& title) override {
        messageBox(prompt, title);
        return false;
    }
};

// No dialog opens without windows.
class NoPrintSetup final : public platform::PrintSetupDialog {
  public:
    bool run(platform::PRINTDLG&) override { return false; }
};
class NoFileDialogs final : public platform::FileDialogs {
  public:
    std::optional<QString> openFile(QWidget*, const QString&, const QStringList&) override {
        return std::nullopt;
    }
};

// The exit status of a run: 0 for a normal end, 3 for the allowance used up, 5 for a run stopped
// by a signal, 1 otherwise.
int exitStatus(const printing::RunOutcome& outcome) {
    switch (outcome.end) {
        case printing::RunEnd::Exhausted:
            return 0;
        case printing::RunEnd::AllowanceUsed:
            return 3;
        case printing::RunEnd::Cancelled:
            return 5;
        default:
            return 1;
    }
}

// Takes "--printer NAME" out of the arguments and binds that printer; false (reported) when
// the option lacks its name or no installed printer has it.
bool bindPrinterOption(QStringList& args, platform::PrinterSystem& printers) {
    const qsizetype at = args.indexOf(QStringLiteral("--printer"));
    if (at < 0) return true;
    if (at + 1 >= args.size()) {
        err(QStringLiteral("pellix-print: --printer にプリンター名がありません。\n"));
        return false;
    }
    const QString name = args[at + 1];
    args.remove(at, 2);
    const QStringList installed = printers.installedPrinters();
    for (qsizetype i = 0; i < installed.size(); ++i) {
        if (installed[i] != name) continue;
        if (printers.bind(int(i))) return true;
        err(QStringLiteral("pellix-print: プリンター「%1」を使えません。\n").arg(name));
        return false;
    }
    err(QStringLiteral(
            "pellix-print: プリンター「%1」はありません。インストールされているプリンター: "
            "%2\n")
            .arg(name, installed.join(QStringLiteral(", "))));
    return false;
}

// The settings folder of this call, chosen once by the environment. The printers keep the set-up
// window's choice there: the one chosen last is the application printer, and each printer binds
// with its kept settings.
const QString& settingsFolder() {
    static const QString folder = settings::folderFromEnvironment();
    return folder;
}

// Takes "--paper WxH" (millimetres) out of the arguments and gives the application printer that
// user-defined paper size (code 256), which a run prints on when the paper setting names 256:
// label stock the driver has no size of its own for. False (reported) when the option lacks its
// size, the size is not two positive numbers, or the printer takes no size of its own.
bool paperOption(QStringList& args, platform::QtPrinterSystem& printers) {
    const qsizetype at = args.indexOf(QStringLiteral("--paper"));
    if (at < 0) return true;
    if (at + 1 >= args.size()) {
        err(QStringLiteral("pellix-print: --paper に用紙の大きさ (幅x高さ、mm) がありません。\n"));
        return false;
    }
    const QString text = args[at + 1].normalized(QString::NormalizationForm_KC);
    args.remove(at, 2);
    const QStringList sides = text.split(QRegularExpression(QStringLiteral("[xX×*]")));
    bool okW = false;
    bool okH = false;
    const double w = sides.value(0).trimmed().toDouble(&okW);
    const double h = sides.value(1).trimmed().toDouble(&okH);
    if (sides.size() != 2 || !okW || !okH || !(w > 0) || !(h > 0)) {
        err(QStringLiteral("pellix-print: --paper の「%1」は用紙の大きさではありません。"
                           "幅x高さをミリメートルで指定してください (例: 50x30)。\n")
                .arg(text));
        return false;
    }
    constexpr double kTwipsPerMm = 1440.0 / 25.4;
    if (!printers.setWidth(w * kTwipsPerMm) || !printers.setHeight(h * kTwipsPerMm)) {
        err(QStringLiteral(
                "pellix-print: プリンター「%1」には %2 x %3 mm の用紙を設定できません。\n")
                .arg(printers.deviceName().value_or(QString()))
                .arg(w)
                .arg(h));
        return false;
    }
    // The size stays the printer's own for this call: every run starts from it.
    printers.keepForThisProcess();
    return true;
}

// A print run from the command line: the same run as the job forms, with the same settings.
struct PrintCommand {
    platform::QtPrinterSystem printers{settingsFolder()};
    StderrMessages messages;
    platform::UnameOsVersion osVersion;
    platform::QtUrlOpener urls;
    NoPrintSetup printSetup;
    NoFileDialogs fileDialogs;
    platform::Services services{.messages = messages,
                                .osVersion = osVersion,
                                .urls = urls,
                                .printers = printers,
                                .printSetup = printSetup,
                                .fileDialogs = fileDialogs,
                                .defaultsDir = {},
                                .settingsFolder = settingsFolder()};
    printing::RunControl control;
    printing::QPainterSurface surface{printers};
    cli::PrintSettings settings;
    // Each printed label on standard output as its row number and barcode value; what the
    // windows show in message boxes on standard error.
    cli::RunReport report{
        [](qint64 row, const printing::LabelJob& data) {
            out(QStringLiteral("%1\t%2\n").arg(row).arg(escaped(data.value)));
            std::fflush(stdout);
        },
        [](const QString& prompt, const QString& title) { messageBox(prompt, title); }};

    // SIGTERM, SIGINT and SIGHUP act as the cancel button: the label in hand is discarded at its
    // service point (or finished when past it), the run ends with its message, and no file of it
    // is left half written.
    cli::StopSignals stopSignals{[this](int) { control.cancel(); }};

    PrintCommand() {
        control.service = [] { QCoreApplication::processEvents(); };
        printers.setWaitService([] { QCoreApplication::processEvents(); });
    }

    // Binds the printer of the options and reads the settings; 0, or the exit status of the
    // failure it reported.
    int prepare(QStringList& args) {
        platform::installFontSubstitutions();
        if (!bindPrinterOption(args, printers) || !paperOption(args, printers)) return 1;
        cli::WorkbookOptions options;
        if (int usage = cli::takeWorkbookOptions(args, options)) return usage;
        Result r = cli::readDatabaseSettings(services.settingsFolder, options, settings.database);
        if (r) r = cli::readLabelSettings(services.settingsFolder, settings);
        if (!r) {
            messageBox(printing::startFailurePrompt(r.message), printing::kFailureTitle);
            return 1;
        }
        return 0;
    }
};

int runAll(const QStringList& arguments) {
    PrintCommand command;
    QStringList args = arguments;
    if (int failed = command.prepare(args)) return failed;
    if (!args.isEmpty()) return cli::usageError(QStringLiteral("余分な引数があります。"));
    return exitStatus(cli::printAll(command.services, command.control, command.surface,
                                    command.settings, command.report));
}

int runRange(const QStringList& arguments) {
    PrintCommand command;
    QStringList args = arguments;
    if (int failed = command.prepare(args)) return failed;
    if (args.size() != 2) return cli::usageError(QStringLiteral("最初と最後の行番号が必要です。"));
    datasource::RecordSource source;
    const datasource::DatabaseSettings& database = command.settings.database;
    if (Result r = source.open(database.db, database.queryText()); !r) {
        messageBox(r.kind == ErrorKind::PathUnusable ? printing::kPartialPathPrompt : r.message,
                   printing::kPartialLoadTitle);
        err(r.message + QLatin1Char('\n'));
        return 1;
    }
    return exitStatus(cli::printRange(command.services, command.control, command.surface,
                                      command.settings, command.report, source, args[0], args[1]));
}

// The problems of the rows a run would print, one a line; exit status 4 when one of them gives
// a wrong label or would stop the run, 0 otherwise.
int runCheck(const QStringList& arguments) {
    PrintCommand command;
    QStringList args = arguments;
    if (int failed = command.prepare(args)) return failed;
    std::optional<qint64> first;
    std::optional<qint64> last;
    if (args.size() == 2) {
        first = printing::rowBound(args[0]);
        last = printing::rowBound(args[1]);
        if (!first || !last)
            return cli::usageError(QStringLiteral("行番号は整数で指定してください。"));
    } else if (!args.isEmpty()) {
        return cli::usageError(
            QStringLiteral("最初と最後の行番号を指定するか、何も指定しません。"));
    }
    datasource::RecordSource source;
    const datasource::DatabaseSettings& database = command.settings.database;
    if (Result r = source.open(database.db, database.queryText()); !r) {
        messageBox(r.kind == ErrorKind::PathUnusable ? printing::kPartialPathPrompt : r.message,
                   printing::kPartialLoadTitle);
        err(r.message + QLatin1Char('\n'));
        return 1;
    }
    // The rows are checked on the paper the run prints on, as the job forms check them.
    printing::applyRunPaper(command.printers, settingsFolder());
    QList<printing::RowProblem> problems;
    if (Result r =
            printing::checkRows(source, command.settings.titles, command.settings.positions,
                                printing::labelBaseFont(), command.surface, first, last, problems);
        !r) {
        err(r.message + QLatin1Char('\n'));
        return 1;
    }
    for (const printing::RowProblem& p : problems)
        out(printing::problemLine(p) + QLatin1Char('\n'));
    return printing::hasFaults(problems) ? 4 : 0;
}

// Each printer's line with its resolution, the width the labels' barcode prints at there and its
// module: whole dots, millimetres and magnification; last, what its documents are sent as.
int runPrinters(const QStringList&) {
    platform::QtPrinterSystem printers{settingsFolder()};
    // The barcode of a label, as the runs make it.
    const std::optional<platform::BarcodePicture> barcode =
        printing::recordLabel(QStringLiteral("123456789012"), {}, {}, {}).picture;
    const QStringList lines =
        printer::describePrinters(printers).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const int dpi = printers.printerDotsPerInch(i);
        const double mm =
            barcode ? barcode->printedWidthMm(printing::Module1::kBarcodeWidth, dpi) : 0.0;
        // One module in the printer's whole dots, in millimetres, and against GS1's nominal
        // module (magnification 1.0 = 0.33 mm).
        const int moduleDots =
            barcode ? barcode->moduleDots(printing::Module1::kBarcodeWidth / 25.4 * dpi) : 0;
        const double moduleMm = moduleDots * 25.4 / dpi;
        out(QStringLiteral("%1\t%2 dpi\t%3 mm\t%4 ドット\t%5 mm\t倍率 %6\t%7\n")
                .arg(lines[i])
                .arg(dpi)
                .arg(mm, 0, 'f', 2)
                .arg(moduleDots)
                .arg(moduleMm, 0, 'f', 3)
                .arg(moduleMm / platform::kNominalModuleMm, 0, 'f', 2)
                .arg(printers.documentsText(i)));
    }
    return 0;
}

struct Command {
    const char* name;
    int (*run)(const QStringList& args);
};

const Command kCommands[] = {
    {"all", runAll}, {"range", runRange}, {"check", runCheck}, {"printers", runPrinters}};

}  // namespace

int main(int argc, char** argv) {
    // Printing labels paints text, which needs a GUI application, never a display.
    const int at = cli::commandIndex(argc, argv);
    const bool paints =
        at < argc && (std::strcmp(argv[at], "all") == 0 || std::strcmp(argv[at], "range") == 0 ||
                      std::strcmp(argv[at], "check") == 0);
    if (paints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    cli::dropRuntimeDirNotice();
    std::unique_ptr<QCoreApplication> app = paints ? std::make_unique<QApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString name = at < argc ? args.takeAt(at - 1) : QString();
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) return c.run(args);
    err(QStringLiteral("pellix-print: 不明なコマンド「%1」です (unknown command)。pellix-print "
                       "--help を参照してください。\n")
            .arg(name));
    return 2;
}
