/*
 * Tests the settings files: how one record becomes bytes, how a save replaces a whole file or
 * leaves the old one when it fails, how the folder and file names are found, and how a value
 * record is read and when it is refused. Each slot makes its own temporary config home and works
 * in its settings folder. Reads pair a file with a FileDeclaration that lists the columns expected
 * in the header, in order, and a read succeeds only when the header matches it and a value record
 * follows. The data slots feed the slot named after them, one row per run.
 */
#include "settings/SettingsFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellix;
using namespace pellix::settings;
using pellix::test::crlf;

namespace {
// Ways in which a save cannot replace the file.
enum class SaveFault { NoFolder, NotEncodable, WriteFails, ReadOnlyFolder };
}  // namespace

class tst_settings : public QObject {
    Q_OBJECT
  private slots:
    void recordBytes_data();
    void recordBytes();
    void saveReplacesWholeFileAndRoundTrips_data();
    void saveReplacesWholeFileAndRoundTrips();
    void saveFailuresLeaveOldFile_data();
    void saveFailuresLeaveOldFile();
    void folderFollowsXdgConfigHome();
    void fileNamesIgnoreLetterCase_data();
    void fileNamesIgnoreLetterCase();
    void recordReading_data();
    void recordReading();
    void declaredFilesReadByColumn();
    void unusableFilesRefused_data();
    void unusableFilesRefused();
};

// Every field is written in double quotes, fields are joined by commas, and the record ends with
// CR LF.
void tst_settings::recordBytes_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("header") << QStringList{"TITLE1", "TITLE2", "YOSHI", "PRINTER"}
                            << QByteArray("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n");
    QTest::newRow("empty values") << QStringList{"", "1", ""} << QByteArray("\"\",\"1\",\"\"\r\n");
    // The expected bytes are given in hex because they are not ASCII.
    QTest::newRow("half-width kana and kanji")
        << QStringList{QStringLiteral("ｽﾃｰﾀｽ"), QStringLiteral("品名")}
        << QByteArray::fromHex("22bdc3b0c0bd222c22956996bc220d0a");
    // The trailing space inside the quotes is kept as written.
    QTest::newRow("KENSAKU keeps its trailing space")
        << QStringList{QStringLiteral("select バーコード from ")}
        << QByteArray::fromHex("2273656c65637420836f815b8352815b83682066726f6d20220d0a");
    QTest::newRow("comma stays inside the quotes")
        << QStringList{"a,b", "c"} << QByteArray("\"a,b\",\"c\"\r\n");
    QTest::newRow("blanks stay") << QStringList{"  x  "} << QByteArray("\"  x  \"\r\n");
    QTest::newRow("quote doubled")
        << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
    // CR LF and a bare LF each become one space: "a\r\nb\nc" is written as "a b c".
    QTest::newRow("line break as a space")
        << QStringList{"a\r\nb\nc"} << QByteArray("\"a b c\"\r\n");
    // The backslash stays one byte, written as it stands.
    QTest::newRow("backslash is 0x5C")
        << QStringList{"C:\\book1.xls"} << QByteArray("\"C:\\book1.xls\"\r\n");
}

void tst_settings::recordBytes() {
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    // encodeRecord returns an optional; these rows all expect a value.
    const auto encoded = encodeRecord(fields);
    QVERIFY(encoded.has_value());
    QCOMPARE(*encoded, bytes);
}

void tst_settings::saveReplacesWholeFileAndRoundTrips_data() {
    QTest::addColumn<QStringList>("values");
    QTest::newRow("plain") << QStringList{"/home/shop/items.xls", "sheet1", "select * from "};
    QTest::newRow("comma and quote") << QStringList{"a,b", "he said \"ok\"", "\"\""};
    QTest::newRow("empty and Japanese")
        << QStringList{"", QStringLiteral("在庫"), QStringLiteral("ﾊﾞｰｺｰﾄﾞ,品名")};
}

