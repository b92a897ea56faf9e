#pragma once
// What both command-line programs share: their output, their message-box stand-in and the way a
// field is written on one line.

#include "datasource/RecordSource.h"

#include <QString>

namespace pellix::cli {

void out(const QString& text);
void err(const QString& text);

// What the windows show in a message box goes to standard error as "title: prompt".
void messageBox(const QString& prompt, const QString& title);

// A field on one line: backslash, tab and line breaks are written as \\, \t, \r and \n.
QString escaped(const datasource::Field& f);

// Without a session (no XDG_RUNTIME_DIR) Qt chooses a runtime folder itself and says so on
// standard error, where the program's own messages go: that notice is left out.
void dropRuntimeDirNotice();

}  // namespace pellix::cli
