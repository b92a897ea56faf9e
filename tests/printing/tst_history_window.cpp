// The print history window: the runs newest first with their counts, a run's labels, the switch,
// and a reprint of a chosen label from its recorded values, its tax-inclusive price line too.
#include "printing/History.h"
#include "printing/windows/PrintHistory.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/RecordingSurface.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

using namespace pellix;
using printing::LabelState;

// Each slot works on a fresh temporary config home with its defaults installed, test services with
// printer 0 bound, and the program's window registry built on them. The history file's path comes
// from the environment, so the tests write runs with printing::History before showing the window.
class tst_history_window : public QObject {
    Q_OBJECT

  private slots:
    // The home must exist before the services and registry are made, so that they read its
    // settings. A failed bind of printer 0 fails the slot before any window opens.
    void init();
    void cleanup();
    void runsAndLabels();
    void switchTurnsRecordingOn();
    void reprintKeepsPriceLine();
    void resumeBeyondTheAllowanceSaysSo();

  private:
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_history_window::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    ts = std::make_unique<test::TestServices>();
    QVERIFY(ts->printers.bind(0));
    registry = test::programWindows(*ts);
}

// Resets run in reverse order of creation: the windows go before the services they use, and the
// temporary home goes last.
void tst_history_window::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

// Two runs of three labels are recorded, and only the third label of the second run is Failed. The
// inner block ends the History before the window reads the same file.
void tst_history_window::runsAndLabels() {
    {
        printing::History history;
        QVERIFY(history.open(printing::historyPathFromEnvironment()));
        for (int run = 1; run <= 2; ++run) {
            const qint64 id = history.startRun({});
            for (int row = 1; row <= 3; ++row)
                history.addLabel(id, row,
                                 {QStringLiteral("490000000000%1").arg(row),
                                  QStringLiteral("品%1").arg(row),
                                  {},
                                  QStringLiteral("100")},
                                 QString::number(row),
                                 row == 3 && run == 2 ? LabelState::Failed : LabelState::Printed,
                                 {});
            QVERIFY(history.endRun(id, QStringLiteral("done")));
        }
    }
    QPointer<printing::PrintHistory> w = registry->show<printing::PrintHistory>();
    QVERIFY(w);
    QCOMPARE(w->List1->rowCount(), 2);
    // Newest first, with its counts.
    QCOMPARE(w->List1->item(0, 0)->text(), QStringLiteral("2"));
    // The newest run's labels are two printed and one failed, and columns 3 and 4 carry those two
    // counts.
    QCOMPARE(w->List1->item(0, 3)->text(), QStringLiteral("2"));
    QCOMPARE(w->List1->item(0, 4)->text(), QStringLiteral("1"));
    // List2 holds the three labels of the newest run, and its last row is that run's failed label.
    QCOMPARE(w->List2->rowCount(), 3);
    QCOMPARE(w->List2->item(2, 7)->text(), printing::stateText(LabelState::Failed));
    // Check1 is the recording switch, and an existing history file does not turn it on.
    QVERIFY(!w->Check1->isChecked());

    // The second label reprinted, after the question.
    w->List2->selectRow(1);
    // The reprint asks one question first. It is answered yes here, and its text names the count,
    // one label.
    ts->messages.answers = {true};
    w->Command2->click();
    QCOMPARE(ts->printers.printed.size(), 1);
    QVERIFY(ts->messages.shown.value(0).prompt.contains(u"1 枚"));
}

// Nothing is recorded in this slot, so the window lists no runs. Each change of the switch is read
// back from the settings folder through historyOn.
void tst_history_window::switchTurnsRecordingOn() {
    QPointer<printing::PrintHistory> w = registry->show<printing::PrintHistory>();
    QVERIFY(w);
    QCOMPARE(w->List1->rowCount(), 0);
    // Opening the window writes nothing.
    QVERIFY(!QFileInfo::exists(printing::historyPathFromEnvironment()));
    w->Check1->setChecked(true);
    QVERIFY(printing::historyOn(ts->services.settingsFolder));
    w->Check1->setChecked(false);
    QVERIFY(!printing::historyOn(ts->services.settingsFolder));
}

// Here the recorded label carries a fifth value, the tax-inclusive price line, which the reprint
// must draw from the history and not recompute.
void tst_history_window::reprintKeepsPriceLine() {
    {
        printing::History history;
        QVERIFY(history.open(printing::historyPathFromEnvironment()));
        const qint64 id = history.startRun({});
        history.addLabel(id, 1,
                         {QStringLiteral("4900000000017"),
                          QStringLiteral("品1"),
                          {},
                          QStringLiteral("1000"),
                          QStringLiteral("1,100円(税込)")},
                         QStringLiteral("1"), LabelState::Printed);
        QVERIFY(history.endRun(id, QStringLiteral("done")));
    }
    test::RecordingSurface surface;
    // Drawing goes to a RecordingSurface placed in the registry context, so the reprinted text can
    // be read back.
    registry->context().surface = &surface;
    QPointer<printing::PrintHistory> w = registry->show<printing::PrintHistory>();
    QVERIFY(w);
    w->List2->selectRow(0);
    ts->messages.answers = {true};
    w->Command2->click();
    // The pointer is cleared before the local surface is destroyed at the end of the slot, so the
    // context keeps no pointer to it.
    registry->context().surface = nullptr;
    QCOMPARE(surface.printed(QStringLiteral("1,100円(税込)")).size(), 1);
}

// A resume of more labels than one run prints says so before it starts: row 1 was to print 400
// copies, and one printed.
void tst_history_window::resumeBeyondTheAllowanceSaysSo() {
    {
        printing::History history;
        QVERIFY(history.open(printing::historyPathFromEnvironment()));
        const qint64 id = history.startRun({});
        QVERIFY(history.setRunRange(id, 1, 1));
        history.addLabel(id, 1, {QStringLiteral("4900000000017"), QStringLiteral("品1"), {}, {}},
                         QStringLiteral("1"), LabelState::Printed, {}, 400);
        QVERIFY(history.endRun(id, QStringLiteral("cancelled")));
    }
    QPointer<printing::PrintHistory> w = registry->show<printing::PrintHistory>();
    QVERIFY(w);
    // Answering no keeps the resume from starting, so the test sees only the question.
    ts->messages.answers = {false};
    w->Command1->click();
    QCOMPARE(ts->messages.shown.size(), 1);
    const QString asked = ts->messages.shown[0].prompt;
    // 400 copies less the 1 already printed leaves 399 to resume from row 1. The same prompt
    // states the limit of 300 labels per run.
    QVERIFY2(asked.contains(u"ラベル 399 枚を、1 行目から") &&
                 asked.contains(u"1 回に印刷できるのは 300 枚までです。"),
             qPrintable(asked));
}

QTEST_MAIN(tst_history_window)
#include "tst_history_window.moc"
