/*
 * Writes the command-line programs' text as UTF-8 to standard output and error, escapes fields
 * onto one line, and reads the arguments against one table of declared options. Arguments wraps a
 * QCommandLineParser: arguments that look like negative numbers, and a lone "--", are marked
 * before parsing and unmarked in every answer it gives, and after a failed parse it notes an
 * option left last without its value. takeWorkbookOptions pulls the workbook options out of an
 * Arguments, and readDatabaseSettings lays them over the stored database settings.
 * dropRuntimeDirNotice filters one Qt notice out of standard error.
 */
#include "CommandLine.h"

#include "PellixVersion.h"

#include <QFileInfo>
#include <QHash>
#include <QtGlobal>
#include <cstdio>

namespace pellix::cli {

// Writes the UTF-8 bytes as they are and adds no newline, so each caller ends its own lines.
void out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

// As out, but on standard error, where usage errors, message boxes and passed-on Qt messages go.
void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
}

void messageBox(const QString& prompt, const QString& title) {
    err(QStringLiteral("%1: %2\n").arg(title, prompt));
}

QString escaped(const datasource::Field& f) {
    // A field that tests false is written as nothing, just as an empty field is.
    if (!f) return {};
    QString s;
    // The field's length is only a lower bound, since each escape writes two to six characters for
    // one.
    s.reserve(f->size());
    for (QChar c : *f) {
        switch (c.unicode()) {
            case '\\':
                s += QLatin1String("\\\\");
                break;
            case '\t':
                s += QLatin1String("\\t");
                break;
            case '\r':
                s += QLatin1String("\\r");
                break;
            case '\n':
                s += QLatin1String("\\n");
                break;
            default:
                // Other control characters (NUL, ESC and the terminal's escape sequences they
                // start, DEL, the C1 controls) and the line and paragraph separators would act on
                // the terminal or break the line: written as their code.
                if (c.category() == QChar::Other_Control || c.unicode() == 0x2028 ||
                    c.unicode() == 0x2029)
                    s += c.unicode() < 0x100
                             ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    s += c;
        }
    }
    return s;
}

// Returns 2 so that a caller can hand it back as the exit status at once, as takeWorkbookOptions
// does.
int usageError(const QString& text) {
    err(QStringLiteral("pellix-print: %1 pellix-print --help を参照してください。\n").arg(text));
    return 2;
}

// PELLIX_VERSION is joined to the literal at compile time, so it must expand to a string literal;
// only the program name is filled in at run time.
QString versionLine(const char* program) {
    return QStringLiteral("%1 (Pellix) " PELLIX_VERSION "\n").arg(QLatin1String(program));
}

