#pragma once

// The continuous print job form: previews the worksheet and prints a label for every record.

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

    // The print position sizes, the workbook path and the query text read at load.
    WorkFields work;
    // The paper setting the last run read.
    QString paper;
    // Labels left to this opening of the form, shared by its runs.
    qint64 allowance = kLabelAllowance;

  protected:
    // The rows the allowance lets the next run print.
    std::optional<qint64> checkedRows() const override { return allowance; }
};

// The titles labels print as they are now (printer::currentTitles): those the output layout dialog
// Form3 holds while it is open, an edited one included, else those saved in the output settings
// file. When that file cannot be read, the dialog is loaded without being shown, which says so
// once and holds no titles; one that refuses to load fails the label (LoadRefused).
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
    // Prints a record's label as a run prints the record at that row.
    LabelOutcome print(const LabelJob& label, qint64 row = 1);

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

// The print position sizes the continuous form read at load.
std::array<QString, 3> positions(const F_CustInput& form);

// A run as the job forms host it: the printer dialog owned by the form, the status line, the
// count-down, connection setting and last label kept by the form, message boxes owned by the
// form.
class FormRunHost : public RunHost {
  public:
    FormRunHost(JobForm& form, QLabel* status, const bool& stop);

    bool choosePrinter() override;
    Result reapplyPrinter() override;
    void connection(const QString& value) override;
    void status(const QString& caption) override;
    void countdown(qint64 value) override;
    void filled(const LabelJob& label) override;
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

    // After the run: the label of the last record walked is the form's last label, and the
    // run's progress window closes.
    void finish();

  private:
    // Keeps the label of the record the run stands on as the form's last label.
    void keepLabel();

    shell::AppContext& ctx_;
    QPointer<JobForm> form_;
    QPointer<QLabel> status_;
    const bool& stop_;
    // The label of the record the run stands on, kept by the form before a label prints and when
    // the run ends rather than for every row walked.
    std::optional<LabelJob> pending_;
    QElapsedTimer sinceService_;
    // The problems of the rows the run checked, which the question before it names.
    QList<RowProblem> checked_;
};

}  // namespace pellix::printing
