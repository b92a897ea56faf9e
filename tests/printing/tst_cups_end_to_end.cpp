// Whole runs through real CUPS queues of a private server (scripts/cups-private): pellix-print
// prints a 5-row workbook to a 300 dpi and to a 203 dpi queue whose devices write every job's
// document and title to a folder; the jobs, their titles and their documents are read back with
// poppler and zbar at each queue's own resolution. A queue stopped during a run stops the run at
// that row. Skipped without the queues, except under CI=true, where that fails.
//   bash scripts/cups-private run ctest -R tst_cups_end_to_end
#include "platform/Barcode.h"
#include "platform/Regional.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printing/Module1.h"
#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"
#include "settings/SettingsFile.h"
#include "support/HeadlessRun.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace pellix;
using pellix::test::testData;

namespace {

constexpr int kRows = 5;

using Run = test::ProgramRun;

// Standard output of a tool; empty when it fails.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The job documents of a queue's folder, in job order.
QStringList jobFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Name);
}

QString textOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The lengths of the dark and light runs along row y of the image from the first dark pixel in
// [from, to) to the last one; pixels that are neither black nor white are counted in grey.
QList<int> runsAlong(const QImage& image, int y, int from, int to, int& grey) {
    QList<int> runs;
    grey = 0;
    int first = -1;
    int last = -1;
    for (int x = from; x < to; ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
            if (first < 0) first = x;
            last = x;
        }
    }
    if (first < 0) return runs;
    bool dark = true;
    int length = 0;
    for (int x = first; x <= last; ++x) {
        const int g = qGray(image.pixel(x, y));
        if (g > 32 && g < 224) ++grey;
        if ((g < 128) == dark) {
            ++length;
        } else {
            runs << length;
            dark = !dark;
            length = 1;
        }
    }
    runs << length;
    return runs;
}

// Whether the CUPS server still holds jobs of the queue that are not done.
bool busy(const QString& queue) {
    return !tool(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

// A run without windows: each label through the renderer onto the printers, the rows reported
// printed and the messages shown; the queue is stopped once the row stopAfter has printed.
class StoppingHost final : public printing::RunHost {
  public:
    StoppingHost(QString queue, qint64 stopAfter, QString stopCommand)
        : queue_(std::move(queue)), stopAfter_(stopAfter), stopCommand_(std::move(stopCommand)) {}
    bool choosePrinter() override { return true; }
    Result reapplyPrinter() override { return Result::success(); }
    void status(const QString&) override {}
    void countdown(qint64) override {}
    void printed(qint64 row, const printing::LabelJob&) override {
        rows << row;
        if (row != stopAfter_) return;
        if (stopCommand_ == QLatin1String("lpadmin"))
            stopped = QProcess::execute(stopCommand_, {QStringLiteral("-x"), queue_}) == 0;
        else
            stopped = QProcess::execute(stopCommand_, {QStringLiteral("-r"),
                                                       QStringLiteral("paper jam"), queue_}) == 0;
    }
    void message(const QString& prompt, const QString& title,
                 platform::MessageBoxes::Icon) override {
        shown << title + QStringLiteral(": ") + prompt;
    }

    QList<qint64> rows;
    QStringList shown;
    bool stopped = false;

  private:
    QString queue_;
    qint64 stopAfter_;
    QString stopCommand_;
};

}  // namespace

class tst_cups_end_to_end : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyRowAsJobOfItsOwn_data();
    void everyRowAsJobOfItsOwn();
    void printersListBothQueues();
    void usualPrinterPrintsOnStoredPaper_data();
    void usualPrinterPrintsOnStoredPaper();
    void queueStoppedDuringRun_data();
    void queueStoppedDuringRun();
    void heldJobsAreNotCounted();
    void queueRemovedDuringRun();

  private:
    Run run(const QStringList& args) const;

    QString queue300;
    QString out300;
    QString queue203;
    QString out203;
    test::PrinterOptionsAside printerOptions;  // the user's own kept printer choices
    std::unique_ptr<test::TempConfigHome> home;
};

