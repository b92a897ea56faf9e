#include "platform/qt/KeptPrinterChoice.h"

#include "platform/qt/DriverOptions.h"

#include "platform/MessageText.h"
#include "platform/PrinterSystem.h"
#include "settings/SettingsFile.h"

#include <cups/cups.h>
#include <QDir>
#include <cerrno>
#include <memory>

namespace pellix::platform {

namespace {

Result cannotKeep(const QString& what, const QString& reason) {
    return Result::failure(
        ErrorKind::SettingsWrite,
        QStringLiteral("プリンターの設定を保存できませんでした (%1)。%2").arg(what, reason));
}

// The kept names among options ("name=value"), in the order given.
QStringList keptOnly(const QStringList& options) {
    const QStringList names = keptOptionNames();
    QStringList out;
    for (const QString& o : options)
        if (names.contains(o.section(u'=', 0, 0))) out << o;
    return out;
}

// Options text as CUPS reads it ("name=value name=value") split into "name=value" entries.
QStringList parseOptions(const QString& text) {
    cups_option_t* list = nullptr;
    const int count = cupsParseOptions(text.toUtf8().constData(), 0, &list);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1=%2").arg(QString::fromUtf8(list[i].name),
                                           QString::fromUtf8(list[i].value));
    cupsFreeOptions(count, list);
    return out;
}

// The destination, "name" or "name/instance", that a "Default" line of an lpoptions file names,
// read with the CUPS library's own reader of such files; empty when the file names none.
QString defaultIn(const QString& path) {
    cups_file_t* file = cupsFileOpen(QFile::encodeName(path).constData(), "r");
    if (!file) return {};
    char line[8192];
    char* value = nullptr;
    int number = 0;
    QString found;
    while (cupsFileGetConf(file, line, sizeof line, &value, &number)) {
        if (value && qstricmp(line, "Default") == 0) {
            found = QString::fromUtf8(value).section(u' ', 0, 0, QString::SectionSkipEmpty);
            break;
        }
    }
    cupsFileClose(file);
    return found;
}

// The default destination the user's lpoptions names, else the one the system's lpoptions
// names; empty when neither names one (the default then is the environment's or the server's,
// which lpoptions does not hold).
QString lpoptionsDefault() {
    QString serverRoot = qEnvironmentVariable("CUPS_SERVERROOT");
    if (serverRoot.isEmpty()) serverRoot = QStringLiteral("/etc/cups");
    for (const QString& path : {QDir::homePath() + QStringLiteral("/.cups/lpoptions"),
                                serverRoot + QStringLiteral("/lpoptions")}) {
        const QString name = defaultIn(path);
        if (!name.isEmpty()) return name;
    }
    return {};
}

struct DestsDeleter {
    int count = 0;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};

// Writes the options as the queue's instance of the program into the user's lpoptions. The list
// written is the one CUPS reads (every destination, its instances and options), as lpoptions
// writes it, so the user's other settings stay; the default flag is set only on the destination
// the lpoptions files name, so that no default of the environment or of the server becomes one
// of the user's own.
Result writeInstance(const QString& queue, const QStringList& options) {
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const QByteArray name = queue.toUtf8();
    if (!cupsGetDest(name.constData(), nullptr, count, dests)) {
        cupsFreeDests(count, dests);
        return cannotKeep(
            QStringLiteral("%1/%2").arg(queue, QLatin1String(kCupsInstance)),
            QStringLiteral("CUPS サーバーにプリンター %1 が見つかりません。").arg(queue));
    }
    const QString def = lpoptionsDefault();
    const QString defName = def.section(u'/', 0, 0);
    const QString defInstance = def.section(u'/', 1);
    for (int i = 0; i < count; ++i) {
        const QString instance = QString::fromUtf8(dests[i].instance);
        dests[i].is_default = !def.isEmpty() && QString::fromUtf8(dests[i].name) == defName &&
                              instance == defInstance;
    }
    count = cupsAddDest(name.constData(), kCupsInstance, count, &dests);
    cups_dest_t* dest = cupsGetDest(name.constData(), kCupsInstance, count, dests);
    if (dest) {
        for (const QString& option : keptOptionNames())
            dest->num_options =
                cupsRemoveOption(option.toUtf8().constData(), dest->num_options, &dest->options);
        for (const QString& option : options)
            dest->num_options = cupsAddOption(option.section(u'=', 0, 0).toUtf8().constData(),
                                              option.section(u'=', 1).toUtf8().constData(),
                                              dest->num_options, &dest->options);
    }
    errno = 0;
    const int written = dest ? cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests) : -1;
    const int error = errno;
    cupsFreeDests(count, dests);
    if (written != 0)
        return cannotKeep(QStringLiteral("%1/%2").arg(queue, QLatin1String(kCupsInstance)),
                          QStringLiteral("lpoptions に書き込めません。%1")
                              .arg(error ? systemErrorText(error) : QString()));
    return Result::success();
}

}  // namespace

QStringList keptOptionNames() {
    return QStringList{QStringLiteral("media"), QStringLiteral("orientation-requested"),
                       QStringLiteral("print-color-mode"), QStringLiteral("sides"),
                       QStringLiteral("printer-resolution")} +
           driverOptionNames();
}

KeptPrinterChoice::KeptPrinterChoice(QString settingsFolder) : folder_(std::move(settingsFolder)) {}

namespace {

// The values of the program's own file; empty values when it is missing or unreadable.
QStringList readRow(const QString& folder) {
    QStringList values;
    if (!settings::readRecord(folder, settings::keptChoiceFile(), values))
        return QStringList(settings::keptChoiceFile().columns.size());
    return values;
}

}  // namespace

QString KeptPrinterChoice::lastPrinter() const {
    if (folder_.isEmpty()) return {};
    return readRow(folder_).value(0);
}

QStringList instanceOptionsOf(const QString& queue) {
    std::unique_ptr<cups_dest_t, DestsDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), kCupsInstance),
        DestsDeleter{1});
    if (!dest) return {};
    QStringList out;
    for (const QString& option : keptOptionNames())
        if (const char* v =
                cupsGetOption(option.toUtf8().constData(), dest->num_options, dest->options))
            out << QStringLiteral("%1=%2").arg(option, QString::fromUtf8(v));
    return out;
}

QStringList KeptPrinterChoice::optionsOf(const QString& printer) const {
    if (folder_.isEmpty()) return {};
    if (printer == kPdfPrinterName) return keptOnly(parseOptions(readRow(folder_).value(1)));
    return instanceOptionsOf(printer);
}

Result KeptPrinterChoice::keep(const QString& printer, const QStringList& options) {
    if (folder_.isEmpty()) return Result::success();
    const QStringList kept = keptOnly(options);
    if (printer != kPdfPrinterName) {
        if (Result r = writeInstance(printer, kept); !r) return r;
    }
    QString pdfOptions = readRow(folder_).value(1);
    if (printer == kPdfPrinterName) pdfOptions = kept.join(u' ');
    if (!QDir().mkpath(folder_))
        return cannotKeep(folder_, QStringLiteral("フォルダーを作成できません。"));
    return settings::writeRecord(folder_, settings::keptChoiceFile(), {printer, pdfOptions});
}

}  // namespace pellix::platform
