/*
 * Edits the label content settings: the copies column, how a blank copies value is treated, and
 * the price handling with its tax rate, rounding and display form. Form_Load fills the column
 * boxes from the header of the sheet named in the database settings, then shows the saved
 * settings. If the columns cannot be read, the boxes stay editable so a name can be typed. Each
 * change of a box calls update, which reads the boxes back through shown, enables only the
 * controls the chosen price handling uses, and shows an example for a price of 1000. Save_Click
 * writes what shown returns, but refuses a per-row rate without a rate column.
 */
#include "printing/windows/LabelContentWindow.h"

#include "datasource/DatabaseSettings.h"
#include "datasource/RecordSource.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellix::printing {

namespace {

// columnOf turns this item back into an empty column name, so it must stay identical to the text
// setColumns adds first.
const QString kNone = QStringLiteral("（なし）");

QComboBox* choices(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

// A column's box: "（なし）" first when none is allowed, then the columns; a name can be typed.
void setColumns(QComboBox* box, const QStringList& columns, bool none) {
    box->clear();
    box->setEditable(true);
    if (none) box->addItem(kNone);
    box->addItems(columns);
}

void showColumn(QComboBox* box, const QString& column) {
    // MatchFixedString matches case-insensitively. When nothing matches, the saved name is shown
    // as typed text, so a column absent from the sheet is kept rather than dropped.
    const int at = box->findText(column, Qt::MatchFixedString);
    if (at >= 0)
        box->setCurrentIndex(at);
    else
        box->setCurrentText(column);
}

QString columnOf(const QComboBox* box) {
    const QString text = box->currentText().trimmed();
    // Trimmed text equal to kNone gives an empty name, which update and Save_Click read as having
    // no copies column.
    return text == kNone ? QString() : text;
}

}  // namespace

LabelContentWindow::LabelContentWindow(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("ラベル内容の設定"));
    // CopiesColumn and RateColumn start empty; Form_Load fills them from the sheet's header.
    CopiesColumn = choices(this, "CopiesColumn", {});
    Blank =
        choices(this, "Blank",
                {QStringLiteral("問題とし、その行は印刷しない"), QStringLiteral("1 枚印刷する")});
    Price = choices(this, "Price",
                    {QStringLiteral("そのまま印刷する"),
                     QStringLiteral("税抜価格の列: 税込価格を計算して印刷する"),
                     QStringLiteral("税込価格の列: 選んだ表示で印刷する")});
    Rate = choices(this, "Rate",
                   {QStringLiteral("10%（標準税率）"), QStringLiteral("8%（軽減税率）"),
                    QStringLiteral("行ごとに列から読む")});
    RateColumn = choices(this, "RateColumn", {});
    Rounding =
        choices(this, "Rounding",
                {QStringLiteral("切捨て"), QStringLiteral("四捨五入"), QStringLiteral("切上げ")});
    Form = choices(this, "Form",
                   {QStringLiteral("1,100円(税込)"), QStringLiteral("1,100円(税抜価格1,000円)"),
                    QStringLiteral("1,100円(うち消費税額等100円)")});
    Example = new QLabel(this);
    Example->setObjectName(QStringLiteral("Example"));
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setWordWrap(true);
    Save = new QPushButton(QStringLiteral("保存"), this);
    Save->setObjectName(QStringLiteral("Save"));
    Close = new QPushButton(QStringLiteral("閉じる"), this);
    Close->setObjectName(QStringLiteral("Close"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("枚数の列:"), CopiesColumn);
    form->addRow(QStringLiteral("枚数が空の行:"), Blank);
    form->addRow(QStringLiteral("価格の扱い:"), Price);
    form->addRow(QStringLiteral("税率:"), Rate);
    form->addRow(QStringLiteral("税率の列:"), RateColumn);
    form->addRow(QStringLiteral("端数処理:"), Rounding);
    form->addRow(QStringLiteral("表示:"), Form);
    form->addRow(QStringLiteral("例:"), Example);
    auto* hint =
        new QLabel(QStringLiteral("枚数の列の値 (0〜999) だけ、その行のラベルを続けて印刷します。"
                                  "税込価格は価格の行に、同じ位置と大きさで印刷します。"),
                   this);
    hint->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Save);
    buttons->addWidget(Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(Message);
    layout->addLayout(buttons);

    // Blank and RateColumn changes do not call update, since neither the enabled states nor the
    // example depend on them.
    for (QComboBox* box : {CopiesColumn, Price, Rate, Rounding, Form})
        connect(box, &QComboBox::currentIndexChanged, this, &LabelContentWindow::update);
    // currentIndexChanged does not fire when a name is typed into the editable box. This signal
    // keeps Blank's enabled state following a typed or cleared name.
    connect(CopiesColumn, &QComboBox::currentTextChanged, this, &LabelContentWindow::update);
    connect(Save, &QPushButton::clicked, this, &LabelContentWindow::Save_Click);
    connect(Close, &QPushButton::clicked, this, [this] { Unload(); });
}

void LabelContentWindow::Form_Load() {
    const QString folder = context().services.settingsFolder;
    // The columns of the sheet the database settings read, as its header names them.
    QStringList columns;
    datasource::DatabaseSettings database;
    // If reading the settings or opening the source fails, columns stays empty and read keeps the
    // failure for the message below.
    Result read = datasource::DatabaseSettings::read(folder, database);
    if (read) {
        datasource::RecordSource source;
        datasource::RecordSource::Options options;
        options.workbooks = context().services.workbooks;
        read = source.open(database.db, database.queryText(), options);
        if (read) columns = source.columnNames();
    }
    setColumns(CopiesColumn, columns, true);
    setColumns(RateColumn, columns, false);
    LabelContent content;
    const Result kept = readLabelContent(folder, content);
    // An empty saved column selects the kNone item.
    showColumn(CopiesColumn, content.copiesColumn.isEmpty() ? kNone : content.copiesColumn);
    Blank->setCurrentIndex(content.blankIsOne ? 1 : 0);
    Price->setCurrentIndex(int(content.price));
    // A saved rate column selects index 2 whatever the fixed rate is; otherwise a rate of 8
    // selects index 1 and any other rate index 0.
    Rate->setCurrentIndex(!content.rateColumn.isEmpty() ? 2 : content.rate == 8 ? 1 : 0);
    showColumn(RateColumn, content.rateColumn);
    Rounding->setCurrentIndex(int(content.rounding));
    Form->setCurrentIndex(int(content.form));
    // A failure to read the label content is reported in preference to a failure to read the
    // columns.
    if (!kept)
        Message->setText(kept.message);
    else if (!read)
        Message->setText(
            QStringLiteral("ワークシートの列を読めませんでした。列名を入力してください。\n%1")
                .arg(read.message));
    else
        Message->clear();
    // Called directly because setting an index the box already has emits no change signal, so the
    // enabled states and the example might otherwise not be set.
    update();
}

LabelContent LabelContentWindow::shown() const {
    LabelContent c;
    c.copiesColumn = columnOf(CopiesColumn);
    c.blankIsOne = Blank->currentIndex() == 1;
    // currentIndex is -1 when a box has no current item; std::max maps that to the first enum
    // value.
    c.price = LabelContent::Price(std::max(Price->currentIndex(), 0));
    // Index 2 keeps rate 10 and adds the rate column below; only index 1 gives 8.
    c.rate = Rate->currentIndex() == 1 ? 8 : 10;
    if (Rate->currentIndex() == 2) c.rateColumn = RateColumn->currentText().trimmed();
    c.rounding = LabelContent::Rounding(std::max(Rounding->currentIndex(), 0));
    c.form = LabelContent::Form(std::max(Form->currentIndex(), 0));
    return c;
}

void LabelContentWindow::update() {
    const LabelContent c = shown();
    const bool taxed = c.price != LabelContent::Price::AsIs;
    // Blank applies only when a copies column is chosen.
    Blank->setEnabled(!c.copiesColumn.isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(Rate), static_cast<QWidget*>(Rounding),
                       static_cast<QWidget*>(Form)})
        w->setEnabled(taxed);
    RateColumn->setEnabled(taxed && Rate->currentIndex() == 2);
    // With Price::PreTax the price 1000 is taken as pre-tax through fromPreTax; with the other
    // taxed choice it is taken as tax-included through fromIncluded. Either way priceLine formats
    // the result in the chosen form.
    Example->setText(taxed ? QStringLiteral("価格 1000、税率 %1%: %2")
                                 .arg(c.rate)
                                 .arg(priceLine(c.price == LabelContent::Price::PreTax
                                                    ? fromPreTax(1000, c.rate, c.rounding)
                                                    : fromIncluded(1000, c.rate, c.rounding),
                                                c.form))
                           : QStringLiteral("価格はそのまま印刷されます。"));
}

void LabelContentWindow::Save_Click() {
    const LabelContent c = shown();
    // A per-row rate with no column named would leave no rate to read, so nothing is written.
    if (c.price != LabelContent::Price::AsIs && Rate->currentIndex() == 2 &&
        c.rateColumn.isEmpty()) {
        Message->setText(QStringLiteral("税率の列を選んでください。"));
        return;
    }
    const Result saved = writeLabelContent(context().services.settingsFolder, c);
    Message->setText(saved ? QStringLiteral("ラベル内容の設定を保存しました。") : saved.message);
}

void LabelContentWindow::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes the window; every other key goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Unload();
        return;
    }
    Window::keyPressEvent(event);
}

}  // namespace pellix::printing