void tst_cups_end_to_end::initTestCase() {
    queue300 = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE");
    out300 = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT");
    queue203 = qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE_203");
    out203 = qEnvironmentVariable("PELLIX_TEST_CUPS_OUT_203");
    if (queue300.isEmpty() || out300.isEmpty() || queue203.isEmpty() || out203.isEmpty()) {
        // A CI run that lost its queues must not pass by testing nothing.
        if (qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            QFAIL("CI=true, but the PELLIX_TEST_CUPS_* variables name no queues");
        QSKIP("the PELLIX_TEST_CUPS_* variables name no queues");
    }
    for (const char* t : {"lpstat", "cupsdisable", "cupsenable", "cupsreject", "cupsaccept",
                          "pdftotext", "pdftoppm", "zbarimg"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty(), t);
}

void tst_cups_end_to_end::init() {
    home = std::make_unique<test::TempConfigHome>();
    home->installDefaults();
    home->useWorkbook(QStringLiteral("rows5.xls"), QStringLiteral("sheet1"));
    // The label origin at 10 mm, 20 mm, no size adjustment.
    QVERIFY(home->setLabelOrigin(10, 20));
}

void tst_cups_end_to_end::cleanup() {
    // A queue a test stopped prints and takes jobs again.
    for (const QString& q : {queue300, queue203}) {
        QProcess::execute(QStringLiteral("cupsenable"), {q});
        QProcess::execute(QStringLiteral("cupsaccept"), {q});
    }
    home.reset();
}

Run tst_cups_end_to_end::run(const QStringList& args) const {
    return test::runProgram(QStringLiteral(PELLIX_PRINT_EXE), args, 120000);
}

void tst_cups_end_to_end::everyRowAsJobOfItsOwn_data() {
    QTest::addColumn<bool>("at203");
    QTest::newRow("300 dpi") << false;
    QTest::newRow("203 dpi") << true;
}

void tst_cups_end_to_end::everyRowAsJobOfItsOwn() {
    QFETCH(bool, at203);
    const QString queue = at203 ? queue203 : queue300;
    const QString outDir = at203 ? out203 : out300;
    const int dpi = at203 ? 203 : 300;
    // One module of the 113 of the picture drawn 32 mm wide, in whole dots rounded down.
    const int moduleDots = at203 ? 2 : 3;

    const Run rows = run({QStringLiteral("rows")});
    QCOMPARE(rows.out.size(), kRows);
    const QStringList before = jobFiles(outDir);

    const Run r = run({QStringLiteral("all"), QStringLiteral("--printer"), queue});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out.size(), kRows);

    // The queue's device writes each job once CUPS has run it.
    QStringList added;
    QTRY_VERIFY_WITH_TIMEOUT((added = jobFiles(outDir), added.size() - before.size() >= kRows),
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(queue), 60000);
    added = jobFiles(outDir);
    added.removeIf([&](const QString& f) { return before.contains(f); });
    QCOMPARE(added.size(), kRows);

    QTemporaryDir scratch;
    for (int i = 0; i < kRows; ++i) {
        const QStringList record = rows.out[i].split(u'\t');
        QCOMPARE(r.out[i], QStringLiteral("%1\t%2").arg(i + 1).arg(record[0]));
        const QString pdf = outDir + u'/' + added[i];
        QString title = pdf;
        title.replace(QStringLiteral(".pdf"), QStringLiteral(".title"));
        QCOMPARE(textOf(title), QStringLiteral("Pellix %1 %2").arg(i + 1).arg(record[0]));

        const QString text = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                                 .normalized(QString::NormalizationForm_KC);
        const QString price = printing::Module1::formatPrice(record[3], platform::regionalLocale())
                                  ->normalized(QString::NormalizationForm_KC);
        for (const QString& expected : {record[1], record[2], price})
            QVERIFY2(
                text.contains(expected),
                qPrintable(QStringLiteral("job %1: %2 not in\n%3").arg(i + 1).arg(expected, text)));

        // The barcode decodes from a raster at the queue's own resolution.
        const QString png = scratch.path() + QStringLiteral("/page");
        tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
              QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
        QCOMPARE(
            tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png + QStringLiteral(".png")})
                .trimmed(),
            QStringLiteral("EAN-13:") + record[0]);

        // Across the middle of the bars, which stand about 34 to 41 mm from the top of the page
        // (the queue's margin added): every bar and every gap is a whole number of modules of
        // whole dots, with no dot half covered.
        const QImage page(png + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const auto dots = [dpi](double mm) { return int(mm / 25.4 * dpi); };
        QList<int> barRows;
        int grey = 0;
        for (int y = dots(30); y < dots(50); ++y)
            if (runsAlong(page, y, dots(5), dots(60), grey).size() > 40) barRows << y;
        QVERIFY(!barRows.isEmpty());
        const QList<int> runs =
            runsAlong(page, barRows[barRows.size() / 2], dots(5), dots(60), grey);
        QCOMPARE(runs.size(), 59);  // EAN-13: 30 bars and the 29 gaps between them
        int modules = 0;
        for (int length : runs) {
            QVERIFY2(length % moduleDots == 0,
                     qPrintable(QStringLiteral("job %1: a run of %2 dots, modules of %3")
                                    .arg(i + 1)
                                    .arg(length)
                                    .arg(moduleDots)));
            modules += length / moduleDots;
        }
        QCOMPARE(modules, 95);
        QCOMPARE(grey, 0);
    }
}

