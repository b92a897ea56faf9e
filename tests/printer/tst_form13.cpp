// The print position adjustment dialog: sliders loaded from the file, kept in step with their
// labels and saved sizes, stored values out of range, saving with every other value carried
// through, and the failures of loading and saving.
#include "datasource/windows/setOracle.h"
#include "printer/OutputSettings.h"
#include "printer/PrintPositions.h"
#include "printer/windows/Form13.h"
#include "printer/windows/PreviewPanel.h"
#include "printing/Module1.h"
#include "printing/windows/F_CustInput.h"
#include "settings/SettingsFile.h"
#include "shell/windowing/WindowRegistry.h"
#include "support/RecordingSurface.h"
#include "support/TestServices.h"
#include "support/TestWindows.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <memory>

using namespace pellix;
using printer::Form13;
using Icon = platform::MessageBoxes::Icon;

namespace {

// A print position file's 99 values with the given adjustments. Field "47" holds a text with
// blanks at both ends, a comma and a double quote.
QStringList positions(const QString& size1, const QString& size2, const QString& size3) {
    // Index 0 holds the shop name, 1 an empty field and 2 to 4 the three adjustments, which later
    // code reads back as values[3] for the second; the loop then adds 89 values and four trailing
    // fields follow, 99 in all.
    QStringList v{QStringLiteral("丸山家具店"), QString(), size1, size2, size3,
                  QStringLiteral("12.5")};
    // Each other field is its index times 1.5, e.g. "4.5" for 3, so every column holds a distinct
    // text.
    for (int i = 2; i <= 90; ++i)
        v << (i == 47 ? QStringLiteral(" 四十七, \"番\" ") : QString::number(i * 1.5));
    v << QStringLiteral("ペリックス") << QStringLiteral("100-0001")
      << QStringLiteral("東京都千代田区") << QStringLiteral("03-1234-5678");
    return v;
}

// A header record followed by one value record; a test passes its own header to rename a column.
QByteArray positionFile(const QStringList& values,
                        const QStringList& header = settings::positionHeader()) {
    return *settings::encodeRecord(header) + *settings::encodeRecord(values);
}

}  // namespace

class tst_form13 : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void loadsSliders();
    void storedAdjustmentOutOfRange_data();
    void storedAdjustmentOutOfRange();
    void slidersKeepLabelsAndSizesInStep();
    void save_data();
    void save();
    void savedAdjustmentMovesThePrintedLabel();
    void storedAdjustmentBeyondRangePrintsAtTheBound_data();
    void storedAdjustmentBeyondRangePrintsAtTheBound();
    void closingWithoutSavingKeepsFile();
    void loadFailureLeavesDialogUnopened_data();
    void loadFailureLeavesDialogUnopened();
    void failedSaveKeepsDialogOpen();
    void previewFollowsSlidersUnsaved();
    void previewOnTheStoredPaper_data();
    void previewOnTheStoredPaper();

  private:
    // Writes the values as the position file and shows the dialog, returning null when the dialog
    // refuses to open.
    Form13* open(const QStringList& values);
    void printFromPositionFile(test::RecordingSurface& printer);

    // Rebuilt by init for every test and released by cleanup in the reverse order of creation:
    // windows, then services, then the temporary home.
    std::unique_ptr<test::TempConfigHome> home_;
    std::unique_ptr<test::TestServices> services_;
    std::unique_ptr<shell::WindowRegistry> windows_;
};

void tst_form13::init() {
    home_ = std::make_unique<test::TempConfigHome>();
    services_ = std::make_unique<test::TestServices>();
    windows_ = test::programWindows(*services_);
}

void tst_form13::cleanup() {
    windows_.reset();
    services_.reset();
    home_.reset();
}

Form13* tst_form13::open(const QStringList& values) {
    home_->writeFile(settings::kPositionFile, positionFile(values));
    return windows_->show<Form13>();
}

