// pellix-print: the program's work without windows, for scripts and scheduled jobs. It reads the
// same settings folder and calls the same code as the windows. Counting and listing rows are
// done here, with Qt Core alone; the printing commands are handed to pellix-print-labels, which
// loads the graphics and printing libraries that painting labels needs.

#include "CommandLine.h"
#include "ContentOptions.h"
#include "datasource/DatabaseSettings.h"
#include "datasource/RecordCount.h"
#include "datasource/RecordSource.h"
#include "platform/MessageText.h"
#include "settings/SettingsFile.h"

#include <malloc.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using namespace pellix;
using cli::err;
using cli::escaped;
using cli::messageBox;
using cli::out;

// The record count window's failure: its box, then what went wrong.
int countFailed(const Result& s) {
    // The count window's fixed box comes first and the Result's own message follows it on standard
    // error; the exit status is 1.
    messageBox(datasource::kCountFailedPrompt, datasource::kCountFailedTitle);
    err(s.message + QLatin1Char('\n'));
    return 1;
}

// The database settings of this call, the workbook options taken out of the arguments; a usage
// error's exit status when the options or the arguments are wrong, else 0.
int callSettings(const QStringList& arguments, datasource::DatabaseSettings& settings,
                 Result& read) {
    // Works on a copy of the arguments. takeWorkbookOptions removes the workbook options it knows,
    // and count and rows take no further arguments, so anything left over is a usage error.
    QStringList args = arguments;
    cli::WorkbookOptions options;
    if (int usage = cli::takeWorkbookOptions(args, options)) return usage;
    if (!args.isEmpty()) return cli::usageError(QStringLiteral("余分な引数があります。"));
    // A failed read is not turned into an exit status here. It goes back in read with 0, so each
    // command reports it with its own box.
    read = cli::readDatabaseSettings(settings::folderFromEnvironment(), options, settings);
    return 0;
}

// Usage errors return callSettings' status as it is. A failed settings read and a failed count
// both exit with 1 through countFailed. On success only the number and a line break are written,
// such as "42\n".
int runCount(const QStringList& args) {
    datasource::DatabaseSettings settings;
    Result read;
    if (int usage = callSettings(args, settings, read)) return usage;
    if (!read) return countFailed(read);
    qint64 rows = 0;
    if (Result s = datasource::countRecords(settings, rows); !s) return countFailed(s);
    out(QStringLiteral("%1\n").arg(rows));
    return 0;
}