void tst_cups_end_to_end::printersListBothQueues() {
    const Run r = run({QStringLiteral("printers")});
    QCOMPARE(r.exitCode, 0);
    struct Expected {
        QString queue;
        int dpi;
        int moduleDots;
    };
    for (const Expected& e : {Expected{queue300, 300, 3}, Expected{queue203, 203, 2}}) {
        QString line;
        for (const QString& l : r.out)
            if (l.mid(2).section(u'\t', 0, 0) == e.queue) line = l;
        QVERIFY2(!line.isEmpty(), qPrintable(r.out.join(u'\n')));
        const QStringList columns = line.mid(2).split(u'\t');
        QCOMPARE(columns.size(), 8);
        // The paper codes of the queue: A4 (9) and A5 (11) among them.
        const QStringList codes = columns[1].split(u',');
        QVERIFY2(codes.contains(QStringLiteral("9")) && codes.contains(QStringLiteral("11")),
                 qPrintable(line));
        QCOMPARE(columns[2], QStringLiteral("%1 dpi").arg(e.dpi));
        QCOMPARE(columns[3],
                 QStringLiteral("%1 mm").arg(e.moduleDots * 113 * 25.4 / e.dpi, 0, 'f', 2));
        // The module in whole dots, in millimetres and against GS1's nominal 0.33 mm.
        const double moduleMm = e.moduleDots * 25.4 / e.dpi;
        QCOMPARE(columns.mid(4),
                 (QStringList{QStringLiteral("%1 ドット").arg(e.moduleDots),
                              QStringLiteral("%1 mm").arg(moduleMm, 0, 'f', 3),
                              QStringLiteral("倍率 %1").arg(moduleMm / 0.33, 0, 'f', 2),
                              // Their drivers take PDF.
                              QStringLiteral("PDF")}));
    }
}

void tst_cups_end_to_end::usualPrinterPrintsOnStoredPaper_data() {
    QTest::addColumn<bool>("pdfPrinter");
    QTest::addColumn<QString>("yoshi");
    QTest::addColumn<bool>("prints");
    QTest::newRow("queue, A5") << false << "11" << true;
    QTest::newRow("Pellix PDF, A5") << true << "11" << true;
    QTest::newRow("queue, a paper it lacks") << false << "10" << false;
}

