/*
 * Helpers that build the program's windows over TestServices and print one label along the job
 * forms' path. The registry gets every window registered, a record of values becomes a label job,
 * and the loaded custom-input form supplies the print positions.
 */
#include "support/TestWindows.h"

#include "app/Windows.h"
#include "datasource/RecordSource.h"
#include "platform/Barcode.h"
#include "printing/windows/F_CustInput.h"
#include "support/TestServices.h"

namespace pellix::test {

std::unique_ptr<shell::WindowRegistry> programWindows(TestServices& ts) {
    auto windows = std::make_unique<shell::WindowRegistry>(ts.services, ts.printerChoice, ts.run);
    app::registerWindows(*windows);
    return windows;
}

printing::LabelJob labelData(const QString& value, const QString& itemName, const QString& name,
                             const QString& price) {
    return printing::recordLabel(datasource::Record::ofRow({value, itemName, name, price}));
}

printing::LabelOutcome printFormLabel(shell::WindowRegistry& windows,
                                      const printing::LabelJob& data) {
    printing::F_CustInput* form = windows.load<printing::F_CustInput>();
    // A registry that will not load the form gives a failed outcome instead of a null dereference.
    if (!form)
        return printing::LabelOutcome::failed(Result::failure(
            ErrorKind::LoadRefused, QStringLiteral("ラベルデータの画面を読み込めません。")));
    printing::FormLabels labels(windows.context(), printing::positions(*form));
    return labels.print(data);
}

}  // namespace pellix::test
