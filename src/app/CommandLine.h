#pragma once
// What both command-line programs share: their output, their message-box stand-in and the way a
// field is written on one line.

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pellix::cli {

void out(const QString& text);
void err(const QString& text);

// What the windows show in a message box goes to standard error as "title: prompt".
void messageBox(const QString& prompt, const QString& title);

// A field on one line: backslash, tab and line breaks are written as \\, \t, \r and \n, other
// control characters (NUL, ESC, DEL, C1) as \xHH and the line and paragraph separators as \uHHHH.
QString escaped(const datasource::Field& f);

// A usage error: the text and a pointer to --help on standard error; the exit status 2.
int usageError(const QString& text);

// The version line of --version: the program's name and the version of Pellix.
QString versionLine(const char* program);

// One option of pellix-print and its printing program, declared once: its name (without the
// dashes), whether a value follows it, and its lines in --help after "  --name" in Japanese and in
// English (none for an option that its command's line in the help describes).
struct OptionDeclaration {
    const char* name;
    bool takesValue;
    const char* helpJa;
    const char* helpEn;
};

// Every option of both programs, in the order --help lists them.
const std::vector<OptionDeclaration>& optionDeclarations();

// The options of the workbook of one call: --workbook, --source, --sheet and --query.
inline constexpr const char* kWorkbookOptions = "workbook source sheet query";

// The arguments of one call (without the program's name), read against the declared options: the
// options may come before or after the command, a value follows its option as the next argument
// (or after "="), and a negative number or a lone "--" is an argument like any other.
class Arguments {
  public:
    explicit Arguments(const QStringList& arguments);
    // The command: the first argument that is neither an option nor an option's value; empty
    // when there is none.
    QString command() const;
    // Whether the option is given (by its name without dashes).
    bool isSet(const QString& name) const;
    // The option's value: nullopt when the option is not given, empty when it stands last
    // without its value (see lacksValue).
    std::optional<QString> value(const QString& name) const;
    // Whether the option stands last without the value that follows it.
    bool lacksValue(const QString& name) const;
    // The arguments after the command, in their order.
    QStringList positional() const;
    // The options given that the command does not take (`taken`: the names of those it takes,
    // separated by blanks), each with its value, then unknown ones, as they were written.
    QStringList superfluous(const char* taken) const;
    // The options that neither program knows, as they were written.
    QStringList unknownOptions() const;
    // What is left for the command when its options are taken out: its arguments, then the
    // options it does not take.
    QStringList rest(const char* taken) const { return positional() + superfluous(taken); }

  private:
    QCommandLineParser parser_;
    QStringList given_;  // the arguments as they were written
    QString lacking_;    // the option that stands last without its value
};

// The workbook of one call, given on the command line in place of the stored database settings.
struct WorkbookOptions {
    std::optional<QString> workbook;  // --workbook FILE: the workbook (DB), made an absolute path
    std::optional<QString> sheet;     // --sheet NAME: the sheet (TABLE)
    std::optional<QString> query;     // --query TEXT: the head of the query up to "from" (KENSAKU)
    std::optional<QString> source;    // --source URI: a database server (DB) in place of a workbook
};

// Reads --workbook, --source, --sheet and --query of the arguments. An option without its value
// is reported as a usage error (exit status 2, returned); 0 otherwise.
int takeWorkbookOptions(const Arguments& args, WorkbookOptions& options);

// The database settings of this call: those of the settings folder, each replaced by the option
// that names it. Nothing is written. When all three options are given, the settings folder is
// not needed; otherwise its failure to read is the result, as without options.
Result readDatabaseSettings(const QString& folder, const WorkbookOptions& options,
                            datasource::DatabaseSettings& out);

// Without a session (no XDG_RUNTIME_DIR) Qt chooses a runtime folder itself and says so on
// standard error, where the program's own messages go: that notice is left out.
void dropRuntimeDirNotice();

}  // namespace pellix::cli
