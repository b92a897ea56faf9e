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
#include "platform/qt/DriverOptions.h"
#include "platform/qt/KeptPrinterChoice.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterList.h"
#include "printing/History.h"
#include "printing/LabelContent.h"
#include "printing/Module1.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "printing/RowCheck.h"
#include "printing/SheetLayout.h"
#include "printing/SheetPlacement.h"
#include "settings/PrinterCalibration.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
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
    bool run(platform::PrinterChoice&, QWidget*) override { return false; }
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

// Binds the installed printer of that name; false (reported) when none has it.
bool bindPrinter(const QString& name, platform::PrinterSystem& printers) {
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

// Binds the printer of "--printer NAME"; false (reported) when the option lacks its name or no
// installed printer has it.
bool bindPrinterOption(const cli::Arguments& args, platform::PrinterSystem& printers) {
    if (args.lacksValue(QStringLiteral("printer"))) {
        err(QStringLiteral("pellix-print: --printer にプリンター名がありません。\n"));
        return false;
    }
    const std::optional<QString> name = args.value(QStringLiteral("printer"));
    return !name || bindPrinter(*name, printers);
}

// The settings folder of this call, chosen once by the environment. The printers keep the set-up
// window's choice there: the one chosen last is the application printer, and each printer binds
// with its kept settings.
const QString& settingsFolder() {
    static const QString folder = settings::folderFromEnvironment();
    return folder;
}

// Gives, for "--paper WxH" (millimetres), the application printer that
// user-defined paper size (code 256), which a run prints on when the paper setting names 256:
// label stock the driver has no size of its own for. False (reported) when the option lacks its
// size, the size is not two positive numbers, or the printer takes no size of its own.
bool paperOption(const cli::Arguments& args, platform::QtPrinterSystem& printers) {
    const std::optional<QString> paper = args.value(QStringLiteral("paper"));
    if (!paper) return true;
    if (args.lacksValue(QStringLiteral("paper"))) {
        err(QStringLiteral("pellix-print: --paper に用紙の大きさ (幅x高さ、mm) がありません。\n"));
        return false;
    }
    const QString text = paper->normalized(QString::NormalizationForm_KC);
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

// The label content options of all, range and check: copies per row from a quantity column and
// taxed prices for one call, over what "ラベル内容の設定" keeps. They write nothing.

Result usage(const QString& text) {
    return Result::failure(ErrorKind::SettingsRead, text);
}

// Reads the content options of the arguments into content (over what the settings folder
// keeps); a usage error (its message) for a missing or unknown value.
Result takeContentOptions(const cli::Arguments& args, printing::LabelContent& content) {
    using printing::LabelContent;
    if (args.isSet(QStringLiteral("copies-blank-one"))) content.blankIsOne = true;
    struct Valued {
        const char* name;
        const char* values;  // the values named in the message
    };
    for (const Valued o :
         {Valued{"copies-column", "列名"}, Valued{"tax", "as-is|pre|incl"},
          Valued{"tax-rate", "10|8|列名"}, Valued{"tax-rounding", "down|nearest|up"},
          Valued{"tax-form", "incl|pre|tax"}}) {
        const QString option = QLatin1String(o.name);
        const std::optional<QString> given = args.value(option);
        if (!given) continue;
        const QString name = QStringLiteral("--") + option;
        if (args.lacksValue(option))
            return usage(QStringLiteral("%1 に値がありません。").arg(name));
        const QString value = *given;
        const QString bad = QStringLiteral("%1 の値「%2」は使えません (%3)。")
                                .arg(name, value, QString::fromUtf8(o.values));
        if (option == QLatin1String("copies-column")) {
            content.copiesColumn = value.trimmed();
        } else if (option == QLatin1String("tax-rate")) {
            content.rateColumn.clear();
            if (value.trimmed() == QLatin1String("10") || value.trimmed() == QLatin1String("8"))
                content.rate = value.trimmed().toInt();
            else if (!value.trimmed().isEmpty())
                content.rateColumn = value.trimmed();
            else
                return usage(bad);
        } else {
            // One of the values the message names, by its place among them.
            const int k = int(QString::fromUtf8(o.values)
                                  .split(QLatin1Char('|'))
                                  .indexOf(value.trimmed().toLower()));
            if (k < 0) return usage(bad);
            if (option == QLatin1String("tax"))
                content.price = LabelContent::Price(k);
            else if (option == QLatin1String("tax-rounding"))
                content.rounding = LabelContent::Rounding(k);
            else
                content.form = LabelContent::Form(k);
        }
    }
    return Result::success();
}

// Reads "--sheet-layout NAME" and "--start N": the label sheet of the run (none: the sheet chosen
// in the windows, if any) and the position its first label takes (none: where the last run
// ended). False (reported) for a name that gives no sheet, a position that is not on the sheet,
// or a position without a sheet.
bool sheetOptions(const cli::Arguments& args, const QString& folder,
                  std::optional<printing::SheetChoice>& choice) {
    const std::optional<QString> nameGiven = args.value(QStringLiteral("sheet-layout"));
    const std::optional<QString> startGiven = args.value(QStringLiteral("start"));
    for (const char* option : {"sheet-layout", "start"})
        if (args.lacksValue(QLatin1String(option))) {
            err(QStringLiteral("pellix-print: --%1 に値がありません。\n")
                    .arg(QLatin1String(option)));
            return false;
        }
    const int named = nameGiven ? 1 : 0;
    const int started = startGiven ? 1 : 0;
    const QString name = nameGiven.value_or(QString());
    const QString start = startGiven.value_or(QString());
    printing::SheetSettings stored;
    if (Result r = printing::readSheetSettings(folder, stored); !r) {
        err(QStringLiteral("pellix-print: %1\n").arg(r.message));
        return false;
    }
    choice.reset();
    std::optional<printing::SheetLayout> sheet;
    if (named == 0) {
        sheet = stored.sheet();
    } else if (name.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        sheet = printing::findSheet(name, stored.userGrid);
        if (!sheet) {
            QStringList names;
            for (const printing::SheetLayout& s : printing::shippedSheets()) names << s.name;
            err(QStringLiteral("pellix-print: ラベル用紙「%1」はありません。使える用紙: %2、"
                               "user、none\n")
                    .arg(name, names.join(QStringLiteral("、"))));
            return false;
        }
    }
    if (!sheet) {
        if (started == 0) return true;
        err(QStringLiteral(
            "pellix-print: --start はラベル用紙 (--sheet-layout) と一緒に指定します。"
            "\n"));
        return false;
    }
    // The stored position belongs to the stored sheet.
    int position = sheet->name == stored.sheet().value_or(printing::SheetLayout()).name
                       ? std::min(stored.next, sheet->labels())
                       : 1;
    if (started == 1) {
        const std::optional<qint64> n = printing::rowBound(start);
        if (!n || *n < 1 || *n > sheet->labels()) {
            err(QStringLiteral("pellix-print: --start の「%1」は用紙「%2」の位置 (1 から %3) では"
                               "ありません。\n")
                    .arg(start, sheet->name)
                    .arg(sheet->labels()));
            return false;
        }
        position = int(*n);
    }
    choice = printing::SheetChoice{*sheet, position, position};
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
    // The label sheet of the run, if any.
    std::optional<printing::SheetChoice> sheet;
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
    int prepare(const cli::Arguments& args) {
        platform::installFontSubstitutions();
        if (!bindPrinterOption(args, printers) || !paperOption(args, printers)) return 1;
        if (!sheetOptions(args, services.settingsFolder, sheet)) return 2;
        if (sheet) report.sheet = &*sheet;
        cli::WorkbookOptions options;
        if (int usage = cli::takeWorkbookOptions(args, options)) return usage;
        Result r = cli::readDatabaseSettings(services.settingsFolder, options, settings.database);
        if (r) r = cli::readLabelSettings(services.settingsFolder, settings);
        if (r) r = printing::readLabelContent(services.settingsFolder, settings.content);
        if (!r) {
            messageBox(printing::startFailurePrompt(r.message), printing::kFailureTitle);
            return 1;
        }
        if (Result o = takeContentOptions(args, settings.content); !o)
            return cli::usageError(o.message);
        return 0;
    }

    // The print history this call's run is recorded in, when it is switched on: the run's
    // workbook, sheet and query as given. A history that cannot be opened is told and the run
    // prints without it.
    std::unique_ptr<printing::History> history;
    std::unique_ptr<printing::HistoryRecorder> recorder;
    void recordRun(const QString& workbook, const QString& sheet, const QString& query) {
        if (!printing::historyOn(services.settingsFolder)) return;
        if (!history && !openHistory(true)) return;
        printing::HistoryRun run;
        run.workbook = workbook;
        run.sheet = sheet;
        run.query = query;
        recorder = std::make_unique<printing::HistoryRecorder>(*history, run);
        report.recorder = recorder.get();
    }
    // Opens the history; one that does not exist yet is made only when `create`. False (told
    // when it failed) when there is none.
    bool openHistory(bool create) {
        const QString path = printing::historyPathFromEnvironment();
        if (!create && !QFileInfo::exists(path)) return false;
        history = std::make_unique<printing::History>();
        if (Result r = history->open(path); !r) {
            messageBox(r.message, kHistoryTitle);
            history.reset();
            return false;
        }
        if (!history->setAside().isEmpty()) messageBox(history->setAside(), kHistoryTitle);
        return true;
    }
    static inline const QString kHistoryTitle = QStringLiteral("印刷履歴");

    // After a run on a label sheet: where the next run goes on (the settings folder is not
    // written; --start takes it).
    void tellNextPosition() const {
        if (sheet) err(printing::nextPositionText(sheet->next) + QLatin1Char('\n'));
    }
};

int runAll(const cli::Arguments& options, const QStringList& args) {
    PrintCommand command;
    if (int failed = command.prepare(options)) return failed;
    if (!args.isEmpty()) return cli::usageError(QStringLiteral("余分な引数があります。"));
    const datasource::DatabaseSettings& database = command.settings.database;
    command.recordRun(database.db, database.table, database.queryText());
    const int status = exitStatus(cli::printAll(command.services, command.control, command.surface,
                                                command.settings, command.report));
    command.tellNextPosition();
    return status;
}

int runRange(const cli::Arguments& options, const QStringList& args) {
    PrintCommand command;
    if (int failed = command.prepare(options)) return failed;
    if (args.size() != 2) return cli::usageError(QStringLiteral("最初と最後の行番号が必要です。"));
    datasource::RecordSource source;
    const datasource::DatabaseSettings& database = command.settings.database;
    if (Result r = source.open(database.db, database.queryText()); !r) {
        messageBox(r.kind == ErrorKind::PathUnusable ? printing::kPartialPathPrompt : r.message,
                   printing::kPartialLoadTitle);
        err(r.message + QLatin1Char('\n'));
        return 1;
    }
    command.recordRun(database.db, database.table, database.queryText());
    const int status =
        exitStatus(cli::printRange(command.services, command.control, command.surface,
                                   command.settings, command.report, source, args[0], args[1]));
    command.tellNextPosition();
    return status;
}

// The problems of the rows a run would print, one a line; exit status 4 when one of them gives
// a wrong label or would stop the run, 0 otherwise.
int runCheck(const cli::Arguments& options, const QStringList& args) {
    PrintCommand command;
    if (int failed = command.prepare(options)) return failed;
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
    // On a label sheet each label is checked on its cell.
    std::unique_ptr<printing::SheetPlacement> cells;
    std::unique_ptr<printing::QPainterSurface> onCells;
    if (command.sheet) {
        cells =
            std::make_unique<printing::SheetPlacement>(command.printers, command.sheet->sheet, 1);
        onCells = std::make_unique<printing::QPainterSurface>(*cells, *cells);
        onCells->setOnLabelSheet(true);
    }
    printing::PrinterSurface& measure = onCells ? *onCells : command.surface;
    QList<printing::RowProblem> problems;
    if (Result r = printing::checkRows(source, command.settings.content, command.settings.titles,
                                       command.settings.positions, printing::labelBaseFont(),
                                       measure, first, last, problems);
        !r) {
        err(r.message + QLatin1Char('\n'));
        return 1;
    }
    for (const printing::RowProblem& p : problems)
        out(printing::problemLine(p) + QLatin1Char('\n'));
    return printing::hasFaults(problems) ? 4 : 0;
}

// The options beyond paper that a queue offers, one indented line each: its name, the value
// chosen for the program's jobs (the driver's default when none is) and the values it takes.
QString driverOptionLines(const QString& queue) {
    const QStringList kept = platform::KeptPrinterChoice(settingsFolder()).optionsOf(queue);
    QString text;
    for (const platform::DriverOption& o : platform::driverOptionsOf(queue)) {
        QString chosen;
        for (const QString& k : kept)
            if (k.section(u'=', 0, 0) == o.name) chosen = k.section(u'=', 1);
        QStringList values;
        for (const platform::DriverChoice& c : o.choices) values << c.value;
        text += chosen.isEmpty() ? QStringLiteral("    %1 (%2): 既定 %3\t選べる値: %4\n")
                                       .arg(o.label, o.name, o.defaultValue, values.join(u','))
                                 : QStringLiteral("    %1 (%2): %3\t選べる値: %4\n")
                                       .arg(o.label, o.name, chosen, values.join(u','));
    }
    return text;
}

// Each printer's line with its resolution, the width the labels' barcode prints at there and its
// module: whole dots, millimetres and magnification; last, what its documents are sent as.
int runPrinters(const cli::Arguments&, const QStringList&) {
    platform::QtPrinterSystem printers{settingsFolder()};
    // The barcode of a label, as the runs make it.
    const std::optional<platform::BarcodePicture> barcode =
        printing::recordLabel(datasource::Record::ofRow({QStringLiteral("123456789012")})).picture;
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
        out(driverOptionLines(printers.installedPrinters().value(i)));
    }
    return 0;
}

// Shows the application printer's calibration (--printer NAME: that printer's), after setting
// the values given (--across, --down in millimetres, --scale-across, --scale-down in per cent);
// 2 for a value beyond its range or step, 1 when it cannot be kept.
int runCalibration(const cli::Arguments& options, const QStringList& args) {
    const QString folder = settingsFolder();
    platform::QtPrinterSystem printers{folder};
    if (!bindPrinterOption(options, printers)) return 2;
    const QString printer = printers.deviceName().value_or(QString());
    settings::PrinterCalibration c = settings::calibrationOf(folder, printer);
    struct Setting {
        const char* option;
        int settings::PrinterCalibration::*field;
        int limit;
        const char* unit;
    };
    static constexpr Setting settingsGiven[] = {
        {"across", &settings::PrinterCalibration::across, settings::kCalibrationOffsetLimit, "mm"},
        {"down", &settings::PrinterCalibration::down, settings::kCalibrationOffsetLimit, "mm"},
        {"scale-across", &settings::PrinterCalibration::scaleAcross,
         settings::kCalibrationScaleLimit, "%"},
        {"scale-down", &settings::PrinterCalibration::scaleDown, settings::kCalibrationScaleLimit,
         "%"},
    };
    bool change = false;
    for (const Setting& s : settingsGiven) {
        const std::optional<QString> value = options.value(QLatin1String(s.option));
        if (!value) continue;
        const std::optional<int> tenths = settings::tenthsOf(*value, s.limit);
        if (!tenths) {
            err(QStringLiteral("pellix-print: --%1 の値「%2」は使えません。-%3 ～ +%3 %4 の範囲で、"
                               "0.1 単位の数を指定してください。\n")
                    .arg(QLatin1String(s.option), *value)
                    .arg(s.limit / 10.0, 0, 'f', 1)
                    .arg(QLatin1String(s.unit)));
            return 2;
        }
        c.*s.field = *tenths;
        change = true;
    }
    if (!args.isEmpty()) {
        err(QStringLiteral("pellix-print: calibration に使えない引数「%1」があります。\n")
                .arg(args.first()));
        return 2;
    }
    if (change) {
        if (Result r = settings::keepCalibration(folder, printer, c); !r) {
            err(QStringLiteral("pellix-print: %1\n").arg(r.message));
            return 1;
        }
    }
    out(QStringLiteral("%1\t横 %2 mm\t縦 %3 mm\t横倍率 %4 %\t縦倍率 %5 %\n")
            .arg(printer, settings::tenthsText(c.across), settings::tenthsText(c.down),
                 settings::tenthsText(c.scaleAcross), settings::tenthsText(c.scaleDown)));
    return 0;
}

// A value of the print history on one tab-separated line.
QString field(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

// A run number of the arguments; nullopt (told) for anything else.
std::optional<qint64> runNumber(const QString& text) {
    const std::optional<qint64> n = printing::rowBound(text);
    if (!n || *n <= 0) return std::nullopt;
    return n;
}

// `history`: every run, newest first (run, start, end, how it ended, printer, paper, workbook,
// sheet, labels printed, not printed, labels); `history RUN`: the run's labels (label, row,
// barcode, item name, name, price, copy, state, reason, job). Nothing when there is no history.
int runHistory(const cli::Arguments&, const QStringList& args) {
    PrintCommand command;
    if (args.size() > 1) return cli::usageError(QStringLiteral("実行番号は 1 つだけ指定します。"));
    if (!command.openHistory(false)) return 0;
    printing::History& history = *command.history;
    if (args.isEmpty()) {
        for (const printing::HistoryRun& r : history.runs())
            out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\n")
                    .arg(r.id)
                    .arg(r.started, r.ended, r.end, field(r.printer), field(r.paper),
                         field(r.workbook), field(r.sheet))
                    .arg(r.printed)
                    .arg(r.notPrinted)
                    .arg(r.labels));
        return 0;
    }
    const std::optional<qint64> id = runNumber(args[0]);
    if (!id) return cli::usageError(QStringLiteral("実行番号は正の整数で指定してください。"));
    if (!history.run(*id)) {
        err(QStringLiteral("pellix-print: 印刷履歴に実行 %1 はありません。\n").arg(*id));
        return 1;
    }
    for (const printing::HistoryLabel& l : history.labels(*id))
        out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\n")
                .arg(l.sequence)
                .arg(l.row)
                .arg(field(l.values.barcode), field(l.values.itemName), field(l.values.name),
                     field(l.values.price))
                .arg(l.copy)
                .arg(printing::stateKey(l.state), field(l.reason), field(l.job),
                     field(l.values.shownPrice())));
    return 0;
}