void tst_form13::loadsSliders() {
    Form13* w = open(positions("5", "-3", "0"));
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(services_->messages.shown.isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("印刷位置調整"));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(0xFF, 0xE0, 0xC0));

    // Each slider runs from -20 to 20 in steps of 1, and its label and the matching sizes() text
    // show the same number as the slider.
    const QSlider* sliders[3] = {w->Slider1, w->Slider2, w->Slider3};
    const QLabel* labels[3] = {w->Label14, w->Label15, w->Label16};
    const int expected[3] = {5, -3, 0};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sliders[i]->minimum(), -20);
        QCOMPARE(sliders[i]->maximum(), 20);
        QCOMPARE(sliders[i]->singleStep(), 1);
        QCOMPARE(sliders[i]->value(), expected[i]);
        QCOMPARE(labels[i]->text(), QString::number(expected[i]));
        QCOMPARE(w->sizes()[i], QString::number(expected[i]));
    }
    // The notice stays empty when all three stored values fit the sliders exactly.
    QVERIFY(w->LabelNotice->text().isEmpty());
    QCOMPARE(w->findChild<QSlider*>("Slider2"), w->Slider2);
    QCOMPARE(w->findChild<QLabel*>("Label9")->text(), QStringLiteral("上"));
    QCOMPARE(w->findChild<QLabel*>("Label8")->text(), QStringLiteral("下"));
    QCOMPARE(w->Command1->text(), QStringLiteral("保存設定"));
}

void tst_form13::storedAdjustmentOutOfRange_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("exact");
    // A stored text that is not a whole number in range is shown as the nearest slider value: 25
    // clamps to 20, 5.6 rounds to 6, -2.5 rounds away from zero to -3, and texts that are no
    // finite ASCII number show 0. "2.0" and " 7 " count as exact and raise no notice.
    QTest::newRow("above the range") << "25" << 20 << false;
    QTest::newRow("below the range") << "-21" << -20 << false;
    QTest::newRow("fraction") << "5.6" << 6 << false;
    QTest::newRow("negative half") << "-2.5" << -3 << false;
    QTest::newRow("no number") << "abc" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("infinity") << "inf" << 0 << false;
    QTest::newRow("full-width digits") << "５" << 0 << false;
    QTest::newRow("whole number written with a point") << "2.0" << 2 << true;
    QTest::newRow("blanks around") << " 7 " << 7 << true;
    QTest::newRow("right end") << "20" << 20 << true;
}

void tst_form13::storedAdjustmentOutOfRange() {
    QFETCH(QString, stored);
    QFETCH(int, shown);
    QFETCH(bool, exact);
    // Only the second adjustment, values[3], takes the row's text; the first and third at 1 and -1
    // check that the odd value does not spill into its neighbours.
    QStringList values = positions("1", stored, "-1");
    Form13* w = open(values);
    QVERIFY(w);
    QVERIFY(services_->messages.shown.isEmpty());
    QCOMPARE(w->Slider2->value(), shown);
    QCOMPARE(w->Label15->text(), QString::number(shown));
    QCOMPARE(w->sizes()[1], QString::number(shown));
    QCOMPARE(w->Slider1->value(), 1);
    QCOMPARE(w->Slider3->value(), -1);
    if (exact) {
        QVERIFY(w->LabelNotice->text().isEmpty());
    } else {
        // The dialog names the row and the stored text it could not show.
        const QString notice = w->LabelNotice->text();
        // The notice quotes the stored text in corner brackets after the row's name, and names
        // only the row that failed.
        QVERIFY2(notice.contains(QStringLiteral("縦　位置調整「%1」").arg(stored)),
                 qPrintable(notice));
        QVERIFY2(!notice.contains(QStringLiteral("横　位置調整")), qPrintable(notice));
        QVERIFY(w->LabelNotice->isVisible());
    }
    // Saving stores what the slider shows.
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    // Even exact rows are rewritten in the slider's form, so " 7 " is saved as "7" and "2.0" as
    // "2".
    values[3] = QString::number(shown);
    QCOMPARE(home_->readFile(settings::kPositionFile), positionFile(values));
}