int runRows(const QStringList& args) {
    // The print job form's failure box: the description, under its title.
    const QString title = QStringLiteral(
        "設定エラー。データベースに接続できません。設定が不正かファイルにアクセスができません。");
    datasource::DatabaseSettings settings;
    Result read;
    if (int usage = callSettings(args, settings, read)) return usage;
    // A settings read that fails shows its own message under the job form's title, unlike count,
    // which shows a fixed box.
    if (!read) {
        messageBox(read.message, title);
        return 1;
    }
    // The source is opened with the workbook and query of this call's settings, including any
    // --workbook, --sheet or --query.
    datasource::RecordSource source;
    if (Result s = source.open(settings.db, settings.queryText()); !s) {
        messageBox(s.message, title);
        return 1;
    }
    // Each record is printed before moveNext, so the first record is printed too. If moving fails,
    // the lines already written stay on standard output and the exit status is 1.
    while (!source.atEnd()) {
        const datasource::Record r = source.record();
        QStringList fields;
        // Each field is escaped so that a tab or line break inside it cannot split the record; the
        // help text gives the forms, such as \t for a tab.
        for (const datasource::Field& f : r.fields) fields << escaped(f);
        out(fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
        if (Result s = source.moveNext(); !s) {
            messageBox(s.message, title);
            return 1;
        }
    }
    return 0;
}

// One command of pellix-print: its name as typed, the function that runs it here, and the help
// summaries in both languages.
struct Command {
    const char* name;
    // Null for the printing commands, which the printing program runs.
    int (*run)(const QStringList& args);
    const char* summaryJa;
    const char* summaryEn;
};

// The help lists the commands in this order, and main matches the typed name exactly against each
// name.
const Command kCommands[] = {
    {"count", runCount,
     "データベース設定の SQL が選ぶ行の件数を表示します (データ件数確認と同じ)。",
     "print the number of rows the stored query selects (as the record count window shows it)."},
    {"rows", runRows,
     "SQL が選ぶ各行のラベル項目 (バーコード, 品名, 名称, 価格) をタブ区切りで 1 "
     "行ずつ表示します。",
     "print each record of the stored query on one line: barcode, item name, name, price, "
     "separated by tabs."},
    {"all", nullptr,
     "連続印刷: SQL が選ぶ各行のラベルを 1 行 1 枚で印刷します (最大 300 枚)。[--printer 名前]",
     "continuous run: print one label for every row the stored query selects (at most 300). "
     "[--printer NAME]"},
    {"range", nullptr,
     "部分印刷: range 最初 最後 で、その行番号 (1 = 最初のデータ行) の範囲のラベルを印刷します。"
     "[--printer 名前]",
     "partial run: range FIRST LAST prints the labels of rows FIRST to LAST (1 = first record). "
     "[--printer NAME]"},
    {"check", nullptr,
     "印刷前の確認: SQL が選ぶ各行 (check 最初 最後 ならその範囲) のバーコード、価格、"
     "ラベルの配置を調べ、問題を 1 行ずつ (行番号, 列, 値, 理由 のタブ区切り) 表示します。"
     "[--printer 名前]",
     "check before printing: the barcode value, price and label layout of every row the stored "
     "query selects (check FIRST LAST: of those rows); each problem on one line: row, column, "
     "value, reason, separated by tabs. [--printer NAME]"},
    {"printers", nullptr,
     "インストールされているプリンターを列挙順に、受け付ける用紙コード、解像度 (dpi)、"
     "バーコードの印刷幅 (mm)、ラベルの送り方 (ラスター または PDF) とともに表示します "
     "(* はアプリケーションのプリンター)。",
     "list the installed printers in enumeration order with the paper codes each accepts, its "
     "resolution (dpi), the width the barcode prints at (mm) and how labels are sent to it "
     "(raster or PDF) (* marks the application printer)."},
    {"calibration", nullptr,
     "プリンターの校正 (アプリケーションのプリンター、--printer 名前 ならそのプリンター) を"
     "表示します。--across MM --down MM (-10.0 ～ +10.0、0.1 mm 単位) と --scale-across % "
     "--scale-down % (-2.0 ～ +2.0、0.1 % 単位) で設定します。",
     "show the calibration of the application printer (of NAME with --printer NAME); set it "
     "with --across MM --down MM (-10.0 to +10.0 in steps of 0.1 mm) and --scale-across PCT "
     "--scale-down PCT (-2.0 to +2.0 in steps of 0.1 %)."},
    {"history", nullptr,
     "印刷履歴: 実行を新しい順に (番号, 開始, 終了, 終わり方, プリンター, 用紙, ブック, シート, "
     "印刷枚数, 未印刷枚数, ラベル数)、history 実行番号 でその実行のラベルを (番号, 行, "
     "バーコード, 品名, 名称, 価格, 部数, 状態, 理由, ジョブ) タブ区切りで表示します。",
     "print history: the runs, newest first (run, start, end, how it ended, printer, paper, "
     "workbook, sheet, printed, not printed, labels); history RUN: that run's labels (label, row, "
     "barcode, item name, name, price, copy, state, reason, job), separated by tabs."},
    {"resume", nullptr,
     "続きから印刷: resume [実行番号] で、その実行 (既定は最後の実行) で印刷されなかった"
     "ラベルを最初のものから、その実行のプリンターで印刷します。[--printer 名前]",
     "resume [RUN]: print the labels of the run (default: the last one) that did not print, from "
     "the first one, on that run's printer. [--printer NAME]"},
    {"reprint", nullptr,
     "再印刷: reprint 実行番号 ラベル番号… で、そのラベルを記録された値で印刷し直します。"
     "[--printer 名前]",
     "reprint RUN LABEL...: print those labels of the run again from their recorded values. "
     "[--printer NAME]"},
    {"changed", nullptr,
     "変更分のみ印刷: 各バーコードの最後に印刷したラベルと値が違う行を、旧と新の値を並べて"
     "標準エラーに示してから印刷します。--new で一度も印刷していない行も、--list で一覧だけ"
     "を標準出力に表示します。[--printer 名前]",
     "changed: print the rows whose values differ from the last label printed of their barcode, "
     "listing old and new values on standard error first; --new also rows never printed, --list "
     "lists them on standard output and prints nothing. [--printer NAME]"},
};

// Writes the whole help, Japanese first and then English, to standard output, with the command
// summaries taken from kCommands in both parts. The caller picks the exit status: 2 when no
// command was given, 0 when help was asked for.
void help() {
    QString text = QStringLiteral(
        "使い方: pellix-print <コマンド> [オプション] [引数]\n"
        "        pellix-print --help | --version\n"
        "Pellix のラベル印刷を画面なしで行います。設定は Pellix と同じ設定フォルダ\n"
        "($XDG_CONFIG_HOME/qrv_ini4、未設定なら ~/.config/qrv_ini4) から読みます。\n\n"
        "コマンド:\n");
    for (const Command& c : kCommands)
        text +=
            QStringLiteral("  %1\t%2\n").arg(QLatin1String(c.name), QString::fromUtf8(c.summaryJa));
    text += QStringLiteral(
        "\nオプション (コマンドの前でも後でも):\n"
        "  --workbook ファイル\tこの呼び出しだけ、データベース設定のブック (DB) の代わりに\n"
        "\t\tこのファイル (.xls .xlsx .ods .csv .txt) を読みます。\n"
        "  --source 接続先\tこの呼び出しだけ、データベースサーバーを読みます: postgresql://...\n"
        "\t\tか postgres://... (libpq の URI)、service=名前 (libpq のサービスファイル)、\n"
        "\t\todbc:データソース名。--sheet はテーブルかビューの名前 (スキーマ.テーブル可) です。\n"
        "  --sheet 名前\tシート名 (TABLE) を置き換えます。CSV とテキストには不要です。\n"
        "  --query SQL\tSQL構文 (KENSAKU、from まで。例: \"select * from\") を置き換えます。\n"
        "  --printer 名前\tall と range で印刷するプリンターです。\n"
        "  --paper 幅x高さ\tall と range で、用紙設定がユーザー定義サイズ (256) のときの用紙の\n"
        "\t\t大きさ (mm。例: 50x30) です。ドライバーに無い大きさのラベル台紙に使います。\n");
    text += QStringLiteral(
        "ラベル内容 (all、range、check。この呼び出しだけ、ラベル内容の設定に代えて):\n");
    text += cli::contentOptionsHelp(true);
    text += QStringLiteral(
        "  --help\t\tこの説明を表示します。\n"
        "  --version\tバージョンを表示します。\n"
        "設定フォルダには何も書きません。--workbook、--sheet、--query の 3 つを指定すると、\n"
        "設定フォルダのデータベース設定がなくても動きます。\n\n"
        "空のセルは空の項目になります。項目の中の \\ タブ 改行 は \\\\ \\t \\r \\n と書きます。\n"
        "失敗すると、画面ならメッセージボックスに出る内容 (タイトル: 本文) "
        "と原因を標準エラーに書き、\n"
        "終了コード 1 で終わります。\n\n"
        "all と range は印刷した各ラベルの行番号とバーコードをタブ区切りで標準出力に、\n"
        "終了メッセージを標準エラーに書きます。--printer 名前 でプリンターを選びます\n"
        "(出力設定の PRINTER が \"1\" でもダイアログは開きません)。省略するとアプリケーションの\n"
        "プリンター (CUPS の既定のキュー、なければ Pellix PDF) で印刷します。Pellix PDF は\n"
        "$PELLIX_PDF_DIR (未設定なら ~/Pellix/labels) に 1 枚ずつ PDF を書きます。\n"
        "店のプリントサーバーのプリンターは、環境変数 CUPS_SERVER=サーバー名 か\n"
        "~/.cups/client.conf の ServerName サーバー名 で使えます。\n"
        "終了コード: 0 正常終了、1 失敗、3 印刷枚数の上限 (300 枚) で停止、2 使い方の誤り、\n"
        "4 check で誤ったラベルになるか印刷が止まる行がある、5 SIGTERM・SIGINT・SIGHUP で中止\n"
        "(キャンセルボタンと同じ: 印刷した枚数と再開できる行を表示)。\n\n"
        "Usage: pellix-print <command> [options] [arguments]\n"
        "       pellix-print --help | --version\n"
        "Runs Pellix label work without windows. Settings come from the same settings folder as\n"
        "Pellix ($XDG_CONFIG_HOME/qrv_ini4, or ~/.config/qrv_ini4).\n\n"
        "Commands:\n");
    for (const Command& c : kCommands)
        text +=
            QStringLiteral("  %1\t%2\n").arg(QLatin1String(c.name), QString::fromUtf8(c.summaryEn));
    text += QStringLiteral(
        "\nOptions (before or after the command):\n"
        "  --workbook FILE\tfor this call only, read this file (.xls .xlsx .ods .csv .txt)\n"
        "\t\tinstead of the workbook of the database settings (DB).\n"
        "  --source URI\tfor this call only, read a database server instead: postgresql://...\n"
        "\t\tor postgres://... (libpq URI), service=NAME (libpq service file) or\n"
        "\t\todbc:DSN; --sheet then names the table or view (schema.table allowed).\n"
        "  --sheet NAME\treplaces the sheet name (TABLE); CSV and text files need none.\n"
        "  --query SQL\treplaces the head of the query (KENSAKU, up to \"from\", such as\n"
        "\t\t\"select * from\").\n"
        "  --printer NAME\tthe printer that all and range print on.\n"
        "  --paper WxH\tfor all and range, the user-defined paper size in millimetres (such\n"
        "\t\tas 50x30) printed on when the paper setting names 256: label stock the\n"
        "\t\tdriver has no size for.\n");
    text += QStringLiteral(
        "Label content (all, range, check; for this call only, over the label content "
        "settings):\n");
    text += cli::contentOptionsHelp(false);
    text += QStringLiteral(
        "  --help\t\tprints this text.\n"
        "  --version\tprints the version.\n"
        "Nothing is written to the settings folder. With all three of --workbook, --sheet and\n"
        "--query, the settings folder needs no database settings.\n\n"
        "An empty cell is an empty field; a backslash, tab or line break inside a field is\n"
        "written as \\\\, \\t, \\r or \\n. On failure, what the windows show in a message box\n"
        "(title: text) and the cause go to standard error, and the exit status is 1.\n\n"
        "all and range write the row number and barcode value of each printed label to standard\n"
        "output, separated by a tab, and the run's end message to standard error. --printer NAME\n"
        "chooses the printer (no dialog opens, even when the output settings' PRINTER is \"1\");\n"
        "without it the application printer prints (CUPS's default queue, else Pellix PDF).\n"
        "Pellix PDF writes one PDF per label into $PELLIX_PDF_DIR (or ~/Pellix/labels).\n"
        "The queues of a store's print server: CUPS_SERVER=HOST, or ServerName HOST in\n"
        "~/.cups/client.conf.\n"
        "Exit status: 0 normal end, 1 failure, 3 stopped by the label allowance (300), 2 usage,\n"
        "4 check found rows that would print a wrong label or stop the run, 5 stopped by SIGTERM,\n"
        "SIGINT or SIGHUP (as the cancel button: the message says how many labels printed and\n"
        "the row to start again from).\n");
    out(text);
}

// The printing program, found from this program's own place at run time, so that an installed
// tree works from any prefix and after it is moved: beside this program in the build tree, else
// at the installed tree's place relative to it.
QString labelsProgram() {
    // /proc/self/exe names the running binary; canonicalFilePath resolves symbolic links, so a
    // link to pellix-print still finds its real folder.
    const QString here =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    const QString sibling = here + QStringLiteral("/pellix-print-labels");
    if (QFileInfo(sibling).isExecutable()) return sibling;
    // The installed place is returned without checking that it exists; if the program is not
    // there, execv fails and handOver reports it.
    return QDir::cleanPath(here + QStringLiteral("/" PELLIX_LABELS_PROGRAM_FROM_BINDIR));
}

// The default settings files: PELLIX_DATA_DIR, else the installed tree's beside this program, else
// the build tree's.
QString defaultsDir() {
    // A non-empty PELLIX_DATA_DIR is used as it is, without checking for any files in it.
    const QString env = qEnvironmentVariable("PELLIX_DATA_DIR");
    if (!env.isEmpty()) return env;
    const QString here =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    // The first candidate holding pimraconfig2.txt wins, in this order: the folder beside the
    // binary, the build tree, then the install tree.
    for (const QString& dir :
         {here + QStringLiteral("/../share/pellix/defaults"),
          QStringLiteral(PELLIX_BUILD_DEFAULTS_DIR), QStringLiteral(PELLIX_INSTALL_DEFAULTS_DIR)})
        if (QFileInfo(dir + QStringLiteral("/pimraconfig2.txt")).exists())
            return QDir::cleanPath(dir);
    // When no candidate has the file, the install folder is returned anyway; makeSettingsFolder
    // then finds no files there and creates nothing.
    return QStringLiteral(PELLIX_INSTALL_DEFAULTS_DIR);
}

// On a fresh install the settings folder is made from the default settings files, as the first
// start of the windows makes it, and standard error says so; a folder that exists is left as it is.
void makeSettingsFolder() {
    const QString folder = settings::folderFromEnvironment();
    // An empty folder name or an existing path ends here, so an existing folder is never filled
    // in, even when it lacks files.
    if (folder.isEmpty() || QFileInfo::exists(folder)) return;
    const QString defaults = defaultsDir();
    const QStringList files =
        QDir(defaults).entryList({QStringLiteral("pimraconfig*.txt")}, QDir::Files, QDir::Name);
    // With no default files, or when the folder cannot be made, nothing is reported here; the
    // later settings read fails and names the missing file.
    if (files.isEmpty() || !QDir().mkpath(folder)) return;  // reading the settings says why
    QStringList made;
    // A file that fails to copy is left out of the list, and the loop carries on with the rest.
    for (const QString& f : files)
        if (QFile::copy(defaults + u'/' + f, folder + u'/' + f)) made << f;
    // The message names the default folder and only the files that were actually copied.
    err(QStringLiteral("pellix-print: 設定フォルダ %1 がなかったため、既定の設定ファイル (%2) から"
                       "作成しました: %3\n")
            .arg(folder, defaults, made.join(QStringLiteral(", "))));
}

// Runs the printing program in this process's place with the same arguments; returns only when
// it cannot be started.
int handOver(char** argv) {
    // The QByteArray keeps the encoded path alive for execv, which takes pointers into it.
    const QByteArray program = QFile::encodeName(labelsProgram());
    // argv[0] is replaced by the printing program's path, and every later argument, the command
    // included, is passed on unchanged.
    std::vector<char*> args{const_cast<char*>(program.constData())};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    // execv needs the argument array to end with a null pointer.
    args.push_back(nullptr);
    ::execv(program.constData(), args.data());
    // Reached only when execv fails, so errno still holds its reason.
    err(QStringLiteral("pellix-print: 印刷を行うプログラム %1 を起動できません。%2\n")
            .arg(QFile::decodeName(program), platform::systemErrorText(errno)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // commandIndex gives the position of the command word in argv, or argc when there is none; it
    // can also point at --help or --version.
    const int at = cli::commandIndex(argc, argv);
    // Only a name listed in kCommands creates the settings folder, and it does so before either
    // running locally or handing over. An unknown command creates nothing.
    if (at < argc)
        for (const Command& c : kCommands) {
            if (std::strcmp(argv[at], c.name) != 0) continue;
            makeSettingsFolder();
            // For a printing command, handOver either replaces this process or returns 1, so
            // control never goes on to the loop below.
            if (!c.run) return handOver(argv);
        }
    // A workbook is read into a few large blocks: each is mapped on its own and given back to the
    // system when freed, rather than left in the heap after use.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Counting and listing need no application object: the arguments are taken as they come.
    QStringList args;
    // args leaves out argv[0], so the command word is at at - 1 in args.
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // No command word is a usage error: the help is printed and the status is 2.
    if (at == argc) {
        help();
        return 2;
    }
    // Removing the command word leaves the options, wherever they stood around it, for the command
    // to read.
    const QString name = args.takeAt(at - 1);
    // These words can come back from commandIndex as the command, so they are answered before the
    // table is searched.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        help();
        return 0;
    }
    if (name == QLatin1String("--version")) {
        out(cli::versionLine("pellix-print"));
        return 0;
    }
    // Any match here has a run function, because the printing commands already returned from
    // handOver.
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) return c.run(args);
    // An unknown word is reported on standard error and treated as a usage error, with status 2.
    err(QStringLiteral("pellix-print: 不明なコマンド「%1」です (unknown command)。pellix-print "
                       "--help を参照してください。\n")
            .arg(name));
    return 2;
}