// Tells the rows left out for their problems of the label content, one a line.
void tellSkipped(const QList<printing::RowProblem>& problems) {
    if (problems.isEmpty()) return;
    err(QStringLiteral("pellix-print: ラベル内容の問題のため印刷しない行があります。\n"));
    for (const printing::RowProblem& p : problems)
        err(printing::problemLine(p) + QLatin1Char('\n'));
}

// Prints the labels of the history: recorded as a run of their own when the history is on. Told
// first how many.
int printStored(PrintCommand& command, const printing::HistoryRun& from,
                const QList<printing::StoredLabel>& labels, const QString& what) {
    if (labels.isEmpty()) {
        err(QStringLiteral("pellix-print: %1するラベルはありません。\n").arg(what));
        return 0;
    }
    err(QStringLiteral("pellix-print: %1枚のラベルを%2します (実行 %3、プリンター %4)。\n")
            .arg(labels.size())
            .arg(what)
            .arg(from.id)
            .arg(command.printers.deviceName().value_or(QString())));
    command.recordRun(from.workbook, from.sheet, from.query);
    return exitStatus(cli::printLabels(command.services, command.control, command.surface,
                                       command.settings, command.report, labels));
}

// Binds the printer the run printed on, unless --printer named one; false (told) when it is gone.
bool bindRunPrinter(const cli::Arguments& options, PrintCommand& command,
                    const printing::HistoryRun& run) {
    if (options.isSet(QStringLiteral("printer")) || run.printer.isEmpty()) return true;
    return bindPrinter(run.printer, command.printers);
}