void tst_settings::saveReplacesWholeFileAndRoundTrips() {
    QFETCH(QStringList, values);
    test::TempConfigHome home;
    // The old contents are longer than the new record, so any leftover tail would show in the
    // whole-file comparison below.
    home.writeFile(kDatabaseFile,
                   "old contents that are longer than the new ones\r\nx\r\ny\r\nz\r\n");
    const QString path = filePath(home.settingsDir(), kDatabaseFile);
    QVERIFY(save(path, databaseHeader(), values).ok());

    const QByteArray expected = test::settingsFile(databaseHeader(), values);
    QCOMPARE(home.readFile(kDatabaseFile), expected);
    // Exactly one file remains in the folder after the save.
    QCOMPARE(QDir(home.settingsDir()).entryList(QDir::Files), QStringList{kDatabaseFile});

    QStringList read;
    QVERIFY(readRecord(home.settingsDir(), databaseFile(), read).ok());
    QCOMPARE(read, values);
    // The kensaku column is the third declared value.
    QCOMPARE(read[databaseFile().indexOf("kensaku")], values[2]);
}

void tst_settings::saveFailuresLeaveOldFile_data() {
    QTest::addColumn<int>("fault");
    QTest::newRow("no settings folder") << int(SaveFault::NoFolder);
    QTest::newRow("character outside code page 932") << int(SaveFault::NotEncodable);
    QTest::newRow("write fails") << int(SaveFault::WriteFails);
    QTest::newRow("read-only folder") << int(SaveFault::ReadOnlyFolder);
}

