#pragma once

// The continuous print job form: previews the worksheet and prints a label for every record; it
// also holds the label data that both runs fill and the renderer prints, and the count-down.

#include "platform/Barcode.h"
#include "platform/Result.h"
#include "printing/History.h"
#include "printing/PrintRun.h"
#include "printing/windows/JobForm.h"
#include "printing/windows/frmprinting.h"
#include "shell/windowing/Window.h"

#include <QElapsedTimer>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pellix::printing {

class PrinterSurface;

class F_CustInput : public JobForm {
    Q_OBJECT
  public:
    explicit F_CustInput(shell::AppContext& ctx);

    void Form_Load() override;
    // Starts the continuous run; does nothing while a run is in progress.
    void Command3_Click();

    // Visible controls.
    QTableView* DataGrid1 = nullptr;
    PreviewModel* Adodc1 = nullptr;  // the grid's data: every result column of the query
    QPushButton* Command3 = nullptr;
    QLabel* Label1 = nullptr;  // status line
    QPushButton* 閉じる = nullptr;

    // Label data: barcode value, item name, name, price, barcode text, copy of the barcode value.
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLineEdit* Text8 = nullptr;
    // Label origin X and Y in millimetres and the font size adjustment in points, as text.
    QLineEdit* Textsize1 = nullptr;
    QLineEdit* Textsize2 = nullptr;
    QLineEdit* Textsize3 = nullptr;
    // The database settings and the workbook path and query text made of them.
    WorkFields work;
    // The connection setting of the run, the paper setting, the count-down as text.
    QLineEdit* Text999 = nullptr;
    QLabel* Label_YOSHI = nullptr;
    QLabel* Label_PP = nullptr;
    // The barcode picture of the label; empty when the record gave no barcode.
    platform::PictureSlot Picture2;
    // The preview picture box and the barcode parameters it draws with.
    BarcodePreview* Picture1 = nullptr;
    BarcodeParameters bar;
    // Labels left to this opening of the form, shared by its runs.
    qint64 allowance = kLabelAllowance;

  protected:
    // The rows the allowance lets the next run print.
    std::optional<qint64> checkedRows() const override { return allowance; }
};

// Writes label data into the continuous form's label data fields, which show the record the
// run stands on; nothing reads them back to print.
void fillLabelData(F_CustInput& form, const LabelData& data);

// The titles in the boxes of the output layout dialog Form3 as they are now, an edited one
// included. A dialog that is not loaded is loaded without being shown; one that refuses to load
// fails the label (LoadRefused).
class LayoutDialogTitles final : public TitlesSource {
  public:
    explicit LayoutDialogTitles(shell::WindowRegistry& windows) : windows_(windows) {}
    Result titles(LabelTitles& titles) override;

  private:
    shell::WindowRegistry& windows_;
};

// How the job forms print their labels: on the context's surface (the application printer when
// it has none), with Form3's titles and the progress window, under the context's run control.
class FormLabels {
  public:
    // positions: the print position sizes of the form that prints.
    FormLabels(shell::AppContext& ctx, const std::array<QString, 3>& positions);
    ~FormLabels();
    FormLabels(const FormLabels&) = delete;
    FormLabels& operator=(const FormLabels&) = delete;

    // The context of a run over these labels.
    RunContext runContext();
    // Records the run of these labels in the print history when it is switched on (a history
    // set aside or that cannot be opened is told, and the run prints without it).
    void record(const QString& workbook, const QString& query);
    // Prints the label of label data as a run prints the record at that row.
    LabelOutcome print(const LabelData& data, qint64 row = 1);

  private:
    shell::AppContext& ctx_;
    LayoutDialogTitles titles_;
    std::unique_ptr<PrinterSurface> own_;  // on the application printer, when the context has none
    PrinterSurface& surface_;
    ProgressWindow progress_;
    LabelProgress* before_;
    std::array<QString, 3> positions_;
    std::unique_ptr<History> history_;
    std::unique_ptr<HistoryRecorder> recorder_;
};

// The print position sizes the continuous form holds in Textsize1 to Textsize3.
std::array<QString, 3> positions(const F_CustInput& form);

// A run as the job forms host it: the printer dialog owned by the form, the status line, the
// count-down in Label_PP of the continuous form, the label data shown in its fields, message
// boxes owned by the form.
class FormRunHost : public RunHost {
  public:
    // The paper label is the continuous form's; the partial run reads no paper setting.
    FormRunHost(shell::Window& form, QLabel* status, QLineEdit* text999, const bool& stop,
                QLabel* paper = nullptr);

    bool choosePrinter() override;
    Result reapplyPrinter() override;
    void connection(const QString& value) override;
    void paper(const QString& value) override;
    void status(const QString& caption) override;
    void countdown(qint64 value) override;
    void filled(const LabelData& data) override;
    void walking() override;
    void printing() override;
    void message(const QString& prompt, const QString& title,
                 platform::MessageBoxes::Icon icon) override;
    void progress(qint64 printed, qint64 total) override;
    void waitingForQueue(qint64 labels) override;
    bool withdrawWaiting(qint64 labels) override;
    bool stopRequested() const override;
    bool checksRows() const override { return true; }
    // The form's problem line and list show what the run found.
    void rowsChecked(const QList<RowProblem>& problems) override;
    bool printFaultyRows(qint64 rows) override;

    // After the run: the label data of the last record walked stands in the continuous form,
    // and the run's progress window closes.
    void finish();

  private:
    shell::AppContext& ctx_;
    QPointer<shell::Window> form_;
    QPointer<QLabel> status_;
    QPointer<QLineEdit> text999_;
    QPointer<QLabel> paper_;
    const bool& stop_;
    // The label data of the record the run stands on, written into the continuous form before a
    // label prints and when the run ends rather than for every row walked.
    std::optional<LabelData> pending_;
    QElapsedTimer sinceService_;
    // The problems of the rows the run checked, which the question before it names.
    QList<RowProblem> checked_;
};

}  // namespace pellix::printing