void tst_form13::slidersKeepLabelsAndSizesInStep() {
    Form13* w = open(positions("0", "0", "0"));
    QSlider* sliders[3] = {w->Slider1, w->Slider2, w->Slider3};
    const QLabel* labels[3] = {w->Label14, w->Label15, w->Label16};
    for (int i = 0; i < 3; ++i) {
        // Home, Right and End walk the slider to -20, -19 and 20, and the label and sizes() follow
        // each key at once.
        QTest::keyClick(sliders[i], Qt::Key_Home);
        QCOMPARE(labels[i]->text(), QStringLiteral("-20"));
        QCOMPARE(w->sizes()[i], QStringLiteral("-20"));
        QTest::keyClick(sliders[i], Qt::Key_Right);
        QCOMPARE(labels[i]->text(), QStringLiteral("-19"));
        QCOMPARE(w->sizes()[i], QStringLiteral("-19"));
        QTest::keyClick(sliders[i], Qt::Key_End);
        QCOMPARE(labels[i]->text(), QStringLiteral("20"));
        QCOMPARE(w->sizes()[i], QStringLiteral("20"));
    }
    // Moving a slider changes only the dialog.
    QCOMPARE(home_->readFile(settings::kPositionFile), positionFile(positions("0", "0", "0")));
}

void tst_form13::save_data() {
    QTest::addColumn<bool>("moveSlider2ToRightEnd");
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("untouched") << false << positions("5", "-3", "0");
    QTest::newRow("Slider2 at its right end") << true << positions("5", "20", "0");
}

void tst_form13::save() {
    QFETCH(bool, moveSlider2ToRightEnd);
    QFETCH(QStringList, saved);
    const QByteArray before = positionFile(positions("5", "-3", "0"));
    home_->writeFile(settings::kPositionFile, before);
    // A database settings file pointing at the sample workbook lets the setOracle window open
    // alongside, so the test can see that saving closes it too.
    home_->writeFile(
        settings::kDatabaseFile,
        *settings::encodeRecord(settings::databaseHeader()) +
            *settings::encodeRecord({test::testData("sample.xls"), "sheet1", "select * from "}));
    QVERIFY(windows_->show<datasource::setOracle>());
    Form13* w = windows_->show<Form13>();
    QVERIFY(w);
    if (moveSlider2ToRightEnd) {
        QTest::keyClick(w->Slider2, Qt::Key_End);
        QCOMPARE(w->Label15->text(), QStringLiteral("20"));
    }
    // The hook runs while the message box is up, so it records whether both windows had already
    // closed before the confirmation appeared.
    bool dialogsGoneWhileShown = false;
    services_->messages.whileShown = [&](const test::ShownMessage&) {
        dialogsGoneWhileShown =
            !windows_->find<Form13>() && !windows_->find<datasource::setOracle>();
    };
    QTest::mouseClick(w->Command1, Qt::LeftButton);

    const QByteArray after = home_->readFile(settings::kPositionFile);
    QCOMPARE(after, positionFile(saved));
    // Saving an untouched dialog writes the file back byte for byte.
    if (!moveSlider2ToRightEnd) QCOMPARE(after, before);
    // Field "47" comes back as it was, blanks, comma and quote included.
    QStringList row;
    // Reading the saved record through readRecord and indexing by the column named "47" checks the
    // field by name, not only by its place in the bytes.
    QVERIFY(settings::readRecord(home_->settingsDir(), settings::positionFile(), row));
    QCOMPARE((QStringList{row[settings::positionFile().indexOf(QStringLiteral("47"))], row[3]}),
             (QStringList{QStringLiteral(" 四十七, \"番\" "), saved[3]}));

    // Exactly one box is shown, the information that the settings changed.
    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.prompt, QStringLiteral("設定が変更されました｡"));
    QCOMPARE(box.title, QStringLiteral("設定変更"));
    QCOMPARE(box.icon, Icon::Information);
    QVERIFY(dialogsGoneWhileShown);
}

// One label printed as the continuous print job form prints it: the form opened afresh, its load
// reading the adjustments from the print position file, the label data filled as a run fills it.
void tst_form13::printFromPositionFile(test::RecordingSurface& printer) {
    // Unloading first makes the next load a fresh form whose load reads the position file as it is
    // now, not adjustments kept from an earlier print.
    windows_->unload<printing::F_CustInput>();
    printing::F_CustInput* form = windows_->load<printing::F_CustInput>();
    QVERIFY(form);
    // The recording surface is lent to the context only for this one label and cleared afterwards,
    // since it belongs to the caller.
    windows_->context().surface = &printer;
    const printing::LabelOutcome label =
        test::printFormLabel(*windows_, test::labelData(QStringLiteral("4901234567894")));
    windows_->context().surface = nullptr;
    // A failed QVERIFY here only returns from this helper, so callers check
    // QTest::currentTestFailed after it.
    QVERIFY(label.printed());
}

