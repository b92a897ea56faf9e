#pragma once

#include "platform/FileDialogs.h"
#include "platform/MessageBoxes.h"
#include "platform/OsVersion.h"
#include "platform/UrlOpener.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellix::test {

// One message box as a window asked for it.
struct ShownMessage {
    QString prompt;
    QString title;
    platform::MessageBoxes::Icon icon;
};

// Records message boxes instead of showing them; every box is "dismissed" at once. An optional
// hook runs while the box would be up (to check what is on screen at that moment).
class RecordingMessageBoxes final : public platform::MessageBoxes {
  public:
    void show(QWidget* owner, const QString& prompt, const QString& title, Icon icon) override;
    // A question is recorded like a box (with no icon) and answered with the next scripted
    // answer; a question that was not scripted fails the test and is answered no.
    bool ask(QWidget* owner, const QString& prompt, const QString& title) override;
    QList<ShownMessage> shown;
    QList<bool> answers;
    std::function<void(const ShownMessage&)> whileShown;
};

class FakeOsVersion final : public platform::OsVersion {
  public:
    platform::OsVersionInfo query() const override { return info; }
    platform::OsVersionInfo info{6, 1, 0, 2};
};

class RecordingUrlOpener final : public platform::UrlOpener {
  public:
    bool open(const QUrl& url) override {
        opened << url;
        return accepts;
    }
    QList<QUrl> opened;
    bool accepts = true;  // false: no browser takes a page
};

// The file-open dialog as the test scripts it: each opening takes the next answer (a path, or
// nullopt for a cancel) and records what it was opened with. An opening with no answer left, or
// answers left over when the double goes away, fails the test.
class ScriptedFileDialogs final : public platform::FileDialogs {
  public:
    ~ScriptedFileDialogs() override;
    std::optional<QString> openFile(QWidget* owner, const QString& startPath,
                                    const QStringList& nameFilters) override;
    void expect(std::optional<QString> answer) { answers_ << std::move(answer); }

    int opened = 0;
    QString lastStartPath;
    QStringList lastNameFilters;

  private:
    QList<std::optional<QString>> answers_;
};

// A settings folder of a test's own: XDG_CONFIG_HOME (and XDG_DATA_HOME, where the print history
// lives) point into a temporary folder for as long as the object lives. The settings folder itself
// is not created.
class TempConfigHome {
  public:
    TempConfigHome();
    ~TempConfigHome();
    QString settingsDir() const;  // .../qrv_ini4
    // Creates the settings folder and copies the named default files from the build's defaults.
    void installDefaults(const QStringList& names = {});
    // Writes raw bytes into a file of the settings folder (the folder is created).
    void writeFile(const QString& name, const QByteArray& bytes);
    QByteArray readFile(const QString& name) const;
    // Database settings naming a workbook of the test data and its sheet, the whole sheet queried.
    void useWorkbook(const QString& testDataFile, const QString& sheet);
    // Database settings naming a CSV workbook of these rows under that header line, written into
    // this object's temporary folder; answers its path.
    QString useRows(const QString& header, const QList<QStringList>& rows);
    // The stored print positions: the label's origin at x, y (mm) with no size adjustment, the
    // rest of the file as it is; false when the file cannot be read.
    bool setLabelOrigin(double x, double y);

  private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool hadValue_ = false;
    std::optional<QByteArray> savedData_;
};

// The printer options of the user (lpoptions under HOME) and of the machine (lpoptions under the
// CUPS server root) out of the way of this process and of the programs it starts, for as long as
// the object lives: HOME and CUPS_SERVERROOT name the empty folders home/ and root/ of a folder
// of its own. Made before the CUPS library is first used, which reads them once.
class PrinterOptionsAside {
  public:
    PrinterOptionsAside();
    ~PrinterOptionsAside();
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    std::optional<QByteArray> home_;
    std::optional<QByteArray> serverRoot_;
};

// Makes writing fail for as long as the object lives: the process may write no file beyond
// `bytes` bytes (the file size limit, which binds root too), and a write past it fails with an
// error instead of ending the process. Only this process is affected.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }  // false when the limit could not be set

  private:
    bool active_ = false;
    unsigned long long savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// What a program run to its end gave: its exit code (-1 when it crashed or did not end in time),
// its standard output as lines and its standard error.
struct ProgramRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};
// Runs a program in the environment, waiting at most msecs for it to end.
ProgramRun runProgram(
    const QString& program, const QStringList& args, int msecs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Text with LF line ends turned into the CR LF the settings files use.
QByteArray crlf(const char* text);

// The bytes of a settings file: the header record and the value record as the program saves
// them, or the header record alone.
QByteArray settingsFile(const QStringList& header, const QStringList& values);
QByteArray settingsFile(const QStringList& header);

// Test data shipped in tests/data.
QString testData(const QString& name);
// The problems the row check finds in tests/data/check-rows.csv apart from the layout's (which
// depend on the printer), one a line as pellix-print check prints them, in row order.
QStringList checkRowsProblems();
// The build's default settings folder (with the sample workbook's path filled in).
QString defaultsDir();

}  // namespace pellix::test
