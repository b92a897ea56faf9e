/*
 * Edits the data-source settings: a workbook, a PostgreSQL server or an ODBC data source, with the
 * sheet or table name and the head of the query. Combo1's index maps straight onto kSources, and
 * Combo1_Click retitles, relabels, shows and hides the fields for that source. Form_Load reads the
 * stored settings, picks the source from the stored db value and strips the ODBC prefix for
 * display. entered() rebuilds the settings from the boxes, adding that prefix back. The buttons
 * browse or list tables, test the connection, and save the settings before unloading.
 */
#include "datasource/windows/setOracle.h"

#include "datasource/BookReaders.h"
#include "datasource/ConnectionTest.h"
#include "datasource/DatabaseSettings.h"
#include "datasource/ServerSource.h"
#include "info/windows/Form12.h"
#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "shell/windowing/WindowRegistry.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace pellix::datasource {

namespace {

using Icon = platform::MessageBoxes::Icon;
using shell::makeLabel;
using shell::twipsRect;

// Marks the two notes that must be followed.
const QColor kRed(255, 0, 0);

// The sources in the order of the choice.
constexpr SourceKind kSources[] = {SourceKind::Workbook, SourceKind::PostgreSQL, SourceKind::Odbc};
// An ODBC source is stored as this prefix followed by the data source name, so "honsha" is stored
// as "odbc:honsha".
const QLatin1StringView kOdbcPrefix("odbc:");

// The parent widget takes ownership of the button.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

// Only the text colour changes; the background stays as inherited.
void paintRed(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kRed);
    label->setPalette(p);
}

// The main window, which owns the boxes shown once the dialog has gone.
QWidget* mainWindow(shell::AppContext& ctx) {
    // Null when the registry has no MDI area, and the boxes then have no owner.
    return ctx.windows.mdiArea() ? ctx.windows.mdiArea()->window() : nullptr;
}

}  // namespace

