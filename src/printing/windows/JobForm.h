#pragma once

// What the two print job forms share: the run in progress and closing a form during it, the
// preview grid's model, the settings read from the settings files at load, and the failure
// messages of their loads.

#include "datasource/RecordSource.h"
#include "platform/Result.h"
#include "printing/PrintRun.h"
#include "printing/RowCheck.h"
#include "printing/windows/ProblemList.h"
#include "shell/windowing/Window.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTableView;

namespace pellix::printer {
class PreviewPanel;
}

namespace pellix::printing {

class PreviewModel;
class SheetStart;
struct WorkFields;

// Base of the two print job forms: a form runs one print run at a time, and a form closed during
// its run stops the run after the current label and closes then.
class JobForm : public shell::Window {
    Q_OBJECT
  public:
    explicit JobForm(shell::AppContext& ctx) : Window(ctx, Kind::Child) {}

    // The close button: closes the form, or during its run asks the run to stop.
    void 閉じる_Click();
    bool running() const { return running_; }

    // What the form's last run left: the label of the record it stood on last (none before a
    // run), the connection setting it read ("1": a printer is chosen per run) and its
    // count-down of labels still allowed (1 after the cancel button).
    std::optional<LabelJob> lastLabel;
    QString connection;
    qint64 countdown = 0;

    // The check of the rows the form's runs print: one line, "問題のある行: N 件", and the button
    // that lists the problems; the preview of the grid's current row beside the grid.
    QLabel* LabelProblems = nullptr;
    QPushButton* CommandProblems = nullptr;
    printer::PreviewPanel* PicturePreview = nullptr;
    // The start position on the label sheet, shown while a sheet is chosen.
    SheetStart* sheetStart = nullptr;

    // Checks the rows anew, with the titles and print positions as they are now, and shows the
    // number of rows with a problem.
    void checkRows();
    // Shows the problems found: the line, the button and the list while it is open.
    void showProblems(const QList<RowProblem>& problems);
    const QList<RowProblem>& problems() const { return problems_; }
    // The problem list button: opens the list, or brings it to the front.
    void CommandProblems_Click();
    // The list, while it is open.
    ProblemList* problemList() const { return list_; }
    // Makes the row (1 for the first record) the grid's current row, which the preview shows.
    void selectRow(qint64 row);
    // Shows the grid's current row in the preview.
    void previewCurrentRow();

  protected:
    // Sets up the problem line, its button and the preview panel at their places (twips), for
    // the form's grid, its model and its settings.
    void makeCheck(QTableView* grid, PreviewModel* model, WorkFields* work, QRect panel, QRect line,
                   QRect button);
    // Sets up the start position on the label sheet at its place (twips) below the form's
    // controls, for a form of that client size (twips) without it.
    void makeSheetStart(QRect row, QSize client);
    // Reads the chosen sheet at load: the form grows by the start position's row while a sheet
    // is chosen.
    void loadSheet();
    // The row whose label a run of this form prints first (row 1: the first record); none while
    // the form does not say.
    virtual std::optional<qint64> firstPrintedRow() const { return 1; }
    // The rows checked from the first record: as many as one run may print, so that the check
    // of a large worksheet does not hold the form up (the partial run checks its own range).
    virtual std::optional<qint64> checkedRows() const { return kLabelAllowance; }
    // Runs the form's print run, which is handed the flag that asks it to stop. Nothing happens
    // while a run is in progress in either form. Afterwards the form closes when the records
    // were exhausted or a close was asked for meanwhile; the form may be gone by then.
    void startRun(const std::function<RunOutcome(const bool& stop)>& run);
    void closeEvent(QCloseEvent* event) override;
    // When the form is brought to the front it follows a sheet chosen meanwhile (in the output
    // layout dialog): the start position's row, the check and the preview.
    void changeEvent(QEvent* event) override;
    void followSheet();

  private:
    // The print position sizes of the form.
    std::array<QString, 3> sizes() const;

    bool running_ = false;
    bool stopRequested_ = false;
    QTableView* grid_ = nullptr;
    PreviewModel* model_ = nullptr;
    WorkFields* work_ = nullptr;
    QList<RowProblem> problems_;
    QPointer<ProblemList> list_;
    QSize client_;  // twips, without the start position's row
};

// The problem line's text for the number of rows with a fault, and of rows with notes only.
QString problemLineText(qint64 rows, qint64 notes = 0);

// True while either job form runs a print run: a second run does not start meanwhile.
bool runInProgress(shell::WindowRegistry& windows);

// Every result column of an open source as plain text, for a job form's preview grid. The model
// holds only the rows the grid has reached: it reads the first ones when it is given the source,
// and more, a batch at a time under the query's time limit, as the grid scrolls to its last row.
// So a large or endless result costs no more memory than the operator looks at.
class PreviewModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Rows read at a time.
    static constexpr int kBatchRows = 256;
    // Rows the grid reads at most: as many as a worksheet has (a query without end goes on).
    static constexpr int kMostRows = 1048576;

    // Shows the result of the source from its current row; the first batch is read at once and
    // its failure returned. The model keeps the source open; another walk over it (a run) may
    // move it between two batches, and the model then finds its place again.
    Result setSource(std::shared_ptr<datasource::RecordSource> source);
    // While paused (a run walks the same source), nothing is read.
    void setPaused(bool paused) { paused_ = paused; }
    // Reads batches until the row (0-based) is held or the result ends; false when it is not.
    bool reach(int row);
    // The names of the result columns.
    const QStringList& columnNames() const { return columns_; }
    // The rows held, in the grid's order.
    const QList<QList<datasource::Field>>& rows() const { return rows_; }
    // What stopped the reading of rows, if anything did (the grid then ends there).
    const Result& failure() const { return failure_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  private:
    void readBatch(QList<QList<datasource::Field>>& into);

    std::shared_ptr<datasource::RecordSource> source_;
    QStringList columns_;
    QList<QList<datasource::Field>> rows_;
    qint64 first_ = 0;  // the source's row that the model's first row is
    bool paused_ = false;
    bool exhausted_ = true;  // the result ended, or reading it failed
    Result failure_;
};

// The preview grid of a job form: read-only, whole rows selected, plain text.
QTableView* makePreviewGrid(QWidget* parent, PreviewModel* model, QRect geometry);

// The settings of a job form read from the settings files at load.
struct WorkFields {
    // The print position sizes as stored (SIZE1 to SIZE3: origin X and Y in millimetres, size
    // adjustment in points).
    std::array<QString, 3> positions;
    QString path;       // the workbook path (DB of the database settings file)
    QString queryText;  // KENSAKU + "[" + TABLE + "$]"

    // Reads the print position sizes from the print position file of the settings folder.
    Result readPositions(const QString& folder);
    // Reads the workbook path and makes the query text of the database settings file of the
    // settings folder.
    Result readDatabase(const QString& folder);
};

// Title of the continuous job form's load failure box (the partial form's is kPartialLoadTitle).
inline const QString kContinuousLoadTitle = QStringLiteral(
    "設定エラー。データベースに接続できません。設定が不正かファイルにアクセスができません。");

}  // namespace pellix::printing