// `resume [RUN]`: the labels of the run (the last one by default) that did not print, from the
// first one: failed, cancelled or unknown ones from their stored values, rows never reached from
// the run's workbook.
int runResume(const cli::Arguments& options, const QStringList& arguments) {
    PrintCommand command;
    QStringList args = arguments;
    if (!command.openHistory(false)) {
        err(QStringLiteral("pellix-print: 印刷履歴がありません。\n"));
        return 1;
    }
    std::optional<qint64> id;
    for (qsizetype i = 0; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1Char('-'))) {
            id = runNumber(args[i]);
            if (!id)
                return cli::usageError(QStringLiteral("実行番号は正の整数で指定してください。"));
            args.removeAt(i);
            break;
        }
    if (!id) id = command.history->lastRun();
    const std::optional<printing::HistoryRun> run = command.history->run(*id);
    if (!run) {
        err(QStringLiteral("pellix-print: 印刷履歴に実行 %1 はありません。\n").arg(*id));
        return 1;
    }
    if (!bindRunPrinter(options, command, *run)) return 1;
    if (int failed = command.prepare(options)) return failed;
    if (!args.isEmpty()) return cli::usageError(QStringLiteral("余分な引数があります。"));
    QList<printing::StoredLabel> labels;
    QList<printing::RowProblem> skipped;
    if (Result r = printing::labelsToResume(*command.history, *id, command.settings.content, labels,
                                            skipped);
        !r) {
        messageBox(r.message, printing::kPartialLoadTitle);
        return 1;
    }
    tellSkipped(skipped);
    return printStored(command, *run, labels, QStringLiteral("続きから印刷"));
}

