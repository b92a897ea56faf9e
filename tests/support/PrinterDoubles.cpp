#include "support/PrinterDoubles.h"

#include "platform/qt/DeviceCodes.h"

#include <QPainter>
#include <QTest>
#include <algorithm>

namespace pellix::test {

using platform::PrinterProperty;

namespace {

// 1440 twips per inch over 25.4 mm per inch, about 56.69; a 100 mm width is about 5669 twips.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

class ImageDocument final : public platform::PrintDocument {
  public:
    ImageDocument(ScriptedPrinters& owner, QSize pixels, QString title)
        : owner_(owner), size_(pixels), title_(std::move(title)) {
        // The first page is begun here so painter() can be drawn on as soon as the document
        // exists.
        startPage();
    }
    ~ImageDocument() override {
        // finish() and discard() already end the painter, so it is ended here only if neither ran.
        if (painter_.isActive()) painter_.end();
    }
    QPainter& painter() override { return painter_; }
    double dotsPerInch() const override { return 100; }
    // Stores the page just drawn and begins a fresh white one of the same size; it never refuses.
    bool newPage() override {
        painter_.end();
        pages_ << current_;
        startPage();
        return true;
    }
    // Every handed document adds one entry to pageSizes, printed and handedTitles, so their
    // indexes match; whenFinished runs after these lists change, so a hook already sees this
    // document.
    Result finish() override {
        painter_.end();
        pages_ << current_;
        owner_.pageSizes << current_.size();
        // With keepPages false, an empty list is still appended so printed keeps one entry per
        // document.
        owner_.printed << (owner_.keepPages ? pages_ : QList<QImage>{});
        owner_.handedTitles << title_;
        if (owner_.whenFinished) owner_.whenFinished();
        return Result::success();
    }
    // A discarded document only raises the count; its title never reaches handedTitles.
    void discard() override {
        painter_.end();
        ++owner_.discarded;
    }

