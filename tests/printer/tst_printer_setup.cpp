// Printer binding through the print set-up dialog, with a scripted printer collection and
// scripted dialog answers.
#include "platform/MessageBoxes.h"
#include "platform/qt/QtPrinterSystem.h"
#include "printer/PrinterList.h"
#include "printer/PrinterSetup.h"
#include "support/TestServices.h"

#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>

using namespace pellix;
using platform::PrinterProperty;
namespace PS = printer::PrinterSetup;
using Dialog = test::ScriptedPrintSetupDialog;

namespace {

// There are 1440 twips to the inch and 25.4 mm to the inch, so about 56.69 twips per millimetre;
// 100 mm is about 5669.3 twips.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Makes printers that differ only in name, each with FakePrinter's own codes and settings.
// describesPrinters shows such a printer accepting codes 1, 9, 11 and 256.
QList<test::FakePrinter> named(const QStringList& names) {
    QList<test::FakePrinter> out;
    for (const QString& n : names) out << test::FakePrinter(n);
    return out;
}

// Gives the printer's position in the installed list, or -1 when the name is not there.
int indexOf(const test::ScriptedPrinters& p, const QString& name) {
    return int(p.installedPrinters().indexOf(name));
}

}  // namespace

// Each test builds its own PrinterTestServices. After calling the functions of
// printer::PrinterSetup, it checks the scripted printers, the dialog answers and the message log.
class tst_printer_setup : public QObject {
    Q_OBJECT

  private slots:
    void nameMatching_data();
    void nameMatching();
    void longNamesBindWhole();
    void choiceCarriesWhatWasRead();
    void userDefinedPaperRoundTrip();
    void paperLengthLimits_data();
    void paperLengthLimits();
    void choiceNeverWrapsPaperLength();
    void rejectedPaperGivesOneMessage_data();
    void rejectedPaperGivesOneMessage();
    void cancelLeavesRestoredChoice();
    void restoreBeforeAnySave();
    void restoreKeepsEverySetting_data();
    void restoreKeepsEverySetting();
    void saveFailsWithoutPrinter();
    void describesPrinters();
};

// Matching ignores letter case but nothing else. A name with a trailing blank, a longer name that
// only starts with the chosen one, or an unknown name leaves the start printer bound. Where two
// names differ only in case, the first in the list wins, so "Lp-100" binds "lp-100" at index 1,
// not "LP-100" at index 2.
void tst_printer_setup::nameMatching_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("start");   // the application printer before
    QTest::addColumn<QString>("chosen");  // the name the dialog answers or SelectPrinter gets
    QTest::addColumn<int>("expected");    // index bound afterwards
    QTest::addColumn<bool>("matched");
    const QStringList copy{QStringLiteral("LP-100 (Copy 2)"), QStringLiteral("Other")};
    QTest::newRow("letter case") << QStringList{QStringLiteral("Other"), QStringLiteral("LP-100")}
                                 << QStringLiteral("Other") << QStringLiteral("lp-100") << 1
                                 << true;
    QTest::newRow("copy is another printer")
        << copy << QStringLiteral("Other") << QStringLiteral("LP-100") << 1 << false;
    QTest::newRow("two names differing in case")
        << QStringList{QStringLiteral("Other"), QStringLiteral("lp-100"), QStringLiteral("LP-100")}
        << QStringLiteral("Other") << QStringLiteral("Lp-100") << 1 << true;
    QTest::newRow("no trimming") << QStringList{QStringLiteral("Other"), QStringLiteral("LP-100")}
                                 << QStringLiteral("Other") << QStringLiteral("LP-100 ") << 0
                                 << false;
    QTest::newRow("unknown name keeps the printer")
        << QStringList{QStringLiteral("Other"), QStringLiteral("LP-100")}
        << QStringLiteral("LP-100") << QStringLiteral("LP-999") << 1 << false;
}

