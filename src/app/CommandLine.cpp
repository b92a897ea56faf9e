#include "CommandLine.h"

#include "ContentOptions.h"
#include "PellixVersion.h"

#include <QFileInfo>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

namespace pellix::cli {

void out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
}

void messageBox(const QString& prompt, const QString& title) {
    err(QStringLiteral("%1: %2\n").arg(title, prompt));
}

QString escaped(const datasource::Field& f) {
    if (!f) return {};
    QString s;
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

int usageError(const QString& text) {
    err(QStringLiteral("pellix-print: %1 pellix-print --help を参照してください。\n").arg(text));
    return 2;
}

QString versionLine(const char* program) {
    return QStringLiteral("%1 (Pellix) " PELLIX_VERSION "\n").arg(QLatin1String(program));
}

namespace {

constexpr const char* kValueOptions[] = {"--printer", "--workbook", "--source", "--sheet",
                                         "--query"};

bool takesValue(const char* arg) {
    for (const char* o : kValueOptions)
        if (std::strcmp(arg, o) == 0) return true;
    return isContentValueOption(arg);
}

}  // namespace

int commandIndex(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!takesValue(argv[i])) return i;
        ++i;
    }
    return argc;
}

int takeWorkbookOptions(QStringList& args, WorkbookOptions& options) {
    struct Option {
        const char* name;
        std::optional<QString>* value;
        const char* missing;
    };
    const Option known[] = {
        {"--workbook", &options.workbook, "--workbook にファイル名がありません。"},
        {"--source", &options.source, "--source に接続先がありません。"},
        {"--sheet", &options.sheet, "--sheet にシート名がありません。"},
        {"--query", &options.query, "--query に SQL がありません。"},
    };
    for (const Option& o : known) {
        const qsizetype at = args.indexOf(QLatin1String(o.name));
        if (at < 0) continue;
        if (at + 1 >= args.size()) return usageError(QString::fromUtf8(o.missing));
        *o.value = args[at + 1];
        args.remove(at, 2);
    }
    if (options.workbook) *options.workbook = QFileInfo(*options.workbook).absoluteFilePath();
    return 0;
}

namespace {
// The query's head of the default settings.
constexpr const char* kDefaultQuery = "select * from ";
}  // namespace

Result readDatabaseSettings(const QString& folder, const WorkbookOptions& options,
                            datasource::DatabaseSettings& out) {
    Result read = datasource::DatabaseSettings::read(folder, out);
    // A workbook named for the call needs no stored settings: the default query heads it.
    if (!read && !options.workbook && !options.source) return read;
    if (!read) out.kensaku = QString::fromLatin1(kDefaultQuery);
    if (options.workbook) out.db = *options.workbook;
    if (options.source) out.db = *options.source;
    if (options.sheet) out.table = *options.sheet;
    // As the database settings dialog stores it: the blank before the sheet's name follows.
    if (options.query) out.kensaku = *options.query + QLatin1Char(' ');
    return Result::success();
}

namespace {
QtMessageHandler nextHandler = nullptr;
}

void dropRuntimeDirNotice() {
    nextHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& m) {
            if (m.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
            if (nextHandler)
                nextHandler(type, context, m);
            else
                err(m + QLatin1Char('\n'));
        });
}

}  // namespace pellix::cli