// `reprint RUN LABEL…`: the labels of the run by their numbers, from their stored values.
int runReprint(const cli::Arguments& options, const QStringList& arguments) {
    PrintCommand command;
    QStringList args = options.positional();
    // The options it does not take follow its arguments.
    const bool superfluous = arguments.size() > args.size();
    if (args.size() < 2 || args[0].startsWith(QLatin1Char('-')))
        return cli::usageError(QStringLiteral("実行番号とラベル番号が必要です。"));
    const std::optional<qint64> id = runNumber(args.takeFirst());
    if (!id) return cli::usageError(QStringLiteral("実行番号は正の整数で指定してください。"));
    if (!command.openHistory(false) || !command.history->run(*id)) {
        err(QStringLiteral("pellix-print: 印刷履歴に実行 %1 はありません。\n").arg(*id));
        return 1;
    }
    const printing::HistoryRun run = *command.history->run(*id);
    const QList<printing::HistoryLabel> all = command.history->labels(*id);
    QList<printing::StoredLabel> labels;
    for (const QString& a : args) {
        const std::optional<qint64> n = runNumber(a);
        if (!n || *n > all.size())
            return cli::usageError(
                QStringLiteral("ラベル番号「%1」は実行 %2 にありません。").arg(a).arg(*id));
        const printing::HistoryLabel& l = all[*n - 1];
        labels << printing::StoredLabel{l.row, l.values.label()};
    }
    if (int failed = command.prepare(options)) return failed;
    if (superfluous) return cli::usageError(QStringLiteral("余分な引数があります。"));
    return printStored(command, run, labels, QStringLiteral("再印刷"));
}