void tst_cups_end_to_end::usualPrinterPrintsOnStoredPaper() {
    QFETCH(bool, pdfPrinter);
    QFETCH(QString, yoshi);
    QFETCH(bool, prints);
    home->writeFile(settings::kOutputFile,
                    test::settingsFile(settings::outputHeader(), {"T1", "T2", yoshi, "0"}));
    QTemporaryDir pdfDir;
    qputenv(platform::kPdfDirVariable, pdfDir.path().toUtf8());
    const QString outDir = pdfPrinter ? pdfDir.path() : out300;
    // The documents of the queue's device, or every document of the PDF printer's folder.
    const auto documents = [&] {
        return pdfPrinter
                   ? QDir(outDir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)
                   : jobFiles(outDir);
    };
    const QStringList before = documents();
    const QString printer = pdfPrinter ? platform::kPdfPrinterName : queue300;

    const Run r = run({QStringLiteral("range"), QStringLiteral("2"), QStringLiteral("3"),
                       QStringLiteral("--printer"), printer});
    qunsetenv(platform::kPdfDirVariable);

    if (!prints) {
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(u"用紙コード 10 (A4 Small) をこのプリンターでは使えません") &&
                     r.err.contains(queue300),
                 qPrintable(r.err));
        QVERIFY(!busy(queue300));
        QCOMPARE(documents(), before);
        return;
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QStringList added;
    const auto countAdded = [&] {
        added = documents();
        added.removeIf([&](const QString& f) { return before.contains(f); });
        return added.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(countAdded(), 2, 60000);
    if (!pdfPrinter) QTRY_VERIFY_WITH_TIMEOUT(!busy(queue300), 60000);
    for (const QString& file : added) {
        const QString pdf = outDir + u'/' + file;
        // The built-in printer writes the page in whole points; a queue's job has the exact size
        // of the driver's paper, which its filters then print as it is rather than centred.
        const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(pdfPrinter ? u"420 x 595 pts (A5)" : u"419.528 x 595.276 pts"),
                 qPrintable(pdf + u'\n' + info));
        if (pdfPrinter) continue;
        // The job's own options, as CUPS handed them to the queue's device.
        QString options = pdf;
        options.replace(QStringLiteral(".pdf"), QStringLiteral(".options"));
        // The driver's paper by its PWG name.
        QVERIFY2(textOf(options).split(u' ').contains(QStringLiteral("media=iso_a5_148x210mm")),
                 qPrintable(textOf(options)));
    }
}

void tst_cups_end_to_end::queueStoppedDuringRun_data() {
    QTest::addColumn<QString>("stop");     // the command that stops the queue
    QTest::addColumn<QString>("restart");  // the command that undoes it
    QTest::addColumn<QString>("reason");   // in the message
    QTest::newRow("stopped") << "cupsdisable"
                             << "cupsenable" << QStringLiteral("停止しているため");
    // CUPS's own reason: the queue is not accepting jobs.
    QTest::newRow("refusing jobs") << "cupsreject"
                                   << "cupsaccept" << QStringLiteral("accepting");
}

