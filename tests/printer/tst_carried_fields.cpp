// The settings dialogs write back the fields they do not edit as the file holds them when the
// dialog saves, so that another dialog's save made while this one was open is kept.
#include "printer/windows/Form13.h"
#include "printer/windows/Form17.h"
#include "printer/windows/Form3.h"
#include "printer/windows/Form7.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace pellix;

namespace {

QByteArray fileOf(const QStringList& header, const QStringList& values) {
    return *settings::encodeRecord(header) + *settings::encodeRecord(values);
}

QStringList positions() {
    QStringList v;
    for (int i = 0; i < int(settings::positionFile().columns.size()); ++i)
        v << QString::number(i % 7);
    return v;
}

}  // namespace

class tst_carried_fields : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void carriedFieldTakenFromFileAtSave_data();
    void carriedFieldTakenFromFileAtSave();
    void titleSavedWhileConnectionTypeIsOpenSurvives();

  private:
    std::unique_ptr<test::TempConfigHome> home;
    std::unique_ptr<test::TestServices> ts;
    std::unique_ptr<shell::WindowRegistry> registry;
};

void tst_carried_fields::init() {
    home = std::make_unique<test::TempConfigHome>();
    ts = std::make_unique<test::TestServices>();
    registry = test::programWindows(*ts);
}

void tst_carried_fields::cleanup() {
    registry.reset();
    ts.reset();
    home.reset();
}

void tst_carried_fields::carriedFieldTakenFromFileAtSave_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<int>("field");  // the carried field that another dialog changes
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QStringList>("written");

    const QStringList output{"T1", "T2", "11", "0"};
    QTest::newRow("Form3 YOSHI") << "Form3" << output << 2 << "9"
                                 << QStringList{"T1", "T2", "9", "0"};
    QTest::newRow("Form3 YOSHI emptied, stored as _")
        << "Form3" << output << 2 << "" << QStringList{"T1", "T2", "_", "0"};
    QTest::newRow("Form3 PRINTER")
        << "Form3" << output << 3 << "1" << QStringList{"T1", "T2", "11", "1"};
    QTest::newRow("Form7 TITLE1") << "Form7" << output << 0 << "新1"
                                  << QStringList{"新1", "T2", "11", "0"};
    QTest::newRow("Form7 TITLE2") << "Form7" << output << 1 << "新2"
                                  << QStringList{"T1", "新2", "11", "0"};
    QTest::newRow("Form7 PRINTER")
        << "Form7" << output << 3 << "1" << QStringList{"T1", "T2", "11", "1"};
    QTest::newRow("Form17 TITLE1")
        << "Form17" << output << 0 << "新1" << QStringList{"新1", "T2", "11", "0"};
    QTest::newRow("Form17 TITLE2")
        << "Form17" << output << 1 << "新2" << QStringList{"T1", "新2", "11", "0"};
    QTest::newRow("Form17 YOSHI, standalone")
        << "Form17" << output << 2 << "9" << QStringList{"T1", "T2", "9", "0"};
    QStringList moved = positions();
    moved[0] = QStringLiteral("別の店");
    QTest::newRow("Form13 a position") << "Form13" << positions() << 0 << "別の店" << moved;
    moved = positions();
    moved[90] = QStringLiteral("42.5");
    QTest::newRow("Form13 another position") << "Form13" << positions() << 90 << "42.5" << moved;
}

void tst_carried_fields::carriedFieldTakenFromFileAtSave() {
    QFETCH(QString, dialog);
    QFETCH(QStringList, loaded);
    QFETCH(int, field);
    QFETCH(QString, changed);
    QFETCH(QStringList, written);
    const bool positionFile = dialog == QLatin1String("Form13");
    const QString name = positionFile ? settings::kPositionFile : settings::kOutputFile;
    const QStringList header = positionFile ? settings::positionHeader() : settings::outputHeader();
    home->writeFile(name, fileOf(header, loaded));

    shell::Window* w = nullptr;
    QString button;
    if (dialog == QLatin1String("Form3")) {
        auto* f = registry->show<printer::Form3>();
        QVERIFY(f);
        f->Option1[0]->setChecked(true);
        w = f;
        button = QStringLiteral("Command4");
    } else if (dialog == QLatin1String("Form7")) {
        w = registry->show<printer::Form7>();
        button = QStringLiteral("Command3");
    } else if (dialog == QLatin1String("Form17")) {
        w = registry->show<printer::Form17>();
        button = QStringLiteral("Command1");
    } else {
        w = registry->show<printer::Form13>();
        button = QStringLiteral("Command1");
    }
    QVERIFY(w);

    // Another dialog saves while this one is open.
    QStringList meanwhile = loaded;
    meanwhile[field] = changed;
    home->writeFile(name, fileOf(header, meanwhile));

    auto* save = w->findChild<QPushButton*>(button);
    QVERIFY(save);
    QTest::mouseClick(save, Qt::LeftButton);

    QCOMPARE(home->readFile(name), fileOf(header, written));
}

void tst_carried_fields::titleSavedWhileConnectionTypeIsOpenSurvives() {
    home->writeFile(settings::kOutputFile,
                    fileOf(settings::outputHeader(), {"旧タイトル", "_", "999", "1"}));
    printer::Form17* type = registry->show<printer::Form17>();
    QVERIFY(type);
    printer::Form3* layout = registry->show<printer::Form3>();
    QVERIFY(layout);
    layout->Option1[0]->setChecked(true);
    layout->Text1->setText(QStringLiteral("新タイトル"));
    QTest::mouseClick(layout->Command4, Qt::LeftButton);
    QVERIFY(!registry->find<printer::Form3>());

    QTest::mouseClick(type->Command1, Qt::LeftButton);

    QCOMPARE(home->readFile(settings::kOutputFile),
             fileOf(settings::outputHeader(), {"新タイトル", "_", "999", "1"}));
}

QTEST_MAIN(tst_carried_fields)
#include "tst_carried_fields.moc"
