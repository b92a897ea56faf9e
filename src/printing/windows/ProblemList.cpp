#include "printing/windows/ProblemList.h"

#include "printing/windows/JobForm.h"
#include "shell/windowing/Window.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace pellix::printing {

ProblemList::ProblemList(JobForm* form, const QList<RowProblem>& problems)
    : QWidget(form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("ProblemList"));
    setWindowTitle(QStringLiteral("問題のある行"));
    List1 = new QTableWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setColumnCount(5);
    List1->setHorizontalHeaderLabels({QStringLiteral("行"), QStringLiteral("列"),
                                      QStringLiteral("値"), QStringLiteral("種別"),
                                      QStringLiteral("理由")});
    List1->verticalHeader()->hide();
    List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List1->setSelectionBehavior(QAbstractItemView::SelectRows);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setWordWrap(false);
    List1->horizontalHeader()->setStretchLastSection(true);
    List1->setGeometry(shell::twipsRect(120, 120, 9360, 4200));
    resize(shell::twipsRect(0, 0, 9600, 4440).size());
    connect(List1, &QTableWidget::currentCellChanged, this, [this](int line) {
        if (form_ && line >= 0 && line < problems_.size()) form_->selectRow(problems_[line].row);
    });
    setProblems(problems);
}

void ProblemList::setProblems(const QList<RowProblem>& problems) {
    problems_ = problems;
    const QSignalBlocker quiet(List1);
    List1->clearContents();
    List1->setRowCount(int(problems.size()));
    for (int i = 0; i < problems.size(); ++i) {
        const RowProblem& p = problems[i];
        const QString texts[5] = {QString::number(p.row), p.column, p.value,
                                  p.fault ? QStringLiteral("誤り") : QStringLiteral("注意"),
                                  p.reason};
        for (int c = 0; c < 5; ++c) List1->setItem(i, c, new QTableWidgetItem(texts[c]));
    }
    List1->resizeColumnsToContents();
}

}  // namespace pellix::printing
