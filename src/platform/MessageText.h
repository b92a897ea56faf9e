#pragma once

// Pieces of the Japanese messages that carry what the user or the system gave: a value cut to a
// length a message box can show, and the system's reason for a failed file operation in Japanese
// (the C library's own texts are English whatever the locale).

#include <QString>
#include <cerrno>

namespace pellix::platform {

// Longest value a message repeats whole.
inline constexpr qsizetype kMessageValueLength = 100;

// The value as a message shows it: at most kMessageValueLength characters, a longer one cut
// and marked with its length.
inline QString shortened(const QString& value) {
    if (value.size() <= kMessageValueLength) return value;
    return QStringLiteral("%1…（全%2文字）").arg(value.left(kMessageValueLength)).arg(value.size());
}

// The cause of a failed file operation, from its error number.
inline QString systemErrorText(int error) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral("ディスクの空き容量が足りません");
        case EDQUOT:
            return QStringLiteral("ディスクの使用量の上限に達しました");
        case EROFS:
            return QStringLiteral("読み取り専用のディスクです");
        case EACCES:
        case EPERM:
            return QStringLiteral("アクセスする権限がありません");
        case ENOENT:
            return QStringLiteral("ファイルまたはフォルダがありません");
        case ENOTDIR:
            return QStringLiteral("パスの途中にフォルダでないものがあります");
        case EISDIR:
            return QStringLiteral("ファイルではなくフォルダです");
        case ENAMETOOLONG:
            return QStringLiteral("パスが長すぎます");
        case ELOOP:
            return QStringLiteral("シンボリックリンクの参照が多すぎます");
        case EFBIG:
            return QStringLiteral("ファイルが大きすぎます");
        case ENOMEM:
            return QStringLiteral("メモリが足りません");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("開いているファイルが多すぎます");
        case EIO:
            return QStringLiteral("ディスクの読み書きでエラーが起きました");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("ファイルが使用中です");
        case EEXIST:
            return QStringLiteral("同じ名前のファイルがすでにあります");
        case EXDEV:
            return QStringLiteral("別のディスクへは移せません");
        default:
            return QStringLiteral("システムエラー（番号 %1）").arg(error);
    }
}

}  // namespace pellix::platform