void tst_form13::savedAdjustmentMovesThePrintedLabel() {
    home_->installDefaults({settings::kOutputFile});
    home_->writeFile(settings::kPositionFile, positionFile(positions("0", "0", "0")));
    test::RecordingSurface before;
    printFromPositionFile(before);
    QVERIFY(!QTest::currentTestFailed());

    Form13* w = windows_->show<Form13>();
    QTest::keyClick(w->Slider2, Qt::Key_End);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QVERIFY(!windows_->find<Form13>());

    test::RecordingSurface after;
    printFromPositionFile(after);
    QVERIFY(!QTest::currentTestFailed());
    // The form read the saved file: the second adjustment is now "20" and the others stay "0".
    QCOMPARE(
        printing::positions(*windows_->find<printing::F_CustInput>()),
        (std::array<QString, 3>{QStringLiteral("0"), QStringLiteral("20"), QStringLiteral("0")}));

    // Everything the label prints, prints 20 mm lower and nothing else changes.
    QCOMPARE(after.ops.size(), before.ops.size());
    // The first print must have drawn text and exactly one picture, so the comparison below covers
    // both kinds.
    QVERIFY(before.count(test::RecordingSurface::Kind::Print) > 0);
    QCOMPARE(before.count(test::RecordingSurface::Kind::Picture), 1);
    for (qsizetype i = 0; i < before.ops.size(); ++i) {
        const test::RecordingSurface::Op& a = before.ops[i];
        const test::RecordingSurface::Op& b = after.ops[i];
        QCOMPARE(b.kind, a.kind);
        QCOMPARE(b.text, a.text);
        QCOMPARE(b.size, a.size);
        QCOMPARE(b.x, a.x);
        // Page breaks and the end of the document carry no position to compare.
        if (a.kind == test::RecordingSurface::Kind::NewPage ||
            a.kind == test::RecordingSurface::Kind::EndDoc)
            continue;
        QCOMPARE(b.y - a.y, 20.0);
        // Lines move at both ends; x and every other field stay as they were.
        if (a.kind == test::RecordingSurface::Kind::Line) QCOMPARE(b.y2 - a.y2, 20.0);
    }
}

void tst_form13::storedAdjustmentBeyondRangePrintsAtTheBound_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("used");
    // Out-of-range texts reach the printed label clamped to the slider's bounds, while a fraction
    // within range such as -3.5 passes unrounded, unlike the dialog, which shows -2.5 as -3.
    QTest::newRow("far below") << "-1e300"
                               << "-20";
    QTest::newRow("far above") << "1e300"
                               << "20";
    QTest::newRow("just above") << "20.5"
                                << "20";
    QTest::newRow("within") << "-3.5"
                            << "-3.5";
}

// The job forms hand the label the adjustment within the slider's range.
void tst_form13::storedAdjustmentBeyondRangePrintsAtTheBound() {
    QFETCH(QString, stored);
    QFETCH(QString, used);
    home_->installDefaults({settings::kOutputFile});
    // The first and third adjustments take the row's text and the second stays 0, so both clamped
    // positions are checked at once.
    home_->writeFile(settings::kPositionFile, positionFile(positions(stored, "0", stored)));
    test::RecordingSurface printer;
    printFromPositionFile(printer);
    QVERIFY(!QTest::currentTestFailed());
    const printing::F_CustInput* form = windows_->find<printing::F_CustInput>();
    QVERIFY(form);
    const std::array<QString, 3> sizes = printing::positions(*form);
    QCOMPARE(sizes[0], used);
    QCOMPARE(sizes[2], used);
}

void tst_form13::closingWithoutSavingKeepsFile() {
    const QByteArray before = positionFile(positions("5", "-3", "0"));
    home_->writeFile(settings::kPositionFile, before);
    Form13* w = windows_->show<Form13>();
    QTest::keyClick(w->Slider1, Qt::Key_End);
    // Closing the frame directly, not through the save button, discards the moved slider.
    QVERIFY(w->frame()->close());
    // QTRY_VERIFY polls until the registry no longer holds the dialog.
    QTRY_VERIFY(!windows_->find<Form13>());
    QCOMPARE(home_->readFile(settings::kPositionFile), before);
    // A fresh dialog reads the file again and shows the stored 5, not the 20 the closed one had.
    QCOMPARE(windows_->show<Form13>()->Slider1->value(), 5);
}