void tst_settings::saveFailuresLeaveOldFile() {
    QFETCH(int, fault);
    test::TempConfigHome home;
    // The old file holds a header record and one value record, with CR LF line ends.
    const QByteArray old =
        crlf("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\n\"a\",\"b\",\"9\",\"0\"\n");
    // The NoFolder row writes nothing, so the settings folder is never created.
    if (SaveFault(fault) != SaveFault::NoFolder) home.writeFile(kOutputFile, old);
    QStringList values{"new title", "b", "9", "0"};
    std::optional<test::FileSizeLimit> limit;
    switch (SaveFault(fault)) {
        case SaveFault::NoFolder:  // a save never creates the folder
        case SaveFault::WriteFails:
            break;
        case SaveFault::NotEncodable:
            values[0] = QStringLiteral("😀");
            break;
        case SaveFault::ReadOnlyFolder:
            // Root is not stopped by the folder's permission bits, so this row would see the save
            // succeed.
            if (geteuid() == 0)
                QSKIP(
                    "the folder's permissions do not stop root; the file size limit row covers it");
            // The owner can still read and list the folder but can create no file in it.
            QVERIFY(QFile::setPermissions(home.settingsDir(), QFile::ReadOwner | QFile::ExeOwner));
            break;
    }
    // Set last, so that nothing but the save itself meets the limit.
    if (SaveFault(fault) == SaveFault::WriteFails) {
        // The header record in the old file is 37 bytes, so the write fails before the first
        // record is complete.
        limit.emplace(16);  // the header record alone is longer
        QVERIFY(limit->active());
    }
    const Result s = save(filePath(home.settingsDir(), kOutputFile), outputHeader(), values);
    // The limit is lifted and write permission given back before any check, so a failing QVERIFY
    // that returns early leaves a folder that can still be removed.
    limit.reset();
    QFile::setPermissions(home.settingsDir(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!s.ok());
    // Each of the four faults reports the same error kind, with a message.
    QCOMPARE(s.kind, ErrorKind::SettingsWrite);
    QVERIFY(!s.message.isEmpty());
    if (SaveFault(fault) == SaveFault::NoFolder) {
        // The folder must still be absent; there is no old file to compare.
        QVERIFY(!QFileInfo::exists(home.settingsDir()));
        return;
    }
    // The old bytes are unchanged, byte for byte.
    QCOMPARE(home.readFile(kOutputFile), old);
    // No temporary file is left behind.
    QCOMPARE(QDir(home.settingsDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{kOutputFile});
}

void tst_settings::folderFollowsXdgConfigHome() {
    test::TempConfigHome home;
    // The folder is taken from the environment and must equal the temporary home's settings
    // folder.
    const QString folder = folderFromEnvironment();
    QCOMPARE(folder, home.settingsDir());
    // A Windows path comes down to its file name in the settings folder, whatever the letter case
    // of its directory.
    QCOMPARE(filePath(folder, "C:\\QRV_ini4\\pimraconfig4.txt"), folder + "/pimraconfig4.txt");
    QCOMPARE(filePath(folder, "c:\\qrv_ini4\\pimraconfig2.txt"), folder + "/pimraconfig2.txt");
    // kPositionFile's name in the settings folder is pimraconfig5.txt.
    QCOMPARE(filePath(folder, kPositionFile), folder + "/pimraconfig5.txt");
}

void tst_settings::fileNamesIgnoreLetterCase_data() {
    QTest::addColumn<QString>("stored");  // the name as the folder holds it
    QTest::addColumn<QString>("asked");   // the name a reader or writer asks for
    QTest::newRow("upper case file") << "PIMRACONFIG2.TXT" << kDatabaseFile;
    QTest::newRow("mixed case file") << "Pimraconfig2.Txt" << kDatabaseFile;
    QTest::newRow("Windows path to upper case file") << "PIMRACONFIG2.TXT"
                                                     << "C:\\QRV_INI4\\pimraconfig2.txt";
}

void tst_settings::fileNamesIgnoreLetterCase() {
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    test::TempConfigHome home;
    const QStringList old{"/srv/old.xls", QStringLiteral("在庫"), "select * from "};
    home.writeFile(stored, test::settingsFile(databaseHeader(), old));

    const QString path = filePath(home.settingsDir(), asked);
    // filePath finds the spelling already in the folder: asking for kDatabaseFile gives
    // "PIMRACONFIG2.TXT" when that is what is stored.
    QCOMPARE(path, home.settingsDir() + '/' + stored);
    QStringList read;
    // readRecordAt reads a full path; readRecord below takes the folder and the declaration's file
    // name, and both must find the same file.
    QVERIFY(readRecordAt(path, databaseFile(), read).ok());
    QCOMPARE(read, old);
    QVERIFY(readRecord(home.settingsDir(), databaseFile(), read).ok());
    QCOMPARE(read, old);

    // A save rewrites the file under the name it already has: never a second spelling.
    const QStringList values{"/srv/new.xls", "sheet2", "select a from "};
    QVERIFY(save(filePath(home.settingsDir(), asked), databaseHeader(), values).ok());
    QCOMPARE(QDir(home.settingsDir()).entryList(QDir::Files), QStringList{stored});
    QCOMPARE(home.readFile(stored), test::settingsFile(databaseHeader(), values));
}

void tst_settings::recordReading_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("values");  // the value record; empty when refused
    QTest::addColumn<QString>("inMessage");   // part of the refusal
    // The declared columns of the database file, reused by several rows.
    const QStringList three{"DB", "TABLE", "KENSAKU"};
    QTest::newRow("ordinary")
        << crlf("\"DB\",\"TABLE\",\"KENSAKU\"\n\"a.xls\",\"sheet1\",\"select * from \"\n") << three
        << QStringList{"a.xls", "sheet1", "select * from "} << "";
    // Header names match the declaration ignoring letter case.
    QTest::newRow("header names in another letter case")
        << crlf("\"db\",\"Table\",\"kensaku\"\n\"a\",\"b\",\"c\"\n") << three
        << QStringList{"a", "b", "c"} << "";
    QTest::newRow("comma inside quotes") << crlf("\"A\",\"B\"\n\"x,y\",\"z\"\n")
                                         << QStringList{"A", "B"} << QStringList{"x,y", "z"} << "";
    // Blanks before a quoted field are skipped, in the header as in the values.
    QTest::newRow("blanks before values skipped")
        << crlf("\"A\",  \"B\"\n   \"x\", \"y\"\n") << QStringList{"A", "B"}
        << QStringList{"x", "y"} << "";
    QTest::newRow("doubled quote") << crlf("\"A\"\n\"say \"\"hi\"\"\"\n") << QStringList{"A"}
                                   << QStringList{"say \"hi\""} << "";
    QTest::newRow("empty values as two quotes")
        << crlf("\"A\",\"B\"\n\"\",\"\"\n") << QStringList{"A", "B"} << QStringList{"", ""} << "";
    // Unquoted fields are trimmed: "12 " reads as "12" and " text here" as "text here".
    QTest::newRow("unquoted values") << crlf("A,B\n12 , text here\n") << QStringList{"A", "B"}
                                     << QStringList{"12", "text here"} << "";
    // Only the first record after the header is read.
    QTest::newRow("further lines unread")
        << crlf("\"A\"\n\"1\"\n\"2\"\n") << QStringList{"A"} << QStringList{"1"} << "";
    QTest::newRow("no final line end") << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\"")
                                       << QStringList{"A", "B"} << QStringList{"1", "2"} << "";
    QTest::newRow("header only") << crlf("\"DB\",\"TABLE\",\"KENSAKU\"\n") << three << QStringList{}
                                 << "値の行がありません";
    // The refusal counts fields: 2 of the 3 declared.
    QTest::newRow("short value record")
        << crlf("\"A\",\"B\",\"C\"\n\"1\",\"2\"\n") << QStringList{"A", "B", "C"} << QStringList{}
        << "3項目のうち2項目";
    // An empty file has no header, so the first declared column is reported missing.
    QTest::newRow("empty file") << QByteArray() << QStringList{"A"} << QStringList{}
                                << "見出しに列「A」がありません";
    // A header that differs from the declaration would have its values taken for other settings.
    QTest::newRow("a fourth column")
        << crlf("\"DB\",\"TABLE\",\"KENSAKU\",\"EXTRA\"\n\"EXTRA\",\"a.xls\",\"s\",\"q\"\n")
        << three << QStringList{} << "見出しの4列目「EXTRA」はこのファイルの列ではありません";
    QTest::newRow("a column missing") << crlf("\"DB\",\"TABLE\"\n\"a.xls\",\"s\"\n") << three
                                      << QStringList{} << "見出しに列「KENSAKU」がありません";
    // Columns are checked by position: a header with DB second is refused even though every name
    // is present.
    QTest::newRow("columns in another order")
        << crlf("\"TABLE\",\"DB\",\"KENSAKU\"\n\"s\",\"a.xls\",\"q\"\n") << three << QStringList{}
        << "見出しの1列目が「DB」ではなく「TABLE」です";
}