void tst_printer_setup::nameMatching() {
    QFETCH(QStringList, installed);
    QFETCH(QString, start);
    QFETCH(QString, chosen);
    QFETCH(int, expected);
    QFETCH(bool, matched);

    // SelectPrinter, with the codes it offers going to whatever printer is bound.
    {
        test::PrinterTestServices ts(named(installed));
        QVERIFY(ts.printers.bind(indexOf(ts.printers, start)));
        bool bound = false;
        // SelectPrinter succeeds whether or not the name matched, reporting the match through
        // bound. Paper 11, orientation 2 and bin 4 are then set on whichever printer is bound,
        // which is the old one when nothing matched.
        QVERIFY(PS::SelectPrinter(ts.services, chosen, 11, 2, 4, bound));
        QCOMPARE(bound, matched);
        QCOMPARE(ts.printers.bound, expected);
        QCOMPARE(ts.printers.get(PrinterProperty::PaperSize), std::optional<int>(11));
        QCOMPARE(ts.printers.get(PrinterProperty::Orientation), std::optional<int>(2));
        QCOMPARE(ts.printers.get(PrinterProperty::PaperBin), std::optional<int>(4));
    }
    // The same name chosen in the dialog.
    {
        test::PrinterTestServices ts(named(installed));
        QVERIFY(ts.printers.bind(indexOf(ts.printers, start)));
        // The dialog's answer is bound by the same rule, and an unmatched name there shows no
        // message either.
        ts.printSetup.expect(Dialog::choose(chosen));
        QVERIFY(PS::OpenPrinterDialog(ts.services, nullptr));
        QCOMPARE(ts.printers.bound, expected);
        QVERIFY(ts.messages.shown.isEmpty());
    }
}

void tst_printer_setup::longNamesBindWhole() {
    const QString stem = QStringLiteral("Office-Floor3-Label-Printer-Queue");  // 33 characters
    const QString a = stem + QStringLiteral("-A");
    const QString b = stem + QStringLiteral("-B");
    // A new PrinterTestServices starts bound to index 0, the first printer.
    test::PrinterTestServices ts(named({a, b}));
    QCOMPARE(ts.printers.bound, 0);
    // The user picks the second printer; both names cut to 32 characters are the same.
    ts.printSetup.expect(Dialog::choose(b));
    QWidget owner;
    QVERIFY(PS::OpenPrinterDialog(ts.services, &owner));

    // The dialog is given the whole name of the bound printer and the owner passed in.
    QCOMPARE(ts.printSetup.shown.first().printer, a);
    QCOMPARE(ts.printSetup.owners.first(), &owner);
    // After the dialog the whole name is matched.
    QCOMPARE(ts.printers.bound, 1);
}

// PaperBin cannot be read from this printer, so the choice sent to the dialog carries no bin. The
// readable properties come with FakePrinter's defaults: paper 9, quality 600 and zoom 100. paperMm
// stays empty for paper 9, unlike code 256 in userDefinedPaperRoundTrip.
void tst_printer_setup::choiceCarriesWhatWasRead() {
    test::FakePrinter lp(QStringLiteral("LP-100"));
    lp.unreadable = {PrinterProperty::PaperBin};
    test::PrinterTestServices ts({lp});
    ts.printSetup.expect([](platform::PrinterChoice& c) {
        c.paperBin = 2;
        return true;
    });
    QWidget owner;
    QVERIFY(PS::OpenPrinterDialog(ts.services, &owner));

    const platform::PrinterChoice& sent = ts.printSetup.shown.first();
    QCOMPARE(ts.printSetup.owners.first(), &owner);
    QCOMPARE(sent.printer, QStringLiteral("LP-100"));
    QCOMPARE(sent.paper, std::optional<int>(9));
    QCOMPARE(sent.paperMm, QSizeF());
    QCOMPARE(sent.paperBin, std::nullopt);
    QCOMPARE(sent.quality, std::optional<int>(600));
    QCOMPARE(sent.zoom, std::optional<int>(100));
    QVERIFY(sent.orientation && sent.color && sent.duplex);

    // The unread paper source is still set from the answer.
    QCOMPARE(ts.printers.settings.value(PrinterProperty::PaperBin), 2);
}

