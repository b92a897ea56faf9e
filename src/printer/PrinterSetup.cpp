#include "printer/PrinterSetup.h"

#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"

#include <cmath>
#include <utility>

namespace pellix::printer::PrinterSetup {

using platform::PrinterProperty;

namespace {

constexpr double kTwipsPerTenthMm = 1440.0 / 254.0;
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// A length to a tenth of a millimetre, and back to twips as exactly as the tenths give it.
long tenthsOfMm(double twips) {
    return std::lround(twips / kTwipsPerTenthMm);
}
double twipsOf(double mm) {
    return double(std::lround(mm * 10)) * kTwipsPerTenthMm;
}

// Binds the first installed printer carrying the name; false when none does or it refuses.
bool bindByName(platform::PrinterSystem& printers, const QString& name) {
    const QStringList installed = printers.installedPrinters();
    for (int i = 0; i < installed.size(); ++i)
        if (sameDeviceName(installed[i], name)) return printers.bind(i);
    return false;
}

Result noPrinter() {
    return Result::failure(
        ErrorKind::PrinterUnknown,
        QStringLiteral("プリンタの設定を読み取れません。プリンタが使用できるか確認してください。"));
}

}  // namespace

bool sameDeviceName(const QString& a, const QString& b) {
    return a.toUpper() == b.toUpper();
}

platform::PrinterChoice choiceOfPrinter(platform::Services& services) {
    platform::PrinterSystem& printer = services.printers;
    platform::PrinterChoice choice;
    choice.printer = printer.deviceName().value_or(QString());

    // A setting that cannot be read stays unset.
    if (const auto paper = printer.get(PrinterProperty::PaperSize)) {
        if (*paper != platform::kUserDefinedPaper) {
            choice.paper = *paper;
        } else {
            const auto w = printer.width();
            const auto h = printer.height();
            // A page the dialog cannot show is sent as not read.
            if (w && h && platform::paperLengthFits(*w / kTwipsPerMm) &&
                platform::paperLengthFits(*h / kTwipsPerMm)) {
                choice.paper = platform::kUserDefinedPaper;
                choice.paperMm = QSizeF(tenthsOfMm(*w) / 10.0, tenthsOfMm(*h) / 10.0);
            }
        }
    }
    const std::pair<PrinterProperty, std::optional<int> platform::PrinterChoice::*> fields[] = {
        {PrinterProperty::PaperBin, &platform::PrinterChoice::paperBin},
        {PrinterProperty::PrintQuality, &platform::PrinterChoice::quality},
        {PrinterProperty::ColorMode, &platform::PrinterChoice::color},
        {PrinterProperty::Duplex, &platform::PrinterChoice::duplex},
        {PrinterProperty::Orientation, &platform::PrinterChoice::orientation},
        {PrinterProperty::Zoom, &platform::PrinterChoice::zoom},
    };
    for (const auto& [property, field] : fields) choice.*field = printer.get(property);
    choice.options = printer.driverOptions();
    return choice;
}

bool OpenPrinterDialog(platform::Services& services, QWidget* owner) {
    platform::PrinterSystem& printer = services.printers;
    platform::PrinterChoice choice = choiceOfPrinter(services);
    if (!services.printSetup.run(choice, owner)) return false;

    // A name that binds nothing is no error: the settings below then go to the printer bound
    // before.
    (void)bindByName(printer, choice.printer);

    // A setting left unset by the dialog is offered as code 0, which no printer takes.
    bool paperRejected = false;
    const int paper = choice.paper.value_or(0);
    if (paper != platform::kUserDefinedPaper) {
        paperRejected = !printer.set(PrinterProperty::PaperSize, paper);
    } else {
        paperRejected = !printer.set(PrinterProperty::PaperSize, platform::kUserDefinedPaper);
        paperRejected = !printer.setWidth(twipsOf(choice.paperMm.width())) || paperRejected;
        paperRejected = !printer.setHeight(twipsOf(choice.paperMm.height())) || paperRejected;
    }
    if (paperRejected)
        services.messages.show(owner, kBadPaperMessage, kBadPaperTitle,
                               platform::MessageBoxes::Icon::None);

    // The rest of the answer, each setting on its own. One that the printer rejects keeps its
    // value without a message: a printer without duplex or that paper source still prints the
    // label.
    const std::pair<PrinterProperty, std::optional<int>> rest[] = {
        {PrinterProperty::PaperBin, choice.paperBin},
        {PrinterProperty::PrintQuality, choice.quality},
        {PrinterProperty::ColorMode, choice.color},
        {PrinterProperty::Duplex, choice.duplex},
        {PrinterProperty::Orientation, choice.orientation},
        {PrinterProperty::Zoom, choice.zoom},
    };
    for (const auto& [property, value] : rest) (void)printer.set(property, value.value_or(0));
    printer.setDriverOptions(choice.options);

    // What the printer took is kept as its own, and it as the printer chosen last, so that the
    // choice holds after a restart too. Not keeping it spoils nothing of this run.
    if (Result kept = printer.keepChoice(); !kept)
        services.messages.show(owner, kept.message, kBadPaperTitle,
                               platform::MessageBoxes::Icon::Exclamation);
    return true;
}

Result SelectPrinter(platform::Services& services, const QString& deviceName,
                     std::int16_t paperSize, std::int16_t orientation, std::int16_t paperBin,
                     bool& bound) {
    bound = false;
    platform::PrinterSystem& printer = services.printers;
    // A name that binds nothing and codes that the printer rejects are no errors: the printer
    // keeps what it had, and the answer says whether it carries the name.
    (void)bindByName(printer, deviceName);
    (void)printer.set(PrinterProperty::PaperSize, paperSize);
    (void)printer.set(PrinterProperty::Orientation, orientation);
    (void)printer.set(PrinterProperty::PaperBin, paperBin);
    const auto name = printer.deviceName();
    if (!name) return noPrinter();
    bound = sameDeviceName(*name, deviceName);
    return Result::success();
}

Result SavePrinterChoice(platform::Services& services, SavedPrinterChoice& choice) {
    platform::PrinterSystem& printer = services.printers;
    const auto name = printer.deviceName();
    if (!name) return noPrinter();
    choice.deviceName = *name;
    const auto paper = printer.get(PrinterProperty::PaperSize);
    if (!paper) return noPrinter();
    choice.paperSize = std::int16_t(*paper);
    const auto orientation = printer.get(PrinterProperty::Orientation);
    if (!orientation) return noPrinter();
    choice.orientation = std::int16_t(*orientation);
    const auto bin = printer.get(PrinterProperty::PaperBin);
    if (!bin) return noPrinter();
    choice.paperBin = std::int16_t(*bin);
    return Result::success();
}

Result RestorePrinterChoice(platform::Services& services, const SavedPrinterChoice& choice,
                            bool& bound) {
    return SelectPrinter(services, choice.deviceName, choice.paperSize, choice.orientation,
                         choice.paperBin, bound);
}

}  // namespace pellix::printer::PrinterSetup