void tst_form13::loadFailureLeavesDialogUnopened_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("folderInPlace");
    const QStringList values = positions("5", "-3", "0");
    QStringList header = settings::positionHeader();
    // Each row breaks the file in one way: absent, no value row, 98 of 99 values, only two
    // columns, column "47" renamed, a value row that is not valid Shift-JIS, or a folder where the
    // file should be.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("header only") << *settings::encodeRecord(header) << false;
    QTest::newRow("value row cut short") << positionFile(values.mid(0, 98)) << false;
    QTest::newRow("sizes missing")
        << *settings::encodeRecord(header.mid(0, 2)) + *settings::encodeRecord(values.mid(0, 2))
        << false;
    header[header.indexOf(QStringLiteral("47"))] = QStringLiteral("47X");
    QTest::newRow("column 47 missing") << positionFile(values, header) << false;
    QTest::newRow("not Shift-JIS")
        << *settings::encodeRecord(settings::positionHeader()) + QByteArray("\"\x82\"\r\n")
        << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void tst_form13::loadFailureLeavesDialogUnopened() {
    QFETCH(QByteArray, file);
    QFETCH(bool, folderInPlace);
    // The settings folder exists in every row, so the missing-file row tests an absent file and
    // not an absent folder.
    QDir().mkpath(home_->settingsDir());
    if (!file.isEmpty()) home_->writeFile(settings::kPositionFile, file);
    if (folderInPlace)
        QVERIFY(QDir().mkpath(settings::filePath(home_->settingsDir(), settings::kPositionFile)));

    // show returns null when loading fails, and find confirms that no dialog was registered.
    QVERIFY(!windows_->show<Form13>());
    QVERIFY(!windows_->find<Form13>());
    // Exactly one exclamation box, naming the position file's full path.
    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.title, QStringLiteral("設定エラー"));
    QCOMPARE(box.icon, Icon::Exclamation);
    QVERIFY2(box.prompt.startsWith(QStringLiteral("印刷位置調整を開けません。")),
             qPrintable(box.prompt));
    QVERIFY2(box.prompt.contains(settings::filePath(home_->settingsDir(), settings::kPositionFile)),
             qPrintable(box.prompt));
    // Deleting the windows scheduled with deleteLater first keeps topLevelWidgets from listing
    // ones already on their way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
    // Failing to open must not create the missing file.
    if (file.isEmpty() && !folderInPlace)
        QVERIFY(!QFile::exists(settings::filePath(home_->settingsDir(), settings::kPositionFile)));
}

void tst_form13::failedSaveKeepsDialogOpen() {
    home_->writeFile(
        settings::kDatabaseFile,
        *settings::encodeRecord(settings::databaseHeader()) +
            *settings::encodeRecord({test::testData("sample.xls"), "sheet1", "select * from "}));
    // setOracle is open so the test can see that it stays open when the save fails.
    QVERIFY(windows_->show<datasource::setOracle>());
    Form13* w = open(positions("5", "-3", "0"));
    QTest::keyClick(w->Slider2, Qt::Key_End);
    // The file's place is taken by a folder, so the save cannot replace it.
    QVERIFY(QFile::remove(settings::filePath(home_->settingsDir(), settings::kPositionFile)));
    QVERIFY(QDir().mkpath(settings::filePath(home_->settingsDir(), settings::kPositionFile)));
    QTest::mouseClick(w->Command1, Qt::LeftButton);

    QCOMPARE(services_->messages.shown.size(), 1);
    const test::ShownMessage& box = services_->messages.shown[0];
    QCOMPARE(box.title, QStringLiteral("設定変更エラー"));
    QCOMPARE(box.icon, Icon::Critical);
    QVERIFY2(box.prompt.startsWith(QStringLiteral("設定を保存できませんでした。")),
             qPrintable(box.prompt));
    QVERIFY2(box.prompt.contains(settings::filePath(home_->settingsDir(), settings::kPositionFile)),
             qPrintable(box.prompt));
    // The dialog stays open as it was, the unsaved 20 still on Slider2 and its label, and
    // setOracle is left open too.
    QCOMPARE(windows_->find<Form13>(), w);
    QCOMPARE(w->Slider2->value(), 20);
    QCOMPARE(w->Label15->text(), QStringLiteral("20"));
    QVERIFY(windows_->find<datasource::setOracle>());
}

