#include "platform/qt/PdfFolder.h"

#include "platform/PrinterSystem.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

QString pdfOutputDir() {
    const QString env = qEnvironmentVariable(kPdfDirVariable);
    if (!env.isEmpty()) return env;
    return QDir::homePath() + QStringLiteral("/Pellix/labels");
}

Result storeNumbered(const QString& dir, const QByteArray& bytes, NextNumber& hint) {
    if (!QDir().mkpath(dir))
        return documentFailed(QStringLiteral("PDFの出力フォルダ %1 を作成できません。").arg(dir));
    QTemporaryFile part(dir + QStringLiteral("/.label-XXXXXX.part"));
    const auto writeFailure = [&] {
        return documentFailed(QStringLiteral("PDFの出力フォルダ %1 に書き込めません。%2")
                                  .arg(dir, part.errorString()));
    };
    if (!part.open()) return writeFailure();
    if (part.write(bytes) != bytes.size() || !part.flush()) return writeFailure();
    if (::fsync(part.handle()) != 0)
        return documentFailed(QStringLiteral("PDFの出力フォルダ %1 に書き込めません。%2")
                                  .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    part.close();
    if (part.error() != QFileDevice::NoError) return writeFailure();

    // The number after the highest in the folder.
    const auto firstFree = [&dir] {
        thread_local const QRegularExpression numbered(QStringLiteral(R"(^label-(\d+)\.pdf$)"));
        qint64 next = 1;
        for (const QString& name :
             QDir(dir).entryList({QStringLiteral("label-*.pdf")}, QDir::Files)) {
            const auto m = numbered.match(name);
            if (m.hasMatch()) next = std::max(next, m.captured(1).toLongLong() + 1);
        }
        return next;
    };
    bool known = hint.dir == dir && hint.next > 0;
    qint64 next = known ? hint.next : firstFree();
    for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
        const QString name =
            QStringLiteral("%1/label-%2.pdf").arg(dir).arg(next, 6, 10, QLatin1Char('0'));
        // Two programs printing at once never take the same name.
        if (moveToFreeName(part.fileName(), name)) {
            hint = {dir, next + 1};
            return Result::success();
        }
        if (errno != EEXIST)
            return documentFailed(QStringLiteral("PDFファイル %1 を作成できません。%2")
                                      .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        if (known) {
            // Another program writes into the folder too: after its highest number.
            known = false;
            next = firstFree() - 1;
        }
    }
    return documentFailed(
        QStringLiteral("PDFの出力フォルダ %1 に書き込めるファイル名がありません。").arg(dir));
}

}  // namespace pellix::platform
