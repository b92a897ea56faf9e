#pragma once

#include "printing/SheetLayout.h"
#include "printing/SheetPlacement.h"

#include <QWidget>
#include <optional>

class QLabel;
class QSpinBox;

namespace pellix::printing {

// The start position on the label sheet in the job forms: "開始位置" with the position of the
// first label on the first sheet, and what the last run left ("前回の続き: 17 面目から"). Shown
// only while a sheet is chosen; with none the form is as it always was.
class SheetStart final : public QWidget {
    Q_OBJECT
  public:
    explicit SheetStart(QWidget* form);

    // Reads the chosen sheet of the settings folder and its next free position; shows the row
    // when a sheet is chosen and answers whether it did.
    bool load(const QString& folder);
    // The chosen sheet; none when no sheet is chosen.
    const std::optional<SheetLayout>& sheet() const { return sheet_; }
    // The sheet and the start position of the next run; none when no sheet is chosen.
    std::optional<SheetChoice> choice() const;
    int start() const;
    void setStart(int position);
    // After a run on the sheet: keeps the next free position and offers it.
    void ran(const QString& folder, int next);

    QLabel* LabelStart = nullptr;
    QSpinBox* TextStart = nullptr;
    QLabel* LabelContinue = nullptr;

  signals:
    void startChanged(int position);

  private:
    std::optional<SheetLayout> sheet_;
};

}  // namespace pellix::printing
