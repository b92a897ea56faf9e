#pragma once

#include "printing/History.h"
#include "shell/windowing/Window.h"

#include <QList>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pellix::printing {

// The print history window "印刷履歴": the runs newest first with their counts, the labels of the
// chosen run with their states, the switch that keeps the history, and the resume, reprint and
// changed-rows prints.
class PrintHistory : public shell::Window {
    Q_OBJECT
  public:
    explicit PrintHistory(shell::AppContext& ctx);
    ~PrintHistory() override;

    // Runs the window shows at most (the newest).
    static constexpr qint64 kRunsShown = 1000;

    void Check1_Toggled(bool on);
    void List1_Changed();
    // 続きから印刷, 再印刷, 変更分のみ印刷.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    QCheckBox* Check1 = nullptr;      // 印刷履歴を記録する
    QTableWidget* List1 = nullptr;    // the runs
    QTableWidget* List2 = nullptr;    // the chosen run's labels
    QPushButton* Command1 = nullptr;  // 続きから印刷
    QPushButton* Command2 = nullptr;  // 再印刷
    QPushButton* Command3 = nullptr;  // 変更分のみ印刷
    QCheckBox* Check2 = nullptr;      // 未印刷の行も含める
    QLabel* Label1 = nullptr;         // the status line

  private:
    // Opens the history when it exists (or `create`); false when there is none.
    bool openHistory(bool create);
    void showRuns();
    qint64 chosenRun() const;
    // Asks, then prints the labels as a run of their own; `left` (what was left out of them) is
    // in the question, or told when no label is left.
    void printLabels(const QList<StoredLabel>& labels, const QString& question,
                     const QString& left = {});

    std::unique_ptr<History> history_;
    QList<HistoryRun> runs_;
    QList<HistoryLabel> labels_;
};

}  // namespace pellix::printing