// `changed [--new]`: the rows of the worksheet whose values differ from the last label printed of
// their barcode value (with --new also rows never printed), listed first on standard error with
// the old and the new values (row, barcode, 変更 or 新規, then old and new item name, name and
// price), then printed; --list lists them on standard output and prints nothing.
int runChanged(const cli::Arguments& options, const QStringList& args) {
    PrintCommand command;
    const bool withNew = options.isSet(QStringLiteral("new"));
    const bool listOnly = options.isSet(QStringLiteral("list"));
    if (int failed = command.prepare(options)) return failed;
    if (!args.isEmpty()) return cli::usageError(QStringLiteral("余分な引数があります。"));
    QHash<QString, printing::LabelValues> last;
    if (command.openHistory(false)) last = command.history->lastPrinted();
    const datasource::DatabaseSettings& database = command.settings.database;
    datasource::RecordSource source;
    printing::ContentColumns columns;
    Result opened = source.open(database.db, database.queryText());
    if (opened) opened = columns.bind(command.settings.content, source.columnNames());
    if (!opened) {
        messageBox(opened.message, printing::kPartialLoadTitle);
        return 1;
    }
    QList<printing::StoredLabel> labels;
    QList<printing::RowProblem> skipped;
    for (qint64 row = 1; !source.atEnd(); ++row) {
        // The row's label as a run makes it, its price line from the label content.
        const printing::RowLabel made =
            printing::RowLabel::of(columns, row, printing::rowValues(source));
        const printing::LabelValues now = printing::LabelValues::of(made.label);
        const auto old = last.constFind(now.barcode);
        if (old == last.constEnd() ? withNew : !(*old == now)) {
            const printing::LabelValues before =
                old == last.constEnd() ? printing::LabelValues{} : *old;
            (listOnly ? out : err)(
                QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                    .arg(row)
                    .arg(field(now.barcode),
                         old == last.constEnd() ? QStringLiteral("新規") : QStringLiteral("変更"),
                         field(before.itemName), field(now.itemName), field(before.name),
                         field(now.name), field(before.shownPrice()), field(now.shownPrice())));
            made.addTo(row, labels, skipped);
        }
        if (!source.moveNext()) break;
    }
    tellSkipped(skipped);
    if (listOnly) return 0;
    printing::HistoryRun from;
    from.workbook = database.db;
    from.sheet = database.table;
    from.query = database.queryText();
    return printStored(command, from, labels, QStringLiteral("変更分のみ印刷"));
}

