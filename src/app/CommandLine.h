#pragma once
// What both command-line programs share: their output, their message-box stand-in and the way a
// field is written on one line.

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"

#include <QString>
#include <QStringList>
#include <optional>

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

// Where the command stands among the arguments (argv[1] to argv[argc - 1]): the first that is
// neither an option taking a value (--printer, --workbook, --source, --sheet,
// --query) nor that value, so
// that the options may come before or after it. argc when there is none.
int commandIndex(int argc, char** argv);

// The workbook of one call, given on the command line in place of the stored database settings.
struct WorkbookOptions {
    std::optional<QString> workbook;  // --workbook FILE: the workbook (DB), made an absolute path
    std::optional<QString> sheet;     // --sheet NAME: the sheet (TABLE)
    std::optional<QString> query;     // --query TEXT: the head of the query up to "from" (KENSAKU)
    std::optional<QString> source;    // --source URI: a database server (DB) in place of a workbook
};

// Takes --workbook, --source, --sheet and --query with their values out of the arguments. An option
// without its value is reported as a usage error (exit status 2, returned); 0 otherwise.
int takeWorkbookOptions(QStringList& args, WorkbookOptions& options);

// The database settings of this call: those of the settings folder, each replaced by the option
// that names it. Nothing is written. When all three options are given, the settings folder is
// not needed; otherwise its failure to read is the result, as without options.
Result readDatabaseSettings(const QString& folder, const WorkbookOptions& options,
                            datasource::DatabaseSettings& out);

// Without a session (no XDG_RUNTIME_DIR) Qt chooses a runtime folder itself and says so on
// standard error, where the program's own messages go: that notice is left out.
void dropRuntimeDirNotice();

}  // namespace pellix::cli