  private:
    void startPage() {
        current_ = QImage(size_, QImage::Format_RGB32);
        // 100 dpi in dots per metre: 100 / 0.0254, truncated to 3937.
        current_.setDotsPerMeterX(int(100 / 0.0254));
        current_.setDotsPerMeterY(int(100 / 0.0254));
        current_.fill(Qt::white);
        painter_.begin(&current_);
    }
    ScriptedPrinters& owner_;
    QSize size_;
    QImage current_;
    QList<QImage> pages_;
    QPainter painter_;
    QString title_;
};

}  // namespace

ScriptedPrinters::ScriptedPrinters(QList<FakePrinter> installed) : printers(std::move(installed)) {
    // With bound still -1, binding index 0 cannot be refused, and nothing is kept yet, so the
    // first printer starts with its defaults.
    if (!printers.isEmpty()) (void)bind(0);  // the first of the list: never refused
}

QStringList ScriptedPrinters::installedPrinters() const {
    QStringList names;
    for (const FakePrinter& p : printers) names << p.name;
    return names;
}

QList<int> ScriptedPrinters::acceptedPaperCodes(int index) const {
    return index >= 0 && index < printers.size() ? printers[index].paperCodes : QList<int>{};
}

bool ScriptedPrinters::bind(int index) {
    if (index < 0 || index >= printers.size()) return false;
    // As on the real printers: binding the bound printer again keeps its settings.
    if (index == bound) return true;
    bound = index;
    // Swaps in what keepChoice() stored for this printer's name, else its defaults.
    restoreKeptSettings();
    return true;
}

Result ScriptedPrinters::keepChoice() {
    if (bound < 0) return Result::success();
    // Stored by name, so a later bind() to this printer gets these settings back through
    // restoreKeptSettings().
    kept[printers[bound].name] = {settings, userDefinedMm};
    lastChosen = printers[bound].name;
    return Result::success();
}

void ScriptedPrinters::restoreKeptSettings() {
    if (bound < 0) return;
    const auto it = kept.constFind(printers[bound].name);
    settings = it != kept.cend() ? it->settings : printers[bound].defaults;
    // Without kept settings the user-defined size is cleared along with the defaults.
    userDefinedMm = it != kept.cend() ? it->userDefinedMm : QSizeF();
}

std::optional<QString> ScriptedPrinters::deviceName() const {
    if (bound < 0) return std::nullopt;
    return printers[bound].name;
}

std::optional<QString> ScriptedPrinters::port() const {
    if (bound < 0) return std::nullopt;
    return printers[bound].port;
}

std::optional<int> ScriptedPrinters::get(PrinterProperty property) const {
    // A setting the bound printer marks unreadable reads as absent even when it has a value.
    if (bound < 0 || printers[bound].unreadable.contains(property) || !settings.contains(property))
        return std::nullopt;
    return settings.value(property);
}

bool ScriptedPrinters::set(PrinterProperty property, int value) {
    if (bound < 0) return false;
    const FakePrinter& p = printers[bound];
    if (property == PrinterProperty::PaperSize) {
        // Paper sizes are checked against paperCodes, not against accepted.
        if (!p.paperCodes.contains(value)) return false;
        // Switching to 256 from another code makes the user-defined size that code's page in mm,
        // so the sheet keeps its size; choosing 256 while already on 256 leaves it alone.
        if (value == platform::kUserDefinedPaper && settings.value(property) != value)
            userDefinedMm =
                pageTwips(settings.value(property), userDefinedMm).value_or(QSizeF()) / kTwipsPerMm;
    } else if (p.accepted.contains(property) ? !p.accepted[property].contains(value) : value == 0) {
        return false;
    }
    settings[property] = value;
    return true;
}

std::optional<QSizeF> ScriptedPrinters::pageTwips(int code, const QSizeF& userMm) const {
    // A printer's own page size wins for every code but 256, whose size always comes from userMm.
    if (code != platform::kUserDefinedPaper && printers[bound].pageTwips.contains(code))
        return printers[bound].pageTwips.value(code);
    const QPageSize page = platform::pageForCode(code, userMm);
    if (!page.isValid()) return std::nullopt;
    return page.size(QPageSize::Millimeter) * kTwipsPerMm;
}

QList<platform::Paper> ScriptedPrinters::papers() const {
    // The hook runs before the bound check, so it runs even with no printer bound.
    if (whileListingPapers) whileListingPapers();
    if (bound < 0) return {};
    QList<int> codes = printers[bound].paperCodes;
    // Sorted so the list comes out in code order whatever order paperCodes holds.
    std::sort(codes.begin(), codes.end());
    const int current = settings.value(PrinterProperty::PaperSize);
    QList<platform::Paper> out;
    for (int code : codes) {
        // Setting 256 keeps the size of the page the printer has.
        QSizeF userMm = userDefinedMm;
        // The 256 entry shows the current page's size unless 256 is already chosen.
        if (code == platform::kUserDefinedPaper && current != code)
            userMm = pageTwips(current, userDefinedMm).value_or(QSizeF()) / kTwipsPerMm;
        out << platform::Paper{code, pageTwips(code, userMm)};
    }
    return out;
}

std::optional<double> ScriptedPrinters::width() const {
    if (bound < 0) return std::nullopt;
    const auto page = pageTwips(settings.value(PrinterProperty::PaperSize), userDefinedMm);
    if (!page) return std::nullopt;
    return page->width();
}

std::optional<double> ScriptedPrinters::height() const {
    if (bound < 0) return std::nullopt;
    const auto page = pageTwips(settings.value(PrinterProperty::PaperSize), userDefinedMm);
    if (!page) return std::nullopt;
    return page->height();
}

bool ScriptedPrinters::setWidth(double twips) {
    if (bound < 0 || !printers[bound].paperCodes.contains(platform::kUserDefinedPaper) ||
        !platform::paperLengthFits(twips / kTwipsPerMm))
        return false;
    // Keeps the current height: on a page 297 mm high, setWidth(5669.3) gives 100 × 297 mm and
    // selects 256.
    userDefinedMm = QSizeF(twips / kTwipsPerMm, height().value_or(0) / kTwipsPerMm);
    settings[PrinterProperty::PaperSize] = platform::kUserDefinedPaper;
    return true;
}

bool ScriptedPrinters::setHeight(double twips) {
    if (bound < 0 || !printers[bound].paperCodes.contains(platform::kUserDefinedPaper) ||
        !platform::paperLengthFits(twips / kTwipsPerMm))
        return false;
    userDefinedMm = QSizeF(width().value_or(0) / kTwipsPerMm, twips / kTwipsPerMm);
    settings[PrinterProperty::PaperSize] = platform::kUserDefinedPaper;
    return true;
}

QSizeF ScriptedPrinters::printableAreaMm() const {
    const QSizeF page(width().value_or(0) / kTwipsPerMm, height().value_or(0) / kTwipsPerMm);
    // Orientation 2 swaps the sides: 210 × 297 becomes 297 × 210.
    return settings.value(PrinterProperty::Orientation) == 2 ? page.transposed() : page;
}

Result ScriptedPrinters::openDocument(const QString& title,
                                      std::unique_ptr<platform::PrintDocument>& document) {
    document.reset();
    // The title is recorded before the refusal check, so refused documents also appear in titles.
    titles << title;
    if (refuseDocuments || bound < 0)
        return Result::failure(ErrorKind::DocumentFailed,
                               QStringLiteral("プリンタが応答しません。"));
    ++opened;
    const QSizeF mm = printableAreaMm();
    document = std::make_unique<ImageDocument>(
        *this, QSize(qRound(mm.width() / 25.4 * 100), qRound(mm.height() / 25.4 * 100)), title);
    return Result::success();
}

Result ScriptedPrinters::flush() {
    // Never more than the documents handed over; queuedAtEnd resets so it applies to one flush
    // only.
    const qsizetype queued = std::min<qsizetype>(queuedAtEnd, handedTitles.size());
    queuedAtEnd = 0;
    if (queued == 0) return Result::success();
    // The queue prints its jobs after a few looks, unless they are withdrawn first.
    for (int look = 0; look < 3; ++look) {
        if (queueWait.waiting) queueWait.waiting(queued);
        if (whileQueued) whileQueued();
        // Withdrawn documents are the last queued titles handed over; the loop stops at the first
        // withdrawal, and after three looks without one they print.
        if (queueWait.withdraw && queueWait.withdraw(queued)) {
            for (qsizetype i = handedTitles.size() - queued; i < handedTitles.size(); ++i)
                lost << platform::LostDocument{handedTitles[i], QStringLiteral("取り消しました。"),
                                               platform::LostDocument::Fate::Withdrawn,
                                               QStringLiteral("LP-100")};
            withdrawn += int(queued);
            break;
        }
    }
    return Result::success();
}

QList<platform::LostDocument> ScriptedPrinters::takeLostDocuments() {
    // The list is emptied, so each lost document is returned once.
    return std::exchange(lost, {});
}

ScriptedPrintSetupDialog::~ScriptedPrintSetupDialog() {
    if (!answers_.isEmpty())
        QTest::qFail("the print set-up dialog was not opened as often as scripted", __FILE__,
                     __LINE__);
}

bool ScriptedPrintSetupDialog::run(platform::PrinterChoice& choice, QWidget* owner) {
    // The choice and owner are recorded before the answer check, so an unscripted opening is still
    // recorded.
    shown << choice;
    owners << owner;
    if (answers_.isEmpty()) {
        QTest::qFail("the print set-up dialog opened without a scripted answer", __FILE__,
                     __LINE__);
        return false;
    }
    // Answers are used first in, first out, one per opening.
    return answers_.takeFirst()(choice);
}

ScriptedPrintSetupDialog::Answer ScriptedPrintSetupDialog::confirm() {
    return [](platform::PrinterChoice&) { return true; };
}

ScriptedPrintSetupDialog::Answer ScriptedPrintSetupDialog::cancel() {
    return [](platform::PrinterChoice&) { return false; };
}

ScriptedPrintSetupDialog::Answer ScriptedPrintSetupDialog::choose(const QString& deviceName) {
    // The name is captured by value, so the answer stays valid after the caller's string goes
    // away.
    return [deviceName](platform::PrinterChoice& c) {
        c.printer = deviceName;
        return true;
    };
}

}  // namespace pellix::test