// Built once on the first call and shared for the rest of the program. Every option either program
// reads must be listed here, or the parser counts it as unknown. Entries with null help texts are
// still parsed but carry no help lines of their own. The content options repeat the names in
// kContentOptions, without the dashes.
const std::vector<OptionDeclaration>& optionDeclarations() {
    static const std::vector<OptionDeclaration> declared = {
        {"workbook", true,
         " ファイル\tこの呼び出しだけ、データベース設定のブック (DB) の代わりに\n"
         "\t\tこのファイル (.xls .xlsx .ods .csv .txt) を読みます。\n",
         " FILE\tfor this call only, read this file (.xls .xlsx .ods .csv .txt)\n"
         "\t\tinstead of the workbook of the database settings (DB).\n"},
        {"source", true,
         " 接続先\tこの呼び出しだけ、データベースサーバーを読みます: postgresql://...\n"
         "\t\tか postgres://... (libpq の URI)、service=名前 (libpq のサービスファイル)、\n"
         "\t\todbc:データソース名。--sheet はテーブルかビューの名前 (スキーマ.テーブル可) です。\n",
         " URI\tfor this call only, read a database server instead: postgresql://...\n"
         "\t\tor postgres://... (libpq URI), service=NAME (libpq service file) or\n"
         "\t\todbc:DSN; --sheet then names the table or view (schema.table allowed).\n"},
        {"sheet", true, " 名前\tシート名 (TABLE) を置き換えます。CSV とテキストには不要です。\n",
         " NAME\treplaces the sheet name (TABLE); CSV and text files need none.\n"},
        {"query", true,
         " SQL\tSQL構文 (KENSAKU、from まで。例: \"select * from\") を置き換えます。\n",
         " SQL\treplaces the head of the query (KENSAKU, up to \"from\", such as\n"
         "\t\t\"select * from\").\n"},
        {"printer", true, " 名前\tall と range で印刷するプリンターです。\n",
         " NAME\tthe printer that all and range print on.\n"},
        {"paper", true,
         " 幅x高さ\tall と range で、用紙設定がユーザー定義サイズ (256) のときの用紙の\n"
         "\t\t大きさ (mm。例: 50x30) です。ドライバーに無い大きさのラベル台紙に使います。\n",
         " WxH\tfor all and range, the user-defined paper size in millimetres (such\n"
         "\t\tas 50x30) printed on when the paper setting names 256: label stock the\n"
         "\t\tdriver has no size for.\n"},
        {"sheet-layout", true,
         " 名前\tall と range で、ラベルを A4 のラベル用紙 (面付け) に並べて印刷\n"
         "\t\tします: 一覧の名前 (例: \"A4 24面 3×8 (70.0×33.9 mm)\")、面数 (24) か列×行 (3x8)、\n"
         "\t\tuser (ユーザー定義)、none (1 枚に 1 "
         "ラベル)。省略すると「出力形式」で選んだ用紙です。\n",
         " NAME\tfor all and range, lay the labels on an A4 label sheet: its name\n"
         "\t\tin the list, its number of labels (24) or columns x rows (3x8), user (the "
         "user-defined\n"
         "\t\tgrid) or none (one label a page). Without it, the sheet chosen in the windows.\n"},
        {"start", true,
         " N\t1 枚目の用紙で最初のラベルを印刷する位置 (1 から、左上から行ごとに左から右)\n"
         "\t\tです。省略すると前回の続きの位置です。終わると次の位置を標準エラーに書きます。\n",
         " N\tthe position of the first label on the first sheet (from 1, top left, rows\n"
         "\t\tleft to right); without it, where the last run ended. The next position goes to\n"
         "\t\tstandard error.\n"},
        // The label content of all, range and check, for this call only.
        {"copies-column", true,
         " 列名\tall、range、check で、各行のラベル枚数 (0〜999) を読む列です。\n",
         " NAME\tfor all, range and check, the column whose value (0 to 999) is each\n"
         "\t\trow's number of labels.\n"},
        {"copies-blank-one", false,
         "\t枚数が空の行を 1 枚にします (既定: 問題としてその行を飛ばす)。\n",
         "\ta blank count prints one label (default: a problem, the row is left out).\n"},
        {"tax", true,
         " as-is|pre|incl\t価格の扱い: as-is そのまま、pre 税抜価格から税込で、\n"
         "\t\tincl 税込価格として表示します。\n",
         " as-is|pre|incl\tthe price column: as-is as it is, pre pre-tax printed\n"
         "\t\ttax-inclusive, incl tax-inclusive.\n"},
        {"tax-rate", true, " 10|8|列名\t税率 (%) か、行ごとの税率の列です。\n",
         " 10|8|NAME\tthe rate in per cent, or the column holding each row's rate.\n"},
        {"tax-rounding", true, " down|nearest|up\t1 円未満の端数: 切捨て、四捨五入、切上げ。\n",
         " down|nearest|up\tthe yen fraction: rounded down, to the nearest, up.\n"},
        {"tax-form", true,
         " incl|pre|tax\t表示: 1,100円(税込)、1,100円(税抜価格1,000円)、\n"
         "\t\t1,100円(うち消費税額等100円)。\n",
         " incl|pre|tax\tthe price line: 1,100円(税込), with the pre-tax price, with the\n"
         "\t\ttax amount.\n"},
        {"help", false, "\t\tこの説明を表示します。\n", "\t\tprints this text.\n"},
        {"version", false, "\tバージョンを表示します。\n", "\tprints the version.\n"},
        // -h: as --help.
        {"h", false, nullptr, nullptr},
        // Those of calibration and changed, which their commands' lines describe.
        {"across", true, nullptr, nullptr},
        {"down", true, nullptr, nullptr},
        {"scale-across", true, nullptr, nullptr},
        {"scale-down", true, nullptr, nullptr},
        {"new", false, nullptr, nullptr},
        {"list", false, nullptr, nullptr},
    };
    return declared;
}