namespace {

// The box of the ink of an image: every pixel that is not white (at the panel's scale the label's
// small texts are grey).
QRect inkBox(const QImage& image) {
    // The union of one-pixel rectangles gives the bounding box of every pixel with grey level
    // under 240; an image with no ink gives an empty rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 240) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// The preview shows the first record's label as the sliders place it, before anything is saved.
void tst_form13::previewFollowsSlidersUnsaved() {
    home_->installDefaults();
    QVERIFY(services_->printers.bind(0));
    Form13* w = open(positions("0", "0", "0"));
    QVERIFY(w);
    const printer::PreviewPanel* panel = w->PicturePreview;
    QVERIFY(panel->isVisible());
    QVERIFY(panel->page().outcome.printed());
    const QRect before = inkBox(panel->page().image);
    QVERIFY(!before.isEmpty());

    // Moving the first two sliders must shift the ink by the panel's pixels for 10 and 5, within 2
    // pixels for rounding.
    w->Slider1->setValue(10);
    w->Slider2->setValue(5);
    const QRect after = inkBox(panel->page().image);
    const double right = panel->page().pixels(10);
    const double down = panel->page().pixels(5);
    QVERIFY2(qAbs(after.left() - before.left() - right) <= 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(before.left()).arg(after.left())));
    QVERIFY2(qAbs(after.top() - before.top() - down) <= 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(before.top()).arg(after.top())));
    // Raising the third slider makes the inked box taller than after the shift.
    w->Slider3->setValue(6);
    QVERIFY(inkBox(panel->page().image).height() > after.height());

    // Nothing is saved by moving the sliders.
    printer::PrintPositions stored;
    // The position file still holds 0 for the first adjustment.
    QVERIFY(printer::PrintPositions::read(home_->settingsDir(), stored));
    QCOMPARE(stored.sizes[0], QStringLiteral("0"));
}

void tst_form13::previewOnTheStoredPaper_data() {
    QTest::addColumn<QString>("yoshi");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QSizeF>("pageMm");
    // Rows set the stored paper and connection in the output settings: "11" with connection "0"
    // previews on 148 × 210 mm, while "999" or connection "1" leave the page at 210 × 297 mm.
    QTest::newRow("stored A5, usual printer") << "11"
                                              << "0" << QSizeF(148, 210);
    QTest::newRow("no fixed paper") << "999"
                                    << "0" << QSizeF(210, 297);
    QTest::newRow("printer chosen per run") << "11"
                                            << "1" << QSizeF(210, 297);
}

// The preview shows the page a run prints on: a run on the usual printer sets the stored paper
// first, whatever paper the printer has now.
void tst_form13::previewOnTheStoredPaper() {
    QFETCH(QString, yoshi);
    QFETCH(QString, connection);
    QFETCH(QSizeF, pageMm);
    home_->installDefaults();
    printer::OutputSettings output;
    QVERIFY(printer::readOutputSettings(home_->settingsDir(), output));
    output.yoshi = yoshi;
    output.printer = connection;
    QVERIFY(printer::writeOutputSettings(home_->settingsDir(), output));
    QVERIFY(services_->printers.bind(0));
    // The bound printer starts at paper 9, so the first row shows the preview switching to the
    // stored paper while the other rows keep the printer's.
    QCOMPARE(services_->printers.get(platform::PrinterProperty::PaperSize), 9);

    Form13* w = open(positions("0", "0", "0"));
    QVERIFY(w);
    const QSizeF shown = w->PicturePreview->page().pageMm;
    // Compared within 1 mm on each side.
    QVERIFY2(qAbs(shown.width() - pageMm.width()) < 1 && qAbs(shown.height() - pageMm.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2 mm").arg(shown.width()).arg(shown.height())));
}

QTEST_MAIN(tst_form13)
#include "tst_form13.moc"
