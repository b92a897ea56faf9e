#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace pellix::platform {

// A printer and its settings as the print set-up dialog shows them and answers them. A setting
// the printer could not report is nullopt; the dialog then shows its own default for it.
struct PrinterChoice {
    QString printer;  // a queue's name, or "Pellix PDF"
    // The paper code; for kUserDefinedPaper its size in paperMm (to a tenth of a millimetre,
    // portrait), which is empty for any other paper.
    std::optional<int> paper;
    QSizeF paperMm;
    std::optional<int> orientation;
    std::optional<int> duplex;
    std::optional<int> color;
    // Paper source, print quality and zoom: the dialog does not offer them, they travel through it.
    std::optional<int> paperBin;
    std::optional<int> quality;
    std::optional<int> zoom;
    // The printer's own options beyond paper that the queue's driver offers (darkness, print
    // rate, media tracking and the like), each "name=value" as the queue names them; empty for a
    // printer that offers none.
    QStringList options;

    bool operator==(const PrinterChoice&) const = default;
};

// The print set-up dialog: shows a printer choice, modal to the owner.
class PrintSetupDialog {
  public:
    virtual ~PrintSetupDialog() = default;
    // Shows the dialog with the choice; on confirmation fills it with the chosen printer and
    // settings and answers true; on cancel answers false and leaves the choice as it was.
    virtual bool run(PrinterChoice& choice, QWidget* owner) = 0;
};

}  // namespace pellix::platform