void tst_settings::recordReading() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, values);
    QFETCH(QString, inMessage);
    test::TempConfigHome home;
    home.writeFile("f.txt", file);
    // The declaration is built from the row's columns, with the file name written above.
    FileDeclaration declared{"f.txt", {}};
    for (const QString& c : columns) declared.columns << Column{c};
    QStringList read;
    const Result s = readRecord(home.settingsDir(), declared, read);
    // A read must succeed exactly when the row gives no refusal text; the message is shown on
    // failure.
    QVERIFY2(s.ok() == inMessage.isEmpty(), qPrintable(s.message));
    if (s.ok()) {
        QCOMPARE(read, values);
        return;
    }
    QCOMPARE(s.kind, ErrorKind::SettingsRead);
    // The refusal names the full path of the file as well as its cause.
    QVERIFY2(s.message.contains(home.settingsDir() + "/f.txt") && s.message.contains(inMessage),
             qPrintable(s.message));
    // A refused read leaves the output list empty.
    QVERIFY(read.isEmpty());
}

// Each file's columns come from its declaration; the print position file's bare numbers and the
// adjustments' range included.
void tst_settings::declaredFilesReadByColumn() {
    test::TempConfigHome home;
    QDir().mkpath(home.settingsDir());
    // Six leading values, then p2 to p90 (89), then four more make 99, one per column of the
    // position file.
    QStringList pos{"", "", "5", "70", "-2", "p1"};
    for (int i = 2; i <= 90; ++i) pos << QStringLiteral("p%1").arg(i);
    pos << ""
        << ""
        << ""
        << "03-1234";
    QVERIFY(writeRecord(home.settingsDir(), positionFile(), pos).ok());
    // The file is written in the same form as test::settingsFile gives for that header and record.
    QCOMPARE(home.readFile(kPositionFile), test::settingsFile(positionHeader(), pos));
    QStringList read;
    QVERIFY(readRecord(home.settingsDir(), positionFile(), read).ok());
    QCOMPARE(read.size(), 99);
    const FileDeclaration& f = positionFile();
    QCOMPARE(read[f.indexOf("d1")], QString("p1"));
    QCOMPARE(read[f.indexOf("2")], QString("p2"));
    QCOMPARE(read[f.indexOf("90")], QString("p90"));
    QCOMPARE(read[f.indexOf("tel")], QString("03-1234"));
    // withinRange brings a stored value into the column's range, giving 20 here, while -2 stands
    // as stored.
    QCOMPARE(withinRange(f.column("SIZE2"), read[f.indexOf("SIZE2")]), QString("20"));
    QCOMPARE(withinRange(f.column("SIZE3"), read[f.indexOf("SIZE3")]), QString("-2"));
    // A text column's value comes back as stored, with no range applied.
    QCOMPARE(withinRange(f.column("D1"), "500"), QString("500"));  // a text column as stored

    // Each of the other three files round-trips its own defaults.
    for (const FileDeclaration* file : {&databaseFile(), &outputFile(), &keptChoiceFile()}) {
        QVERIFY(writeRecord(home.settingsDir(), *file, file->defaults()).ok());
        QVERIFY(readRecord(home.settingsDir(), *file, read).ok());
        QCOMPARE(read, file->defaults());
    }
}

