#pragma once

#include "printing/RowCheck.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QTableWidget;

namespace pellix::printing {

class JobForm;

// The window that lists the problems found in the rows of a job form: row, column, value, kind
// and reason.
// Choosing a line selects its row in the form's grid, and the form's preview shows it.
class ProblemList final : public QWidget {
    Q_OBJECT
  public:
    ProblemList(JobForm* form, const QList<RowProblem>& problems);
    // Shows the problems anew.
    void setProblems(const QList<RowProblem>& problems);

    QTableWidget* List1 = nullptr;

  private:
    QPointer<JobForm> form_;
    QList<RowProblem> problems_;
};

}  // namespace pellix::printing
