#include "printer/windows/Form7.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/PrinterSystem.h"
#include "platform/Services.h"
#include "printer/OutputSettings.h"
#include "printer/PrinterList.h"
#include "printer/PrinterSetup.h"
#include "printer/windows/SettingsDialog.h"
#include "shell/windowing/WindowRegistry.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace pellix::printer {

namespace {

using shell::makeLabel;
using shell::twipsRect;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

}  // namespace

Form7::Form7(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("プリンター設定"));
    setClientTwips(8000, 3000);

    const QFont bold = platform::namedFont(platform::kPGothic, 9, true);
    Label1 = makeLabel(this, "Label1", QStringLiteral("プリンターを選択してください。"),
                       twipsRect(240, 240, 3015, 255));
    Label1->setFont(bold);
    Command2 = makeButton(this, "Command2", QStringLiteral("プリンターの設定"),
                          twipsRect(240, 720, 2535, 615));
    Label3 = makeLabel(this, "Label3", QStringLiteral("用紙サイズを選択してください"),
                       twipsRect(4200, 240, 2895, 255));
    Label3->setFont(bold);
    List2 = new QListWidget(this);
    List2->setObjectName(QStringLiteral("List2"));
    List2->setGeometry(twipsRect(4200, 720, 2895, 780));
    Command3 =
        makeButton(this, "Command3", QStringLiteral("用紙設定"), twipsRect(4320, 1680, 2535, 615));
    Label4 = makeLabel(this, "Label4", QStringLiteral("※プリンターの設定のみ変更可能です"),
                       twipsRect(0, 2280, 3015, 255));
    // Under the printer button, clear of the controls around it.
    LabelPrinter = makeLabel(this, "LabelPrinter", QString(), twipsRect(240, 1440, 3840, 735));
    LabelPrinter->setWordWrap(true);
    LabelPrinter->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = Label4->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label4->setPalette(red);

    connect(List2, &QListWidget::itemSelectionChanged, this, &Form7::List2_Click);
    connect(Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form7::Command3_Click);
}

void Form7::Form_Load() {
    placeTwips(10, 10);
    // Without the stored titles and connection type a save would overwrite them with guesses.
    OutputSettings stored;
    if (!loadOutputSettings(*this, stored)) return;
    paper_ = stored.yoshi;
    showPrinter();
}

void Form7::showPrinter() {
    platform::PrinterSystem& printers = context().services.printers;
    LabelPrinter->setText(QStringLiteral("プリンター: %1")
                              .arg(printers.deviceName().value_or(QStringLiteral("（不明）"))));
    // The chosen paper's line is selected, so that the operator sees what prints now;
    // selecting it changes nothing that is saved.
    const QSignalBlocker quiet(List2);
    List2->clear();
    bool number = false;
    const int storedCode = paper_.trimmed().toInt(&number);
    for (const PaperLine& line : paperLines(printers)) {
        auto* item = new QListWidgetItem(line.text, List2);
        item->setData(Qt::UserRole, line.code);
        if (number && line.code == storedCode) List2->setCurrentItem(item);
    }
    // The list shows whole lines: it grows to the next whole line in the program's face.
    if (List2->count() > 0) {
        const int row = List2->sizeHintForRow(0);
        const int frame = 2 * List2->frameWidth();
        const int lines = (List2->height() - frame + row - 1) / row;
        if (row > 0) List2->resize(List2->width(), lines * row + frame);
    }
}

void Form7::List2_Click() {
    const QList<QListWidgetItem*> selected = List2->selectedItems();
    if (selected.isEmpty()) return;
    paper_ = QString::number(selected.first()->data(Qt::UserRole).toInt());
}

void Form7::Command2_Click() {
    // The printer and settings chosen become the application printer's and are kept as that
    // printer's own, as the printer's own defaults are where the program came from; the paper
    // list then shows that printer's papers, and the paper chosen in the dialog becomes the
    // paper to save, its line selected.
    if (!PrinterSetup::OpenPrinterDialog(context().services, this)) return;
    if (const std::optional<int> code =
            context().services.printers.get(platform::PrinterProperty::PaperSize))
        paper_ = QString::number(*code);
    showPrinter();
}

void Form7::Command3_Click() {
    // The titles and the connection type as they are stored now, not as they were on load.
    OutputSettings now;
    if (const Result read = readOutputSettings(context().services.settingsFolder, now); !read) {
        (void)finishSave(*this, read);
        return;
    }
    // Empty values are stored as "_".
    const QString underscore = QStringLiteral("_");
    for (QString* value : {&now.title1, &now.title2, &paper_})
        if (value->isEmpty()) *value = underscore;
    now.yoshi = paper_;

    // A failed save leaves the dialog open with its choice, so the user can try again.
    (void)finishSave(*this, writeOutputSettings(context().services.settingsFolder, now));
}

}  // namespace pellix::printer
