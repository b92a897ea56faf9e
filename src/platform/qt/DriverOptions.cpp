#include "platform/qt/DriverOptions.h"

#include "platform/PrinterSystem.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>
#include <QHash>
#include <memory>

// A driver's own options and their choices are told by the queue's PPD alone (the destination
// functions tell only the standard IPP ones), which the CUPS library reads through its PPD
// functions; the library marks them deprecated in favour of the destination functions.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace pellix::platform {

namespace {

struct Known {
    const char* name;
    const char* label;
};

// The options offered, with their Japanese names: the label drivers' own (ZPL and others of
// CUPS's sample drivers) and the IPP Everywhere ones, as a driverless queue's description names
// them (print-quality is cupsPrintQuality there).
const Known kKnown[] = {
    {"Darkness", "濃度"},
    {"print-darkness", "濃度"},
    {"zePrintRate", "印字速度"},
    {"print-speed", "印字速度"},
    {"zeMediaTracking", "用紙検出"},
    {"MediaType", "用紙の種類"},
    {"media-type", "用紙の種類"},
    {"zeTearOffPosition", "ティアオフ位置"},
    {"cupsPrintQuality", "印刷品質"},
    {"print-quality", "印刷品質"},
};

struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// The driver's text of a choice, with the printer's own setting named in Japanese.
QString choiceText(const ppd_choice_t& choice) {
    const QString text = QString::fromUtf8(choice.text[0] ? choice.text : choice.choice);
    // The names IPP Everywhere queues give their print qualities, and the printer's own setting.
    static const QHash<QString, QString> known{
        {QStringLiteral("Printer Default"), QStringLiteral("プリンター本体の設定")},
        {QStringLiteral("Draft"), QStringLiteral("ドラフト")},
        {QStringLiteral("Normal"), QStringLiteral("標準")},
        {QStringLiteral("High"), QStringLiteral("高品質")}};
    return known.value(text, text);
}

}  // namespace

QStringList driverOptionNames() {
    QStringList names;
    for (const Known& k : kKnown) names << QString::fromLatin1(k.name);
    return names;
}

QList<DriverOption> driverOptionsOf(const QString& queue) {
    if (queue.isEmpty() || queue == kPdfPrinterName) return {};
    const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData());
    if (!file) return {};
    const QByteArray path(file);
    std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(path.constData()));
    ::unlink(path.constData());
    if (!ppd) return {};
    QList<DriverOption> out;
    for (const Known& k : kKnown) {
        ppd_option_t* option = ppdFindOption(ppd.get(), k.name);
        if (!option || option->num_choices < 2) continue;
        DriverOption o{QString::fromLatin1(k.name),
                       QString::fromUtf8(k.label),
                       {},
                       QString::fromUtf8(option->defchoice)};
        for (int i = 0; i < option->num_choices; ++i)
            o.choices.append(
                {QString::fromUtf8(option->choices[i].choice), choiceText(option->choices[i])});
        out.append(o);
    }
    return out;
}

}  // namespace pellix::platform