setOracle::setOracle(shell::AppContext& ctx) : Window(ctx, Kind::Child) {
    setWindowTitle(QStringLiteral("データベース設定 Excel"));
    setClientTwips(8805, 5865);
    // The face and size the twips layout is measured for.
    setFont(platform::namedFont(platform::kPGothic, 9));

    Label1 = makeLabel(this, "Label1", QStringLiteral("データベース接続  (Excel バージョン)設定"),
                       twipsRect(240, 120, 6000, 375));
    Label1->setFont(platform::namedFont(platform::kPGothic, 12, true));
    Label2 =
        makeLabel(this, "Label2", QStringLiteral("接続設定項目"), twipsRect(240, 480, 3000, 255));

    // The title set here is replaced by Combo1_Click with the chosen source's name.
    Frame1 = new QGroupBox(QStringLiteral("Excel"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(240, 780, 8325, 3960));

    // Row 1: the workbook path, its picker and an example.
    Label3 = makeLabel(Frame1, "Label3", QStringLiteral("Excel(ﾌｧｲﾙﾊﾟｽ)"),
                       twipsRect(120, 400, 1500, 255));
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(1680, 360, 3840, 330));
    Command3 =
        makeButton(Frame1, "Command3", QStringLiteral("参照"), twipsRect(5580, 360, 735, 330));
    Label4 = makeLabel(Frame1, "Label4", QStringLiteral("(例　C:\\book1.xls)"),
                       twipsRect(6375, 400, 1850, 255));

    // Row 2: the sheet, an example and the sample window's button at the right end.
    Label5 =
        makeLabel(Frame1, "Label5", QStringLiteral("シート名"), twipsRect(120, 880, 1500, 255));
    Text4 = new QLineEdit(Frame1);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(twipsRect(1680, 840, 2400, 330));
    Label6 = makeLabel(Frame1, "Label6", QStringLiteral("(例　sheet1)"),
                       twipsRect(4140, 880, 1380, 255));
    Command1 = makeButton(Frame1, "Command1", QStringLiteral("ファイルサンプル(参照)"),
                          twipsRect(5580, 840, 2640, 330));

    // Row 3: the head of the query, two lines tall.
    Label7 =
        makeLabel(Frame1, "Label7", QStringLiteral("SQL構文"), twipsRect(120, 1360, 1500, 255));
    Text5 = new QPlainTextEdit(Frame1);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setGeometry(twipsRect(1680, 1320, 6540, 660));
    // Tab moves to the next control instead of typing a tab into the query.
    Text5->setTabChangesFocus(true);
    Text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Notes below the rows.
    Label8 = makeLabel(Frame1, "Label8",
                       QStringLiteral("※注意　構文を変更する(例)を参照して記述してください。"),
                       twipsRect(120, 2040, 8080, 255));
    // The first note is painted red.
    paintRed(Label8);
    Label9 = makeLabel(Frame1, "Label9", QStringLiteral("(例)select ﾊﾞｰｺｰﾄﾞ, 品名,名称,売価　from"),
                       twipsRect(120, 2340, 8080, 255));
    Label10 = makeLabel(
        Frame1, "Label10",
        QStringLiteral("1 Defaultでは、ﾊﾞｰｺｰﾄﾞ,品名,名称,価格の順番で項目を4つ指定してください。"),
        twipsRect(120, 2640, 8080, 255));
    Label11 = makeLabel(
        Frame1, "Label11",
        QStringLiteral("2 初期設定はフィールド名は「ファイルサンプル」を参考に入力してください"),
        twipsRect(120, 2940, 8080, 255));
    Label12 = makeLabel(
        Frame1, "Label12",
        QStringLiteral("3 構文は必ず　from まで記述し、テーブル名は構文に入れないでください。"),
        twipsRect(120, 3240, 8080, 255));
    // The last note is painted red as well.
    paintRed(Label12);

    Command2 = makeButton(this, "Command2", QStringLiteral("ﾃﾞｰﾀﾍﾞｰｽ接続テスト=>設定変更"),
                          twipsRect(240, 4920, 4000, 615));
    Command4 = makeButton(this, "Command4", QStringLiteral("設定変更ﾎﾞﾀﾝ"),
                          twipsRect(5400, 4920, 3165, 615));
    Command4->setFont(platform::namedFont(platform::kPGothic, 12, true));

    // The source; a workbook by default, as the dialog always was.
    Label13 = makeLabel(this, "Label13", QStringLiteral("接続元"), twipsRect(3360, 480, 720, 255));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(twipsRect(4080, 420, 2400, 330));
    // The order must match kSources, because the index is used to look up that array directly.
    Combo1->addItems(
        {QStringLiteral("Excel ブック"), QStringLiteral("PostgreSQL"), QStringLiteral("ODBC")});
    // Sits over the same span as Label6 and Command1 (4140 + 4080 = 8220 twips, Command1's right
    // edge). It is shown in their place for a server source.
    Combo2 = new QComboBox(Frame1);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setGeometry(twipsRect(4140, 840, 4080, 330));
    Combo2->setPlaceholderText(QStringLiteral("(「一覧」でテーブルを選べます)"));
    Combo2->hide();
    // The int index is dropped, since Combo1_Click reads currentIndex itself.
    connect(Combo1, &QComboBox::currentIndexChanged, this, &setOracle::Combo1_Click);
    // Only a table the user picks from the list is copied into the sheet/table box.
    connect(Combo2, &QComboBox::textActivated, Text4, &QLineEdit::setText);

    connect(Command1, &QPushButton::clicked, this, &setOracle::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &setOracle::Command3_Click);
    // A CSV file is its own one sheet: the sheet name is not used for it.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& path) {
        // The CSV hint only applies while the source is a workbook, which is index 0.
        if (Combo1->currentIndex() != 0) return;
        // Only the file name is tested, so a directory name in the path plays no part.
        const bool csv = isTextTableName(QFileInfo(path).fileName());
        Label6->setText(csv ? QStringLiteral("(CSVは不要)") : QStringLiteral("(例　sheet1)"));
        Label6->setToolTip(csv ? QStringLiteral("CSVファイルではシート名を使いません。"
                                                "ファイル名がシート名になります。")
                               : QString());
    });
    connect(Command2, &QPushButton::clicked, this, &setOracle::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &setOracle::Command4_Click);
}

void setOracle::Form_Load() {
    // Moves the dialog to 10, 10 twips.
    placeTwips(10, 10);
    DatabaseSettings stored;
    // When the settings cannot be read, the box is owned by the main window and the dialog unloads
    // before any box is filled.
    if (const Result s = DatabaseSettings::read(context().services.settingsFolder, stored); !s) {
        context().services.messages.show(
            mainWindow(context()),
            QStringLiteral("データベース設定を開けません。\n%1").arg(s.message),
            kSettingsErrorTitle, Icon::Exclamation);
        Unload();
        return;
    }
    const SourceKind kind = sourceKind(stored.db);
    // Selects the source's position in kSources.
    Combo1->setCurrentIndex(
        int(std::find(std::begin(kSources), std::end(kSources), kind) - std::begin(kSources)));
    // Called directly because selecting index 0, already current after addItems, emits no change
    // signal, so the workbook captions would otherwise not be set.
    Combo1_Click();
    // For ODBC the stored value is trimmed and the five-character prefix removed, so "odbc:honsha"
    // shows as "honsha". Other sources are shown exactly as stored.
    Text1->setText(kind == SourceKind::Odbc ? stored.db.trimmed().mid(kOdbcPrefix.size())
                                            : stored.db);
    Text4->setText(stored.table);
    Text5->setPlainText(stored.kensaku);
}

void setOracle::Command1_Click() {
    context().windows.show<info::Form12>();
}