namespace {

// The parser reads every argument that starts with a dash as an option, while a negative number
// (a row number, a calibration value) and a lone "--" are arguments here: they go to the parser
// behind this mark, which no command line holds, and come out of its answers without it.
constexpr char16_t kMark = u'\uE000';

// Marks "--" and a dash followed by a digit or a point: "-3" and "-.5" are marked, while "-" alone
// and "-x" are not.
bool needsMark(const QString& a) {
    return a == QLatin1String("--") ||
           (a.size() > 1 && a[0] == u'-' && (a[1].isDigit() || a[1] == u'.'));
}

// Removes one leading mark; an argument that never had one comes back unchanged.
QString unmarked(QString a) {
    if (a.startsWith(kMark)) a.remove(0, 1);
    return a;
}

}  // namespace

// The order matters: every option is declared before parsing, and a program name is put in front
// because the parser takes the first element as the program and skips it.
Arguments::Arguments(const QStringList& arguments) : given_(arguments) {
    // In this mode "-sheet" is read as --sheet rather than as the single letters s, h, e, e, t.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A non-empty value name is what makes a declared option take a value.
    for (const OptionDeclaration& o : optionDeclarations())
        parser_.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString(),
                                             o.takesValue ? QStringLiteral("value") : QString()));
    QStringList marked{QStringLiteral("pellix-print")};
    for (const QString& a : arguments) marked << (needsMark(a) ? kMark + a : a);
    // Its own (English) error texts reach nobody: an unknown option is one the command does not
    // take, and an option without its value is told by the one who reads it.
    if (!parser_.parse(marked) && !arguments.isEmpty()) {
        // Only after a failed parse does this run: a value-taking option counts as lacking its
        // value when it is set and is, exactly as written, the last argument ("--sheet" or
        // "-sheet"). The form "--sheet=" does not match here.
        const QString last = arguments.last();
        for (const OptionDeclaration& o : optionDeclarations())
            if (o.takesValue && parser_.isSet(QLatin1String(o.name)) &&
                (last == QLatin1String("--") + QLatin1String(o.name) ||
                 last == QLatin1Char('-') + QLatin1String(o.name)))
                lacking_ = QString::fromLatin1(o.name);
    }
}

QString Arguments::command() const {
    // value(0) gives an empty string when there are no positional arguments.
    return unmarked(parser_.positionalArguments().value(0));
}

bool Arguments::isSet(const QString& name) const {
    return parser_.isSet(name);
}

std::optional<QString> Arguments::value(const QString& name) const {
    if (!parser_.isSet(name)) return std::nullopt;
    // When an option is given more than once, the first value wins.
    return unmarked(parser_.values(name).value(0));
}

bool Arguments::lacksValue(const QString& name) const {
    return lacking_ == name;
}

QStringList Arguments::positional() const {
    QStringList args;
    // mid(1) drops the command, which command() returns instead.
    for (const QString& a : parser_.positionalArguments().mid(1)) args << unmarked(a);
    return args;
}