// Code 256 with 100 x 150 mm goes to the dialog as paperMm, converted from twips. Confirming it
// unchanged writes the same size back, within a millionth of a millimetre, with no message.
void tst_printer_setup::userDefinedPaperRoundTrip() {
    test::PrinterTestServices ts;
    QVERIFY(ts.printers.set(PrinterProperty::PaperSize, 256));
    QVERIFY(ts.printers.setWidth(100 * kTwipsPerMm));
    QVERIFY(ts.printers.setHeight(150 * kTwipsPerMm));
    ts.printSetup.expect(Dialog::confirm());
    QVERIFY(PS::OpenPrinterDialog(ts.services, nullptr));

    const platform::PrinterChoice& sent = ts.printSetup.shown.first();
    QCOMPARE(sent.paper, std::optional<int>(256));
    QCOMPARE(sent.paperMm, QSizeF(100, 150));

    QCOMPARE(ts.printers.get(PrinterProperty::PaperSize), std::optional<int>(256));
    QVERIFY(qAbs(*ts.printers.width() / kTwipsPerMm - 100) < 1e-6);
    QVERIFY(qAbs(*ts.printers.height() / kTwipsPerMm - 150) < 1e-6);
    QVERIFY(ts.messages.shown.isEmpty());
}

void tst_printer_setup::paperLengthLimits_data() {
    // Width and length go to a tenth of a millimetre, from 0.1 to 3276.7 mm.
    QTest::addColumn<QString>("printer");
    // In tenths of a millimetre the accepted range is 1 to 32767. Each limit is tried both on the
    // scripted printer and on the real built-in PDF printer, named as it is installed.
    QTest::addColumn<double>("mm");
    QTest::addColumn<bool>("accepted");
    for (const char* printer : {"scripted", "Pellix PDF"}) {
        QTest::addRow("%s, 0.1 mm", printer) << QString::fromLatin1(printer) << 0.1 << true;
        QTest::addRow("%s, 3276.7 mm", printer) << QString::fromLatin1(printer) << 3276.7 << true;
        QTest::addRow("%s, 3276.8 mm", printer) << QString::fromLatin1(printer) << 3276.8 << false;
        QTest::addRow("%s, 10000 mm", printer) << QString::fromLatin1(printer) << 10000.0 << false;
        QTest::addRow("%s, 0 mm", printer) << QString::fromLatin1(printer) << 0.0 << false;
        QTest::addRow("%s, -0.1 mm", printer) << QString::fromLatin1(printer) << -0.1 << false;
    }
}

// A rejected width or height leaves the 100 x 150 mm set just before, so the expected size falls
// back to it. Width and height are each tried against the same verdict.
void tst_printer_setup::paperLengthLimits() {
    QFETCH(QString, printer);
    QFETCH(double, mm);
    QFETCH(bool, accepted);
    test::PrinterTestServices ts;
    std::unique_ptr<platform::QtPrinterSystem> real;
    platform::PrinterSystem* printers = &ts.printers;
    if (printer != QLatin1String("scripted")) {
        real = std::make_unique<platform::QtPrinterSystem>();
        QVERIFY(real->bind(int(real->installedPrinters().indexOf(printer))));
        printers = real.get();
    }
    QVERIFY(printers->set(PrinterProperty::PaperSize, 256));
    QVERIFY(printers->setWidth(100 * kTwipsPerMm));
    QVERIFY(printers->setHeight(150 * kTwipsPerMm));
    QCOMPARE(printers->setWidth(mm * kTwipsPerMm), accepted);
    QCOMPARE(printers->setHeight(mm * kTwipsPerMm), accepted);
    const double width = accepted ? mm : 100;
    const double height = accepted ? mm : 150;
    QVERIFY(qAbs(*printers->width() / kTwipsPerMm - width) < 1e-6);
    QVERIFY(qAbs(*printers->height() / kTwipsPerMm - height) < 1e-6);

    // A length from the dialog that does not fit is refused with the paper message.
    platform::Services services = ts.withPrinters(*printers);
    // The answer sets the width to 0 mm, below the 0.1 mm floor. OpenPrinterDialog still returns
    // success. ts.messages gets the message for either printer because withPrinters keeps ts's
    // dialog and message log.
    ts.printSetup.expect([](platform::PrinterChoice& c) {
        c.paperMm.setWidth(0);
        return true;
    });
    QVERIFY(PS::OpenPrinterDialog(services, nullptr));
    QCOMPARE(ts.messages.shown.size(), 1);
    QCOMPARE(ts.messages.shown.first().prompt, PS::kBadPaperMessage);
}