void tst_cups_end_to_end::queueStoppedDuringRun() {
    QFETCH(QString, stop);
    QFETCH(QString, restart);
    QFETCH(QString, reason);
    platform::QtPrinterSystem printers;
    const qsizetype index = printers.installedPrinters().indexOf(queue300);
    QVERIFY(index >= 0);
    QVERIFY(printers.bind(int(index)));
    const QStringList before = jobFiles(out300);

    printing::RunControl control;
    control.service = nullptr;
    StoppingHost host(queue300, 2, stop);
    test::HeadlessRun run(printers, control, home->settingsDir());
    const printing::RunOutcome outcome = run.all(host, testData(QStringLiteral("rows5.xls")));
    QVERIFY(host.stopped);

    QCOMPARE(outcome.end, printing::RunEnd::Failed);
    QCOMPARE(host.rows, (QList<qint64>{1, 2}));
    QCOMPARE(host.shown.size(), 1);
    const QString& message = host.shown[0];
    // The labels accepted before the stop count only when their jobs completed; those still in
    // the stopped queue are told as waiting there, and the run starts again at the first of them.
    const qint64 waiting = 2 - outcome.printed;
    QVERIFY2(
        message.startsWith(printing::kFailureTitle) &&
            message.contains(QStringLiteral("3行目のラベルを印刷できませんでした")) &&
            message.contains(QStringLiteral("印刷したラベル: %1枚").arg(outcome.printed)) &&
            message.contains(QStringLiteral("%1行目から再開できます").arg(outcome.printed + 1)) &&
            message.contains(queue300) && message.contains(reason),
        qPrintable(message));
    if (waiting > 0)
        QVERIFY2(message.contains(QStringLiteral("プリンター %1 のキューで待っているラベル (まだ印"
                                                 "刷されていません): %2枚")
                                      .arg(queue300)
                                      .arg(waiting)),
                 qPrintable(message));
    if (stop == QLatin1String("cupsreject")) QCOMPARE(outcome.printed, 2);

    // Once the queue runs again, the two labels printed before come out, and nothing else.
    QVERIFY(QProcess::execute(restart, {queue300}) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(jobFiles(out300).size() - before.size() >= 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(queue300), 60000);
    QStringList added = jobFiles(out300);
    added.removeIf([&](const QString& f) { return before.contains(f); });
    QCOMPARE(added.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QString title = out300 + u'/' + added[i];
        title.replace(QStringLiteral(".pdf"), QStringLiteral(".title"));
        QVERIFY(textOf(title).startsWith(QStringLiteral("Pellix %1 ").arg(i + 1)));
    }
}

void tst_cups_end_to_end::heldJobsAreNotCounted() {
    // Every job the queue takes is held until someone releases it.
    QVERIFY(QProcess::execute(QStringLiteral("lpadmin"),
                              {QStringLiteral("-p"), queue203, QStringLiteral("-o"),
                               QStringLiteral("job-hold-until-default=indefinite")}) == 0);
    const auto release = qScopeGuard([this] {
        QProcess::execute(QStringLiteral("lpadmin"),
                          {QStringLiteral("-p"), queue203, QStringLiteral("-o"),
                           QStringLiteral("job-hold-until-default=no-hold")});
        QProcess::execute(QStringLiteral("cancel"), {QStringLiteral("-a"), queue203});
    });
    const Run r = run({QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("3"),
                       QStringLiteral("--printer"), queue203});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"印刷したラベル: 0枚") &&
                 r.err.contains(QStringLiteral("プリンター %1 のキューで待っているラベル (まだ印刷"
                                               "されていません): 3枚")
                                    .arg(queue203)) &&
                 r.err.contains(u"保留されています") && r.err.contains(u"1行目から再開できます"),
             qPrintable(r.err));
    QVERIFY(!r.err.contains(u"印刷終了"));
}

void tst_cups_end_to_end::queueRemovedDuringRun() {
    // A queue of its own, removed once its third label was taken: its jobs held until then go with
    // it, and the fourth label cannot be sent.
    const QString queue = QStringLiteral("PellixGone");
    const QString ppd = qEnvironmentVariable("PELLIX_CUPS_DIR") + QStringLiteral("/ppd/") +
                        queue300 + QStringLiteral(".ppd");
    QVERIFY(QFileInfo::exists(ppd));
    QTemporaryDir spool;
    QVERIFY(QProcess::execute(
                QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                 QStringLiteral("pellixpdf:") + spool.path(), QStringLiteral("-P"), ppd,
                 QStringLiteral("-o"), QStringLiteral("job-hold-until-default=indefinite")}) == 0);
    const auto remove = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    });
    platform::QtPrinterSystem printers;
    const qsizetype index = printers.installedPrinters().indexOf(queue);
    QVERIFY(index >= 0);
    QVERIFY(printers.bind(int(index)));
    printing::RunControl control;
    control.service = nullptr;
    StoppingHost host(queue, 3, QStringLiteral("lpadmin"));
    test::HeadlessRun run(printers, control, home->settingsDir());
    const printing::RunOutcome outcome = run.all(host, testData(QStringLiteral("rows5.xls")));
    QVERIFY(host.stopped);
    QCOMPARE(outcome.end, printing::RunEnd::Failed);
    QCOMPARE(outcome.printed, 0);
    QCOMPARE(outcome.row, 4);
    // One message, with what printed, what was lost and where to start again.
    QCOMPARE(host.shown.size(), 1);
    const QString& message = host.shown[0];
    QVERIFY2(message.contains(u"4行目のラベルを印刷できませんでした") &&
                 message.contains(u"印刷したラベル: 0枚") &&
                 message.contains(u"キューと共に失われたラベル: 3枚") &&
                 message.contains(u"1行目から再開できます"),
             qPrintable(message));
}

QTEST_MAIN(tst_cups_end_to_end)
#include "tst_cups_end_to_end.moc"
