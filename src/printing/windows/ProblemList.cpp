/*
 * Lists a job form's row problems in a read-only table, in a top-level window that the form owns.
 * setProblems replaces both the stored list and the table. Choosing a line asks the form to select
 * that problem's row, matching the table line to problems_ by index. placeOver centres the window
 * over a widget inside that widget's screen, and Esc closes it.
 */
#include "printing/windows/ProblemList.h"

#include "printing/windows/JobForm.h"
#include "shell/windowing/Window.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <algorithm>

namespace pellix::printing {

namespace {

// Table column order; kColumns is the column count and sizes each row's text array.
enum Column { kRow, kColumn, kValue, kKind, kReason, kColumns };

}  // namespace

ProblemList::ProblemList(JobForm* form, const QList<RowProblem>& problems)
    : QWidget(form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("ProblemList"));
    setWindowTitle(QStringLiteral("問題のある行"));
    List1 = new QTableWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setColumnCount(kColumns);
    List1->setHorizontalHeaderLabels({QStringLiteral("行"), QStringLiteral("列"),
                                      QStringLiteral("値"), QStringLiteral("種別"),
                                      QStringLiteral("理由")});
    List1->verticalHeader()->hide();
    List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List1->setSelectionBehavior(QAbstractItemView::SelectRows);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setWordWrap(false);
    // A long value or reason is cut short with "…"; its tool tip holds the whole text.
    List1->setTextElideMode(Qt::ElideRight);
    List1->horizontalHeader()->setStretchLastSection(true);
    // The table takes the whole window and grows with it.
    auto* layout = new QVBoxLayout(this);
    const int margin = shell::twips(120);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(List1);
    resize(shell::twipsRect(0, 0, 9600, 4440).size());
    // The current row is -1 when the table is cleared, so it is checked against problems_ before
    // the form is asked.
    connect(List1, &QTableWidget::currentCellChanged, this, [this](int line) {
        if (form_ && line >= 0 && line < problems_.size()) form_->selectRow(problems_[line].row);
    });
    setProblems(problems);
}

void ProblemList::setProblems(const QList<RowProblem>& problems) {
    problems_ = problems;
    // Blocks currentCellChanged while the table is refilled, so the form's selection is not moved
    // by the refill itself.
    const QSignalBlocker quiet(List1);
    List1->clearContents();
    List1->setRowCount(int(problems.size()));
    for (int i = 0; i < problems.size(); ++i) {
        const RowProblem& p = problems[i];
        const QString texts[kColumns] = {QString::number(p.row), p.column, p.value,
                                         p.fault ? QStringLiteral("誤り") : QStringLiteral("注意"),
                                         p.reason};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c == kValue || c == kReason) item->setToolTip(texts[c]);
            List1->setItem(i, c, item);
        }
    }
    List1->resizeColumnsToContents();
    // A long value takes no more than a fifth of the window, so the kind and the reason stay in
    // sight.
    const int widest = std::max(
        width() / 5, List1->fontMetrics().horizontalAdvance(QStringLiteral("4901234567894  ")));
    // The cap is a fifth of the window but never narrower than the sample text; a 1000 px window
    // caps the value column at 200 px unless the sample text is wider.
    if (List1->columnWidth(kValue) > widest) List1->setColumnWidth(kValue, widest);
}

void ProblemList::placeOver(QWidget* over) {
    // Centred over the form, inside the screen it stands on.
    const QRect target(over->mapToGlobal(QPoint(0, 0)), over->size());
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(target.center());
    if (const QScreen* screen = over->screen()) {
        const QRect room = screen->availableGeometry();
        // When the window is wider or taller than the screen's free area, std::max keeps clamp's
        // upper bound from falling below its lower one, and the window is pinned to the left or
        // top edge.
        frame.moveLeft(std::clamp(frame.left(), room.left(),
                                  std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(),
                                 std::max(room.top(), room.bottom() - frame.height())));
    }
    move(frame.topLeft());
}

void ProblemList::keyPressEvent(QKeyEvent* event) {
    // Only a bare Esc closes; Esc with a modifier and every other key go to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace pellix::printing
