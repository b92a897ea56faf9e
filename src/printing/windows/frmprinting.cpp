#include "printing/windows/frmprinting.h"

#include "platform/Fonts.h"
#include "printing/Module1.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "shell/windowing/WindowRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pellix::printing {

using shell::twipsRect;

frmprinting::frmprinting(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("   印刷処理中"));
    // The window is 5000 x 2300 twips with its frame; this is its client area.
    setClientTwips(4880, 2060);

    Label1 = new QLabel(QStringLiteral("伝票印刷処理中　しばらくお待ちください。"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(platform::namedFont(platform::kPGothic, 12, true));
    // A line of the bold face needs 270 twips, not 240.
    Label1->setGeometry(twipsRect(360, 360, 4515, 270));

    txtprogress = new QLineEdit(this);
    txtprogress->setObjectName(QStringLiteral("txtprogress"));
    txtprogress->setReadOnly(true);
    txtprogress->setFocusPolicy(Qt::NoFocus);
    // The full bar, 25 squares of the face, needs 4590 twips, not 4455.
    txtprogress->setGeometry(twipsRect(240, 840, 4590, 270));

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(240, 1170, 4590, 270));

    comcancel1 = new QPushButton(QStringLiteral("キャンセル"), this);
    comcancel1->setObjectName(QStringLiteral("comcancel1"));
    comcancel1->setGeometry(twipsRect(1560, 1500, 2055, 375));
    connect(comcancel1, &QPushButton::clicked, this, &frmprinting::comcancel1_Click);
}

void frmprinting::Form_Load() {
    txtprogress->clear();
    Label2->clear();
    placeTwips(3000, 3300);
}

void frmprinting::comcancel1_Click() {
    context().run.cancel();
    // The count-down is set to 1, not decreased: the run ends after this label.
    for (JobForm* form : {static_cast<JobForm*>(context().windows.find<F_CustInput>()),
                          static_cast<JobForm*>(context().windows.find<F_CustInput2>())})
        if (form) form->countdown = 1;
}

void ProgressWindow::started() {
    frmprinting* window = windows_.find<frmprinting>();
    if (!window) window = windows_.show<frmprinting>();
    if (window) {
        window->txtprogress->clear();
        window->repaint();
    }
}

void ProgressWindow::advanced(int marks) {
    // The user may have closed the window while the label printed.
    if (frmprinting* window = windows_.find<frmprinting>()) {
        window->txtprogress->setText(QString(marks, QChar(0x25A0)));
        window->repaint();
    }
}

void ProgressWindow::finished() {
    // The window stays for the run's next label and its wait for the queue: the run closes it.
}

}  // namespace pellix::printing
