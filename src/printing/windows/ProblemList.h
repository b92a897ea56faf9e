#pragma once

#include "printing/RowCheck.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QTableWidget;

namespace pellix::printing {

class JobForm;

// The window that lists the problems found in the rows of a job form: row, column, value, kind
// and reason. It opens over its form; choosing a line selects its row in the form's grid, and
// the form's preview shows it.
class ProblemList final : public QWidget {
    Q_OBJECT
  public:
    ProblemList(JobForm* form, const QList<RowProblem>& problems);
    // Shows the problems anew.
    void setProblems(const QList<RowProblem>& problems);
    // Places the window over the widget (its job form), on the widget's screen.
    void placeOver(QWidget* over);

    QTableWidget* List1 = nullptr;

  protected:
    // Esc closes the list.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPointer<JobForm> form_;
    QList<RowProblem> problems_;
};

}  // namespace pellix::printing
