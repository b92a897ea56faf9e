#include "support/TestWindows.h"

#include "app/Windows.h"
#include "platform/Barcode.h"
#include "printing/windows/F_CustInput.h"
#include "support/TestServices.h"

namespace pellix::test {

std::unique_ptr<shell::WindowRegistry> programWindows(TestServices& ts) {
    auto windows = std::make_unique<shell::WindowRegistry>(ts.services, ts.printerChoice, ts.run);
    app::registerWindows(*windows);
    return windows;
}

printing::LabelData labelData(const QString& value, const QString& itemName, const QString& name,
                              const QString& price) {
    printing::LabelData data{value, itemName, name, price, QStringLiteral("JAN-") + value,
                             value, {}};
    platform::PictureSlot slot;
    (void)platform::BarcodeCopy(data.Text5.toLatin1(), 5, 25, 1, slot);
    data.Picture2 = slot.picture;
    return data;
}

printing::LabelOutcome printFormLabel(shell::WindowRegistry& windows,
                                      const printing::LabelData& data) {
    printing::F_CustInput* form = windows.load<printing::F_CustInput>();
    if (!form)
        return printing::LabelOutcome::failed(Result::failure(
            ErrorKind::LoadRefused, QStringLiteral("ラベルデータの画面を読み込めません。")));
    printing::FormLabels labels(windows.context(), printing::positions(*form));
    return labels.print(data);
}

}  // namespace pellix::test