namespace {
// What stands at a settings file's name.
enum class Unusable { LinkToZeros, Fifo, Huge, NotShiftJis };
}  // namespace

void tst_settings::unusableFilesRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("inMessage");
    QTest::newRow("link to /dev/zero")
        << int(Unusable::LinkToZeros) << "通常のファイルではありません";
    QTest::newRow("FIFO") << int(Unusable::Fifo) << "通常のファイルではありません";
    QTest::newRow("huge") << int(Unusable::Huge) << "バイトを超える大きさです";
    QTest::newRow("not Shift-JIS") << int(Unusable::NotShiftJis) << "Shift-JISではありません";
}

// The reader refuses with the cause, quickly, without reading without end.
void tst_settings::unusableFilesRefused() {
    QFETCH(int, kind);
    QFETCH(QString, inMessage);
    test::TempConfigHome home;
    QDir().mkpath(home.settingsDir());
    // Every row puts something at the same name in the settings folder and reads it with a
    // one-column declaration.
    const QString path = home.settingsDir() + QStringLiteral("/t.txt");
    // The path in local encoding for the C call to mkfifo.
    const QByteArray local = QFile::encodeName(path);
    switch (Unusable(kind)) {
        case Unusable::LinkToZeros:
            // A link to an endless source: a reader that read until end of file would never stop.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Unusable::Fifo:
            // A FIFO with no writer: reading it would wait without end.
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
            break;
        case Unusable::Huge: {
            home.writeFile("t.txt", crlf("\"A\"\n\"1\"\n"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The file is grown to one byte over kMaxFileBytes after a valid record is written, so
            // only its size is wrong.
            QVERIFY(file.resize(kMaxFileBytes + 1));
            break;
        }
        case Unusable::NotShiftJis:
            // The value's bytes are not valid Shift-JIS, while the header and the quotes are plain
            // ASCII.
            home.writeFile("t.txt", QByteArray("\"A\"\r\n\"\x82\x20\"\r\n"));
            break;
    }
    QStringList values;
    const Result r = readRecordAt(path, FileDeclaration{"t.txt", {Column{"A"}}}, values);
    // Each kind is refused as a read error whose message names the path and the cause.
    QCOMPARE(r.kind, ErrorKind::SettingsRead);
    QVERIFY2(r.message.contains(path) && r.message.contains(inMessage), qPrintable(r.message));
}

QTEST_GUILESS_MAIN(tst_settings)
#include "tst_settings.moc"
