#include "platform/qt/PdfFolder.h"

#include "platform/MessageText.h"
#include "platform/PrinterSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pellix::platform {

namespace {

Result documentFailed(const QString& message) {
    return Result::failure(ErrorKind::DocumentFailed, message);
}

// Moves a complete file to a name that no file has, never replacing one; false (errno EEXIST)
// when another program took the name first.
bool moveToFreeName(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a hard link never replaces a file either.
    if (::link(source.constData(), target.constData()) != 0) return false;
    // The label is in place; a temporary name left behind is only clutter.
    (void)::unlink(source.constData());
    return true;
}

// Removes the temporary files of runs that were killed while writing a label: those whose
// program is gone, and those of the name earlier versions used (".label-*.part") that are older
// than any label takes to write.
void removeLeftovers(const QString& dir) {
    const QDir folder(dir);
    const QStringList temporary =
        folder.entryList({QStringLiteral("%1*%2").arg(kTemporaryPrefix, kTemporarySuffix)},
                         QDir::Files | QDir::Hidden);
    for (const QString& name : temporary) {
        bool ok = false;
        const qint64 pid =
            name.mid(qsizetype(std::strlen(kTemporaryPrefix))).section(u'-', 0, 0).toLongLong(&ok);
        if (ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
            (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        (void)QFile::remove(folder.filePath(name));
    }
    const QDateTime before = QDateTime::currentDateTime().addSecs(-600);
    for (const QFileInfo& old :
         folder.entryInfoList({QStringLiteral(".label-*.part")}, QDir::Files | QDir::Hidden))
        if (old.lastModified() < before) (void)QFile::remove(old.filePath());
}

}  // namespace

QString pdfOutputDir() {
    const QString env = qEnvironmentVariable(kPdfDirVariable);
    if (!env.isEmpty()) return env;
    return QDir::homePath() + QStringLiteral("/Pellix/labels");
}

Result storeNumbered(const QString& dir, const QByteArray& bytes, NextNumber& hint) {
    // A folder relative to wherever the program was started (or "~", which only a shell expands)
    // would put labels where nobody looks for them.
    if (!QDir::isAbsolutePath(dir)) {
        const QString why =
            dir.startsWith(QLatin1Char('~'))
                ? QStringLiteral("「~」はシェルが展開する書き方で、%1 では使えません。")
                      .arg(QString::fromLatin1(kPdfDirVariable))
                : QStringLiteral("相対パスは使えません。");
        return documentFailed(
            QStringLiteral("PDFの出力フォルダ %1 を使えません。%2"
                           "%3 には / で始まるフォルダを指定してください (例: %4/labels)。")
                .arg(dir, why, QString::fromLatin1(kPdfDirVariable), QDir::homePath()));
    }
    if (!QDir().mkpath(dir)) {
        // The cause, asked again of the system: Qt keeps none.
        const QFileInfo info(dir);
        const QString why =
            info.exists() && !info.isDir()
                ? QStringLiteral("同じ名前のファイルがあります")
                : systemErrorText(::mkdir(QFile::encodeName(dir).constData(), 0777) == 0 ? EEXIST
                                                                                         : errno);
        return documentFailed(
            QStringLiteral("PDFの出力フォルダ %1 を作成できません。%2").arg(dir, why));
    }
    const auto writeFailure = [&dir](int error) {
        return documentFailed(QStringLiteral("PDFの出力フォルダ %1 に書き込めません。%2")
                                  .arg(dir, systemErrorText(error)));
    };
    // A run's first label in a folder clears what killed runs left there.
    if (hint.dir != dir) removeLeftovers(dir);
    // The bytes go to a hidden temporary file, removed again unless it became a label.
    QByteArray part = QFile::encodeName(dir + QStringLiteral("/%1%2-XXXXXX%3")
                                                  .arg(kTemporaryPrefix)
                                                  .arg(::getpid())
                                                  .arg(kTemporarySuffix));
    const int fd = ::mkostemps(part.data(), int(std::strlen(kTemporarySuffix)), O_CLOEXEC);
    if (fd < 0) return writeFailure(errno);
    struct Part {
        const QByteArray& path;
        int fd;
        bool kept = false;
        ~Part() {
            if (fd >= 0) ::close(fd);
            if (!kept) (void)::unlink(path.constData());
        }
    } temporary{part, fd};
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return writeFailure(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::fsync(fd) != 0) return writeFailure(errno);
    temporary.fd = -1;
    if (::close(fd) != 0) return writeFailure(errno);

    // The number after the highest in the folder; 0 when a label already has the last one.
    const auto firstFree = [&dir]() -> qint64 {
        thread_local const QRegularExpression numbered(QStringLiteral(R"(^label-(\d+)\.pdf$)"));
        qint64 next = 1;
        for (const QString& name :
             QDir(dir).entryList({QStringLiteral("label-*.pdf")}, QDir::Files)) {
            const auto m = numbered.match(name);
            if (!m.hasMatch()) continue;
            bool ok = false;
            const qint64 number = m.captured(1).toLongLong(&ok);
            // A number too large to count on is past the last one.
            if (!ok || number >= kLastLabelNumber) return 0;
            next = std::max(next, number + 1);
        }
        return next;
    };
    const auto full = [&dir] {
        return documentFailed(
            QStringLiteral("PDFの出力フォルダ %1 のラベル番号が上限 (%2) に達しました。"
                           "ラベルを別のフォルダに移すか、別の出力フォルダを指定してください。")
                .arg(dir)
                .arg(kLastLabelNumber));
    };
    bool known = hint.dir == dir && hint.next > 0;
    qint64 next = known ? hint.next : firstFree();  // 0: no number left
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (next <= 0) return full();
        const QString name =
            QStringLiteral("%1/label-%2.pdf").arg(dir).arg(next, 6, 10, QLatin1Char('0'));
        // Two programs printing at once never take the same name.
        if (moveToFreeName(QFile::decodeName(part), name)) {
            temporary.kept = true;
            hint = {dir, next < kLastLabelNumber ? next + 1 : kNumbersUsedUp};
            return Result::success();
        }
        if (errno != EEXIST)
            return documentFailed(QStringLiteral("PDFファイル %1 を作成できません。%2")
                                      .arg(name, systemErrorText(errno)));
        if (known) {
            // Another program writes into the folder too: after its highest number.
            known = false;
            next = firstFree();
        } else {
            next = next < kLastLabelNumber ? next + 1 : 0;
        }
    }
    return documentFailed(
        QStringLiteral("PDFの出力フォルダ %1 に書き込めるファイル名がありません。").arg(dir));
}

}  // namespace pellix::platform