// The settings are written straight into the scripted printer because setHeight refuses any length
// over 3276.7 mm, as paperLengthLimits checks. A 5000 mm page cannot be sent, so both paper and
// paperMm are left unset, while orientation is still read.
void tst_printer_setup::choiceNeverWrapsPaperLength() {
    // A printer whose page is longer than any paper a printer takes (a roll of 5 m): the paper
    // goes to the dialog as unknown.
    test::PrinterTestServices ts;
    ts.printers.settings[PrinterProperty::PaperSize] = 256;
    ts.printers.userDefinedMm = QSizeF(100, 5000);
    const platform::PrinterChoice c = PS::choiceOfPrinter(ts.services);
    QCOMPARE(c.paper, std::nullopt);
    QCOMPARE(c.paperMm, QSizeF());
    QVERIFY(c.orientation);
}

void tst_printer_setup::rejectedPaperGivesOneMessage_data() {
    QTest::addColumn<int>("paper");
    QTest::newRow("paper code") << 8;
    QTest::newRow("user-defined width and height") << 256;
}

// LABEL-40 accepts only codes 1 and 9, so code 8 and a 40 x 30 mm user-defined page are both
// refused. Either way one message appears, with no icon. The printer still switches to LABEL-40 at
// index 1 and keeps paper 9, while orientation 2 and colour 2 from the same answer are applied.
void tst_printer_setup::rejectedPaperGivesOneMessage() {
    QFETCH(int, paper);
    test::FakePrinter first(QStringLiteral("LP-100"));
    test::FakePrinter narrow(QStringLiteral("LABEL-40"));
    narrow.paperCodes = {1, 9};
    test::PrinterTestServices ts({first, narrow});
    ts.printSetup.expect([paper](platform::PrinterChoice& c) {
        c.printer = QStringLiteral("LABEL-40");
        c.paper = paper;
        c.paperMm = QSizeF(40, 30);
        c.orientation = 2;
        c.color = 2;
        return true;
    });
    QVERIFY(PS::OpenPrinterDialog(ts.services, nullptr));
    QCOMPARE(ts.messages.shown.size(), 1);
    QCOMPARE(ts.messages.shown.first().prompt, QStringLiteral("指定された用紙サイズが不正です"));
    QCOMPARE(ts.messages.shown.first().title, QStringLiteral("プリンタの設定"));
    QCOMPARE(ts.messages.shown.first().icon, platform::MessageBoxes::Icon::None);
    // The new printer keeps its own paper; the other settings are applied.
    QCOMPARE(ts.printers.bound, 1);
    QCOMPARE(ts.printers.get(PrinterProperty::PaperSize), std::optional<int>(9));
    QCOMPARE(ts.printers.get(PrinterProperty::Orientation), std::optional<int>(2));
    QCOMPARE(ts.printers.get(PrinterProperty::ColorMode), std::optional<int>(2));
}

// Saving records the bound printer's name, paper, orientation and bin, and restoring after binding
// index 0 goes back to LP-200. The answer then changes printer and paper but returns false. So
// OpenPrinterDialog returns false, and every setting is compared against the copy taken after the
// restore.
void tst_printer_setup::cancelLeavesRestoredChoice() {
    test::PrinterTestServices ts(named({QStringLiteral("LP-100"), QStringLiteral("LP-200")}));
    QVERIFY(ts.printers.bind(1));
    QVERIFY(ts.printers.set(PrinterProperty::PaperSize, 11));
    QVERIFY(ts.printers.set(PrinterProperty::Orientation, 2));
    QVERIFY(ts.printers.set(PrinterProperty::PaperBin, 4));
    QVERIFY(PS::SavePrinterChoice(ts.services, ts.printerChoice));
    QCOMPARE(ts.printerChoice, (PS::SavedPrinterChoice{QStringLiteral("LP-200"), 11, 2, 4}));

    QVERIFY(ts.printers.bind(0));
    bool bound = false;
    QVERIFY(PS::RestorePrinterChoice(ts.services, ts.printerChoice, bound));
    QVERIFY(bound);
    const auto before = ts.printers.settings;
    QCOMPARE(ts.printers.bound, 1);

    ts.printSetup.expect([](platform::PrinterChoice& c) {
        // Changes made in the dialog before the user cancels count for nothing.
        c.printer = QStringLiteral("LP-100");
        c.paper = 9;
        return false;
    });
    QVERIFY(!PS::OpenPrinterDialog(ts.services, nullptr));
    QCOMPARE(ts.printers.bound, 1);
    QCOMPARE(ts.printers.settings, before);
    QCOMPARE(ts.printers.get(PrinterProperty::PaperSize), std::optional<int>(11));
    QVERIFY(ts.messages.shown.isEmpty());
}