// Walks the options in the order they were given. optionNames repeats a name each time it appears,
// so seen counts the occurrences and pairs the n-th one with the n-th value. For example, "--sheet
// a --printer p --sheet b" with taken "printer" gives --sheet, a, --sheet, b.
QStringList Arguments::superfluous(const char* taken) const {
    const QStringList names = QString::fromLatin1(taken).split(u' ', Qt::SkipEmptyParts);
    QStringList found;
    QHash<QString, qsizetype> seen;  // the values of each option taken so far
    for (const QString& n : parser_.optionNames()) {
        const qsizetype at = seen[n]++;
        if (names.contains(n)) continue;
        found << QStringLiteral("--") + n;
        // An option without a value has no values, so nothing follows its name.
        if (const QStringList values = parser_.values(n); at < values.size())
            found << unmarked(values[at]);
    }
    return found + unknownOptions();
}

// Each unknown name is matched to the first argument whose part before "=" is "--name" or "-name",
// so "--colour=red" comes back whole.
QStringList Arguments::unknownOptions() const {
    QStringList found;
    for (const QString& n : parser_.unknownOptionNames())
        for (const QString& a : given_)
            if (a.section(u'=', 0, 0) == QStringLiteral("--") + n ||
                a.section(u'=', 0, 0) == QStringLiteral("-") + n) {
                found << a;
                break;
            }
    return found;
}

// Stops at the first option that stands last without its value and returns 2. Otherwise every
// field is overwritten, with nullopt for an option not given.
int takeWorkbookOptions(const Arguments& args, WorkbookOptions& options) {
    struct Option {
        const char* name;
        std::optional<QString>* value;
        const char* missing;
    };
    const Option known[] = {
        {"workbook", &options.workbook, "--workbook にファイル名がありません。"},
        {"source", &options.source, "--source に接続先がありません。"},
        {"sheet", &options.sheet, "--sheet にシート名がありません。"},
        {"query", &options.query, "--query に SQL がありません。"},
    };
    for (const Option& o : known) {
        const QString name = QLatin1String(o.name);
        if (args.lacksValue(name)) return usageError(QString::fromUtf8(o.missing));
        *o.value = args.value(name);
    }
    // Resolved against the current directory at this point.
    if (options.workbook) *options.workbook = QFileInfo(*options.workbook).absoluteFilePath();
    return 0;
}

namespace {
// The query's head of the default settings.
constexpr const char* kDefaultQuery = "select * from ";
}  // namespace

// Settings that fail to read are the result unless --workbook or --source is given. In that case
// the failure is set aside and the query head starts from kDefaultQuery. The options are then laid
// over the settings one by one.
Result readDatabaseSettings(const QString& folder, const WorkbookOptions& options,
                            datasource::DatabaseSettings& out) {
    Result read = datasource::DatabaseSettings::read(folder, out);
    // A workbook named for the call needs no stored settings: the default query heads it.
    if (!read && !options.workbook && !options.source) return read;
    if (!read) out.kensaku = QString::fromLatin1(kDefaultQuery);
    if (options.workbook) out.db = *options.workbook;
    // Applied after --workbook, so --source wins when both are given.
    if (options.source) out.db = *options.source;
    if (options.sheet) out.table = *options.sheet;
    // As the database settings dialog stores it: the blank before the sheet's name follows.
    if (options.query) out.kensaku = *options.query + QLatin1Char(' ');
    return Result::success();
}

namespace {
// The handler in place before, kept so the filter can pass other messages on. It is a global
// because a Qt message handler must be a capture-less function.
QtMessageHandler nextHandler = nullptr;
}

// Puts the filter in front of whatever handler was installed; it applies to every later Qt message
// of the process.
void dropRuntimeDirNotice() {
    nextHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& m) {
            // Matched by the start of the text only, so whatever follows it does not matter.
            if (m.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
            // With no earlier handler, the message goes to standard error with a newline added.
            if (nextHandler)
                nextHandler(type, context, m);
            else
                err(m + QLatin1Char('\n'));
        });
}

}  // namespace pellix::cli
