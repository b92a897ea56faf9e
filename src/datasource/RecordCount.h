#pragma once

#include "datasource/DatabaseSettings.h"
#include "platform/Result.h"

namespace pellix::datasource {

class WorkbookCache;

// The prompt and title of the record count window's failure box.
inline const QString kCountFailedPrompt =
    QStringLiteral("DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。");
inline const QString kCountFailedTitle = QStringLiteral("ERROR");

// The failure box's prompt for a failure: the fixed prompt, then the cause on a line of its own.
inline QString countFailedPrompt(const Result& failure) {
    return QStringLiteral("%1\n原因: %2").arg(kCountFailedPrompt, failure.message);
}

// Opens the workbook of the settings (through the cache, when there is one), runs their query and
// counts its rows; the source is closed again before this returns.
Result countRecords(const DatabaseSettings& settings, qint64& rows,
                    WorkbookCache* workbooks = nullptr);

}  // namespace pellix::datasource