// The default SavedPrinterChoice has never been saved into. Restoring it succeeds yet reports
// nothing bound, keeps index 1 and shows no message.
void tst_printer_setup::restoreBeforeAnySave() {
    test::PrinterTestServices ts(named({QStringLiteral("LP-100"), QStringLiteral("LP-200")}));
    QVERIFY(ts.printers.bind(1));
    const auto before = ts.printers.settings;
    bool bound = true;
    QVERIFY(PS::RestorePrinterChoice(ts.services, ts.printerChoice, bound));
    QVERIFY(!bound);
    QCOMPARE(ts.printers.bound, 1);
    QCOMPARE(ts.printers.settings, before);  // codes 0 are rejected
    QVERIFY(ts.messages.shown.isEmpty());
}

void tst_printer_setup::restoreKeepsEverySetting_data() {
    QTest::addColumn<QString>("printer");  // "scripted" or the name of a real printer
    QTest::addColumn<bool>("duplex");      // whether the printer must print on both sides
    QTest::newRow("scripted queue") << QStringLiteral("scripted") << true;
    QTest::newRow("Pellix PDF") << platform::kPdfPrinterName << false;
    // This row takes its queue from PELLIX_TEST_CUPS_QUEUE and is skipped when the variable is
    // unset or empty.
    QTest::newRow("CUPS queue") << qEnvironmentVariable("PELLIX_TEST_CUPS_QUEUE") << false;
}