// The options of a print run: its printer and paper, and the workbook of the call.
constexpr const char* kRunOptions =
    "printer paper workbook source sheet query sheet-layout start copies-column copies-blank-one "
    "tax tax-rate tax-rounding tax-form";

struct Command {
    const char* name;
    // `options`: the arguments; `args`: those after the command, then the options it does not
    // take.
    int (*run)(const cli::Arguments& options, const QStringList& args);
    // The options it takes, by their names separated by blanks.
    const char* options;
    // Whether it paints labels, which needs a GUI application (never a display).
    bool paints;
};

const Command kCommands[] = {
    {"all", runAll, kRunOptions, true},
    {"range", runRange, kRunOptions, true},
    {"check", runCheck, kRunOptions, true},
    // It takes any argument and leaves it.
    {"printers", runPrinters, nullptr, false},
    {"calibration", runCalibration, "printer across down scale-across scale-down", false},
    {"history", runHistory, "", false},
    {"resume", runResume, kRunOptions, true},
    {"reprint", runReprint, kRunOptions, true},
    {"changed", runChanged, "new list printer paper workbook source sheet query", true},
};

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const cli::Arguments args(arguments);
    const QString name = args.command();
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) command = &c;
    if (!command) {
        err(QStringLiteral("pellix-print: 不明なコマンド「%1」です (unknown command)。pellix-print "
                           "--help を参照してください。\n")
                .arg(name));
        return 2;
    }
    if (command->paints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    cli::dropRuntimeDirNotice();
    std::unique_ptr<QCoreApplication> app = command->paints
                                                ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    return command->run(args, command->options ? args.rest(command->options) : QStringList());
}
