#include "shell/SettingsRecovery.h"

#include "platform/MessageText.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pellix::shell {
namespace {

// The declaration of each file that is read; none for the file nothing reads.
const settings::FileDeclaration* declarationOf(const QString& name) {
    for (const settings::FileDeclaration* file :
         {&settings::databaseFile(), &settings::outputFile(), &settings::positionFile()})
        if (file->name == name) return file;
    return nullptr;
}

bool readable(const QString& path, const settings::FileDeclaration* file) {
    if (!QFileInfo(path).isFile()) return false;
    if (!file) return true;
    QStringList values;
    return bool(settings::readRecordAt(path, *file, values));
}

// Copies `from` onto `to` through settings::writeAtomically(), so the target is never seen
// half-written.
Result copyAtomically(const QString& from, const QString& to) {
    QFile in(from);
    QByteArray bytes;
    errno = 0;
    if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
    if (!in.isOpen() || in.error() != QFileDevice::NoError)
        return Result::failure(ErrorKind::SettingsRead,
                               QStringLiteral("初期設定ファイル %1 を読めません（%2）")
                                   .arg(from, errno ? platform::systemErrorText(errno)
                                                    : QStringLiteral("読み込みエラー")));
    return settings::writeAtomically(to, bytes);
}

// The default database settings name the sample workbook by the place it was installed at. A
// tree moved since keeps the sample beside the default files: restored settings that name a
// missing workbook of the same name as a file there name that file instead, so a fresh settings
// folder reads the sample wherever the installed tree now lies.
Result followMovedSample(const QString& target, const QString& defaultsDir) {
    QStringList values;
    if (!settings::readRecordAt(target, settings::databaseFile(), values))
        return Result::success();  // reported by the check that follows the copy
    const QString db = values.value(0);
    if (db.isEmpty() || QFileInfo::exists(db)) return Result::success();
    const QFileInfo shipped(defaultsDir + QLatin1Char('/') + QFileInfo(db).fileName());
    if (!shipped.isFile()) return Result::success();
    values[0] = QDir::cleanPath(shipped.absoluteFilePath());
    return settings::save(target, settings::databaseFile().header(), values);
}

}  // namespace

QString RecoveryReport::message() const {
    if (ok()) return kRecoveryMessage;
    // One line per reason, naming every file that failed for it.
    QStringList reasons;
    QList<QStringList> files;
    for (const RecoveryFailure& f : failed) {
        qsizetype i = reasons.indexOf(f.reason);
        if (i < 0) {
            i = reasons.size();
            reasons << f.reason;
            files << QStringList();
        }
        files[i] << f.file;
    }
    QStringList lines;
    for (qsizetype i = 0; i < reasons.size(); ++i)
        lines << QStringLiteral("%1: %2").arg(files[i].join(QStringLiteral("、")), reasons[i]);
    return QStringLiteral("設定ファイルを復元できませんでした。\n%1\n初期設定ファイルの場所: %2")
        .arg(lines.join(QLatin1Char('\n')), QDir::toNativeSeparators(defaultsDir));
}

RecoveryReport recoverSettings(const QString& folder, const QString& defaultsDir) {
    RecoveryReport report;
    report.defaultsDir = defaultsDir;
    QString folderFailure;
    if (!QFileInfo(folder).isDir()) {
        report.folderCreated = QDir().mkpath(folder);
        if (!report.folderCreated)
            folderFailure = QStringLiteral("設定フォルダ %1 を作成できません").arg(folder);
    }
    const QStringList files{settings::kGeneralFile, settings::kDatabaseFile, settings::kOutputFile,
                            settings::kPositionFile};
    for (const QString& name : files) {
        const QString target = settings::filePath(folder, name);
        const settings::FileDeclaration* fields = declarationOf(name);
        if (readable(target, fields)) continue;
        auto fail = [&](const QString& reason) { report.failed << RecoveryFailure{name, reason}; };
        if (!folderFailure.isEmpty()) {
            fail(folderFailure);
            continue;
        }
        const QString source = defaultsDir + QLatin1Char('/') + name;
        if (!QFileInfo(source).isFile()) {
            fail(QStringLiteral("初期設定ファイルがありません"));
            continue;
        }
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink()) {
            const QString backup = target + QStringLiteral(".bak");
            // An old backup that cannot go makes the rename below fail, which is reported.
            (void)QFile::remove(backup);
            if (!QFile::rename(target, backup)) {
                fail(QStringLiteral("壊れたファイルを %1 に退避できません").arg(backup));
                continue;
            }
            report.backedUp << name;
        }
        Result copied = copyAtomically(source, target);
        if (copied && name == settings::kDatabaseFile)
            copied = followMovedSample(target, defaultsDir);
        if (!copied) {
            fail(copied.message);
            continue;
        }
        if (!readable(target, fields)) {
            fail(QStringLiteral("初期設定ファイル %1 の内容を読み込めません").arg(source));
            continue;
        }
        report.restored << name;
    }
    return report;
}

}  // namespace pellix::shell
