/*
 * Implements the test doubles and fixtures declared alongside. The message-box and file-dialog
 * doubles fail the running test through QTest::qFail when the scripted answers run out or are left
 * over. The environment fixtures save variables in their constructors and restore or unset them in
 * their destructors. There are also settings files written into the temporary settings folder, a
 * per-process file size limit, and a helper that runs a program and collects its output. Each
 * fixture must outlive the code it affects, because its destructor is what puts the previous state
 * back.
 */
#include "support/TestDoubles.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

#include <sys/resource.h>

namespace pellix::test {

// The box is appended before the hook runs, so whileShown gets it as shown.back() and can also
// look at every earlier box.
void RecordingMessageBoxes::show(QWidget*, const QString& prompt, const QString& title, Icon icon) {
    shown << ShownMessage{prompt, title, icon};
    if (whileShown) whileShown(shown.back());
}

bool RecordingMessageBoxes::ask(QWidget*, const QString& prompt, const QString& title) {
    shown << ShownMessage{prompt, title, Icon::None};
    if (whileShown) whileShown(shown.back());
    // With no answer left, the test is marked failed and the question is answered no.
    if (answers.isEmpty()) {
        QTest::qFail("a question was asked that was not scripted", __FILE__, __LINE__);
        return false;
    }
    return answers.takeFirst();
}

// Answers still queued here mean the dialog was opened fewer times than scripted. Reporting it
// from the destructor spares each test an explicit check.
ScriptedFileDialogs::~ScriptedFileDialogs() {
    if (!answers_.isEmpty())
        QTest::qFail("the file-open dialog was not opened as often as scripted", __FILE__,
                     __LINE__);
}

std::optional<QString> ScriptedFileDialogs::openFile(QWidget*, const QString& startPath,
                                                     const QStringList& nameFilters) {
    // The count and the last arguments are recorded before the answer check, so a test can see
    // what an unscripted opening was called with.
    ++opened;
    lastStartPath = startPath;
    lastNameFilters = nameFilters;
    if (answers_.isEmpty()) {
        QTest::qFail("the file-open dialog opened without a scripted answer", __FILE__, __LINE__);
        return std::nullopt;
    }
    return answers_.takeFirst();
}

// Whether XDG_CONFIG_HOME was set is kept apart from its value, because a variable that was unset
// must be unset again rather than set to empty. XDG_DATA_HOME keeps the same distinction through
// an empty optional.
TempConfigHome::TempConfigHome() {
    hadValue_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    saved_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME")) savedData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toUtf8());
}

TempConfigHome::~TempConfigHome() {
    if (hadValue_)
        qputenv("XDG_CONFIG_HOME", saved_);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (savedData_)
        qputenv("XDG_DATA_HOME", *savedData_);
    else
        qunsetenv("XDG_DATA_HOME");
}

namespace {

// An unset variable becomes nullopt, so restore() can tell it apart from one that is set but
// empty.
std::optional<QByteArray> environment(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

}  // namespace

// The old HOME and CUPS_SERVERROOT are captured in the initializer list, before the body
// overwrites them.
PrinterOptionsAside::PrinterOptionsAside()
    : home_(environment("HOME")), serverRoot_(environment("CUPS_SERVERROOT")) {
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    QDir(dir_.path()).mkpath(QStringLiteral("root"));
    qputenv("HOME", QFile::encodeName(dir_.path() + QStringLiteral("/home")));
    qputenv("CUPS_SERVERROOT", QFile::encodeName(dir_.path() + QStringLiteral("/root")));
}

PrinterOptionsAside::~PrinterOptionsAside() {
    restore("HOME", home_);
    restore("CUPS_SERVERROOT", serverRoot_);
}

// For example, useWorkbook("a.xlsx", "Sheet1") writes the database header record followed by the
// record {the test-data path of a.xlsx, Sheet1, select * from }.
void TempConfigHome::useWorkbook(const QString& testDataFile, const QString& sheet) {
    writeFile(settings::kDatabaseFile,
              settingsFile(settings::databaseHeader(),
                           {testData(testDataFile), sheet, QStringLiteral("select * from ")}));
}

// Every line ends in CR LF and the cells are joined with commas. For example, header "a,b" with
// rows {{"1","2"}} gives "a,b\r\n1,2\r\n", and the settings name the file with the sheet "rows".
QString TempConfigHome::useRows(const QString& header, const QList<QStringList>& rows) {
    const QString path = dir_.filePath(QStringLiteral("rows.csv"));
    QString text = header + QStringLiteral("\r\n");
    for (const QStringList& row : rows) text += row.join(u',') + QStringLiteral("\r\n");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
    writeFile(settings::kDatabaseFile,
              settingsFile(settings::databaseHeader(),
                           {path, QStringLiteral("rows"), QStringLiteral("select * from ")}));
    return path;
}

// The stored position record is read, fields 2 and 3 are replaced by the origin and field 4 by 0,
// and the header and record are written back with every other field kept.
bool TempConfigHome::setLabelOrigin(double x, double y) {
    QStringList positions;
    if (!settings::readRecord(settingsDir(), settings::positionFile(), positions)) return false;
    positions[2] = QString::number(x);
    positions[3] = QString::number(y);
    positions[4] = QStringLiteral("0");
    writeFile(settings::kPositionFile, settingsFile(settings::positionHeader(), positions));
    return true;
}

// The exit code is -1 when the program did not end within msecs or did not exit normally. Standard
// output is split on LF with empty lines dropped, so a trailing newline adds no line.
ProgramRun runProgram(const QString& program, const QStringList& args, int msecs,
                      const QProcessEnvironment& environment) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    const bool ended = p.waitForFinished(msecs);
    return {ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
}

QString TempConfigHome::settingsDir() const {
    return dir_.path() + QStringLiteral("/qrv_ini4");
}

// An empty list installs the four default files. Each target is removed first because QFile::copy
// does not overwrite an existing file.
void TempConfigHome::installDefaults(const QStringList& names) {
    QDir().mkpath(settingsDir());
    QStringList files = names;
    if (files.isEmpty())
        files = {QStringLiteral("pimraconfig.txt"), QStringLiteral("pimraconfig2.txt"),
                 QStringLiteral("pimraconfig4.txt"), QStringLiteral("pimraconfig5.txt")};
    for (const QString& f : files) {
        QFile::remove(settingsDir() + QLatin1Char('/') + f);
        QFile::copy(defaultsDir() + QLatin1Char('/') + f, settingsDir() + QLatin1Char('/') + f);
    }
}

// The settings folder is created here, so files can be written without installDefaults having run.
void TempConfigHome::writeFile(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(settingsDir());
    QFile f(settingsDir() + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// A missing or unreadable file answers empty bytes, the same as an empty file.
QByteArray TempConfigHome::readFile(const QString& name) const {
    QFile f(settingsDir() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// If the current limit cannot be read, nothing is changed and active_ stays false. SIGXFSZ is
// ignored before the limit is lowered, so a write past it fails instead of ending the process.
// Only the soft limit changes; the hard limit is kept.
FileSizeLimit::FileSizeLimit(qint64 bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    savedLimit_ = limit.rlim_cur;
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    // When setting the limit fails, the earlier handler is put back so no state is left changed.
    if (!active_) std::signal(SIGXFSZ, savedHandler_);
}

// The limits are read again so that the hard limit goes back unchanged; then the saved soft limit
// and the earlier handler are restored.
FileSizeLimit::~FileSizeLimit() {
    if (!active_) return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(savedLimit_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

// For example, "a\nb\n" becomes "a\r\nb\r\n".
QByteArray crlf(const char* text) {
    return QByteArray(text).replace("\n", "\r\n");
}

// The header record's bytes are followed by the value record's bytes, both encoded as the program
// encodes them.
QByteArray settingsFile(const QStringList& header, const QStringList& values) {
    return settingsFile(header) + settings::encodeRecord(values).value();
}

QByteArray settingsFile(const QStringList& header) {
    return settings::encodeRecord(header).value();
}

QString testData(const QString& name) {
    return QStringLiteral(PELLIX_TEST_DATA) + QLatin1Char('/') + name;
}

// Each entry is tab-separated: the row number, the column, the cell as read (empty in row 2) and
// the message. The list must keep the order the check prints in.
QStringList checkRowsProblems() {
    return {
        "2\tバーコード\t\tバーコードが空です。見出しだけのラベルになり、品名・名称・価格・バーコー"
        "ド"
        "は印刷されません。",
        "3\tバーコード\t4.90123E+12\t指数表記の数値です。Excel で数値として保存され、桁が失われて"
        "います。セルを文字列にして 13 桁を入れ直してください。",
        "4\tバーコード\t49012345X7894\t数字以外の文字を含みます。バーコードのないラベルになります"
        "。",
        "5\tバーコード\t49012345678\t桁数が 11 桁です。8 桁、12 桁または 13 桁にしてください。",
        "6\tバーコード\t4901234567890\tチェックデジットが違います（正しくは "
        "4）。バーコードのないラベルになります。",
        "7\tバーコード\t2012345678903\tインストアコード（先頭 20）です。店内でだけ使えるバーコード"
        "です。",
        "8\t価格\tオープン価格\t数値ではありません。印刷はこの行で止まります。",
        "9\t価格\t-100\t負の値です。そのまま印刷されます。",
    };
}

QString defaultsDir() {
    return QStringLiteral(PELLIX_DEFAULTS_BUILD_DIR);
}

}  // namespace pellix::test