void tst_printer_setup::restoreKeepsEverySetting() {
    // With a printer choice per run the saved choice is applied again before every label; the
    // page, colour and duplex confirmed in the dialog must survive that.
    QFETCH(QString, printer);
    QFETCH(bool, duplex);
    test::FakePrinter colourQueue(QStringLiteral("LP-100"));
    colourQueue.defaults[PrinterProperty::ColorMode] = 2;
    test::PrinterTestServices ts({test::FakePrinter(QStringLiteral("Other")), colourQueue});
    std::unique_ptr<platform::QtPrinterSystem> real;
    platform::PrinterSystem* printers = &ts.printers;
    // LP-100 has colour mode 2 by default, so the colour flip below sets 1 on it.
    QString name = QStringLiteral("LP-100");
    if (printer != QLatin1String("scripted")) {
        if (printer.isEmpty()) QSKIP("PELLIX_TEST_CUPS_QUEUE names no CUPS queue");
        real = std::make_unique<platform::QtPrinterSystem>();
        printers = real.get();
        name = printer;
    }
    const int index = int(printers->installedPrinters().indexOf(name));
    QVERIFY2(index >= 0, qPrintable(name));
    QVERIFY(printers->bind(index));
    // A queue without user-defined sizes gets a listed paper other than its own default.
    const QList<int> papers = printers->acceptedPaperCodes(index);
    const bool userDefined = papers.contains(256);
    int paper = 256;
    if (userDefined) {
        QVERIFY(printers->set(PrinterProperty::PaperSize, 256));
        QVERIFY(printers->setWidth(100 * kTwipsPerMm));
        QVERIFY(printers->setHeight(150 * kTwipsPerMm));
    } else {
        const auto own = printers->get(PrinterProperty::PaperSize);
        // find_if returns the first accepted code that differs from the current paper. If the list
        // is empty or holds only that code, the test fails naming the queue.
        const auto other = std::find_if(papers.begin(), papers.end(),
                                        [&](int code) { return std::optional<int>(code) != own; });
        QVERIFY2(other != papers.end(), qPrintable(name));
        paper = *other;
        QVERIFY(printers->set(PrinterProperty::PaperSize, paper));
    }
    // Monochrome on a colour printer, colour on one that prints monochrome unless told.
    const int colour = printers->get(PrinterProperty::ColorMode) == 1 ? 2 : 1;
    QVERIFY(printers->set(PrinterProperty::ColorMode, colour));
    QVERIFY(printers->set(PrinterProperty::PrintQuality, 300));
    // A real queue may refuse duplex. Only the scripted row requires it, and the duplex comparison
    // below runs only when it was accepted.
    const bool twoSided = printers->set(PrinterProperty::Duplex, 2);
    if (duplex) QVERIFY(twoSided);
    // Every setting as text, so that a difference names the setting.
    const auto settings = [printers] {
        const char* names[] = {"paper",  "orientation", "bin", "quality",
                               "colour", "duplex",      "zoom"};
        QStringList values;
        for (int p = 0; p <= int(PrinterProperty::Zoom); ++p) {
            const auto v = printers->get(PrinterProperty(p));
            values << QStringLiteral("%1=%2").arg(QLatin1String(names[p]),
                                                  v ? QString::number(*v) : QStringLiteral("?"));
        }
        values << QStringLiteral("%1 x %2 mm")
                      .arg(printers->width().value_or(0) / kTwipsPerMm, 0, 'f', 1)
                      .arg(printers->height().value_or(0) / kTwipsPerMm, 0, 'f', 1);
        return values;
    };
    const QStringList chosen = settings();
    QCOMPARE(chosen[0], QStringLiteral("paper=%1").arg(paper));
    QCOMPARE(chosen[3], QStringLiteral("quality=300"));
    QCOMPARE(chosen[4], QStringLiteral("colour=%1").arg(colour));
    if (twoSided) QCOMPARE(chosen[5], QStringLiteral("duplex=2"));
    if (userDefined) QCOMPARE(chosen[7], QStringLiteral("100.0 x 150.0 mm"));

    platform::Services services = ts.withPrinters(*printers);
    QVERIFY(PS::SavePrinterChoice(services, ts.printerChoice));
    // Two rounds of restore then save stand for two labels. Each must find the printer bound, keep
    // its name and leave every setting text equal to what was chosen, so repeated saves after
    // restores do not drift.
    for (int label = 0; label < 2; ++label) {
        bool bound = false;
        QVERIFY(PS::RestorePrinterChoice(services, ts.printerChoice, bound));
        QVERIFY(bound);
        QVERIFY(PS::SavePrinterChoice(services, ts.printerChoice));
        QCOMPARE(printers->deviceName(), std::optional<QString>(name));
        QCOMPARE(settings(), chosen);
    }
    QVERIFY(ts.messages.shown.isEmpty());
}

// With no printer installed, saving fails as PrinterUnknown with a message and leaves the saved
// choice at its default. SelectPrinter fails the same way and clears bound, which starts true to
// show that it is written.
void tst_printer_setup::saveFailsWithoutPrinter() {
    test::PrinterTestServices ts(QList<test::FakePrinter>{});
    const Result r = PS::SavePrinterChoice(ts.services, ts.printerChoice);
    QVERIFY(!r);
    QCOMPARE(r.kind, ErrorKind::PrinterUnknown);
    QVERIFY(!r.message.isEmpty());
    QCOMPARE(ts.printerChoice, PS::SavedPrinterChoice{});
    bool bound = true;
    QCOMPARE(PS::SelectPrinter(ts.services, QStringLiteral("LP-100"), 9, 1, 7, bound).kind,
             ErrorKind::PrinterUnknown);
    QVERIFY(!bound);
}

// Gives one line per printer in installed order. "* " marks the bound printer and two blanks the
// others, followed by a tab and the accepted codes joined by commas.
void tst_printer_setup::describesPrinters() {
    test::FakePrinter a(QStringLiteral("LP-100"));
    test::FakePrinter b(QStringLiteral("LABEL-40"));
    b.paperCodes = {9, 256};
    test::PrinterTestServices ts({a, b});
    QVERIFY(ts.printers.bind(1));
    QCOMPARE(printer::describePrinters(ts.printers),
             QStringLiteral("  LP-100\t1,9,11,256\n* LABEL-40\t9,256\n"));
}

QTEST_MAIN(tst_printer_setup)
#include "tst_printer_setup.moc"