DatabaseSettings setOracle::entered() const {
    QString db = Text1->text();
    // The inverse of Form_Load: " honsha " becomes "odbc:honsha". Workbook paths and server
    // addresses are kept untrimmed.
    if (kSources[Combo1->currentIndex()] == SourceKind::Odbc) db = kOdbcPrefix + db.trimmed();
    return {db, Text4->text(), Text5->toPlainText()};
}

void setOracle::Combo1_Click() {
    // max guards an index of -1, when nothing is selected.
    const SourceKind kind = kSources[std::max(0, Combo1->currentIndex())];
    const bool book = kind == SourceKind::Workbook;
    Frame1->setTitle(sourceKindName(kind));
    Command1->setVisible(book);
    Combo2->setVisible(!book);
    // Clears the table list so that tables listed for the previous source are not offered for the
    // new one.
    Combo2->clear();
    Label6->setVisible(book);
    Command3->setText(book ? QStringLiteral("参照") : QStringLiteral("一覧"));
    Label5->setText(book ? QStringLiteral("シート名") : QStringLiteral("テーブル名"));
    switch (kind) {
        case SourceKind::Workbook:
            Label3->setText(QStringLiteral("Excel(ﾌｧｲﾙﾊﾟｽ)"));
            Label4->setText(QStringLiteral("(例　C:\\book1.xls)"));
            Label8->setText(
                QStringLiteral("※注意　構文を変更する(例)を参照して記述してください。"));
            break;
        case SourceKind::PostgreSQL:
            Label3->setText(QStringLiteral("接続先"));
            Label4->setText(QStringLiteral("(例　service=honsha)"));
            Label8->setText(
                QStringLiteral("※パスワードはここに書かず、~/.pgpass かサービスファイル "
                               "(~/.pg_service.conf) に書いてください。"));
            break;
        case SourceKind::Odbc:
            Label3->setText(QStringLiteral("データソース名"));
            Label4->setText(QStringLiteral("(例　honsha)"));
            Label8->setText(
                QStringLiteral("※ユーザー名とパスワードは ODBC データソースの設定 "
                               "(odbc.ini) に書いてください。"));
            break;
    }
    // The connection-string hint appears only for PostgreSQL; other sources get an empty tooltip.
    Text1->setToolTip(kind == SourceKind::PostgreSQL
                          ? QStringLiteral("postgresql://ユーザー名@サーバー:5432/データベース名 "
                                           "または service=サービス名")
                          : QString());
}

void setOracle::Command3_Click() {
    // For a server source the table list is fetched with entered().db, so ODBC gets its prefix.
    // The list is cleared before the result is checked, so a failure leaves it empty.
    if (Combo1->currentIndex() != 0) {
        QStringList tables;
        const Result s = ServerSource::listTables(entered().db, tables);
        Combo2->clear();
        if (!s) {
            context().services.messages.show(this, s.message, kSettingsErrorTitle, Icon::None);
            return;
        }
        Combo2->addItems(tables);
        // indexOf gives -1 when the typed name is not in the list, which leaves nothing selected
        // and shows the placeholder.
        Combo2->setCurrentIndex(int(tables.indexOf(Text4->text())));
        return;
    }
    const auto chosen =
        context().services.fileDialogs.openFile(this, Text1->text(), kWorkbookFilters);
    if (chosen) Text1->setText(*chosen);
}

void setOracle::Command2_Click() {
    platform::MessageBoxes& messages = context().services.messages;
    qint64 rows = 0;
    // Tests the values as entered, not the stored settings. A negative row count marks a
    // connection that succeeded but whose query failed.
    const Result s = testConnection(context().services.settingsFolder, entered(), rows);
    if (!s) {
        messages.show(this, s.message, kSettingsErrorTitle, Icon::None);
        return;
    }
    if (rows >= 0)
        messages.show(this, kConnectedPrompt, kConnectionTestTitle, Icon::Information);
    else
        messages.show(this, kQueryInvalidPrompt, kConnectionTestTitle, Icon::Critical);
}

void setOracle::Command4_Click() {
    platform::MessageBoxes& messages = context().services.messages;
    // A failed save is reported and returns before anything is cleared, so the entries stay in the
    // dialog.
    const Result s = DatabaseSettings::save(context().services.settingsFolder, entered());
    if (!s) {
        messages.show(this, QStringLiteral("設定を保存できませんでした。\n%1").arg(s.message),
                      QStringLiteral("設定変更エラー"), Icon::Critical);
        return;
    }
    Text1->clear();
    Text4->clear();
    Text5->clear();
    // Fetched before Unload so that the restart notice is owned by the main window and not by this
    // dialog, which is gone by the time the box appears.
    QWidget* owner = mainWindow(context());
    Unload();
    messages.show(owner,
                  QStringLiteral("設定が変更されました｡アプリケーションを再起動してください。"),
                  QStringLiteral("設定変更"), Icon::Information);
}

}  // namespace pellix::datasource
