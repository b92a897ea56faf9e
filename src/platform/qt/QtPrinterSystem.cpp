#include "platform/qt/QtPrinterSystem.h"

#include "platform/qt/CupsJobs.h"
#include "platform/qt/DeviceCodes.h"
#include "platform/qt/DriverOptions.h"
#include "platform/qt/InstalledPrinters.h"
#include "platform/qt/KeptPrinterChoice.h"
#include "platform/qt/PdfFolder.h"
#include "platform/qt/PdfLabelWriter.h"
#include "platform/qt/RasterLabelWriter.h"
#include "settings/PrinterCalibration.h"

#include <cups/cups.h>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <chrono>
#include <utility>

namespace pellix::platform {

namespace {

constexpr double kPdfDefaultDpi = 1200.0;

// How long the end of a run waits for its CUPS jobs while none of them leaves the queue.
constexpr std::chrono::seconds kJobWait{60};

// A document drawn into a recording on the thread that prints; once it ends, the label writer
// turns it into its PDF on a worker thread and delivers it (the next numbered file of a folder,
// or a print job). A discarded document is never handed over, so it leaves nothing.
class RecordedPdfDocument final : public PrintDocument {
  public:
    RecordedPdfDocument(const QPageLayout& layout, int dpi, int printerDpi,
                        PdfLabelWriter::Deliver deliver, PdfLabelWriter& writer, bool waitForIt,
                        std::optional<QSizeF> pagePoints = std::nullopt)
        : layout_(layout),
          pagePoints_(pagePoints),
          dpi_(dpi),
          printerDpi_(printerDpi),
          deliver_(std::move(deliver)),
          writer_(writer),
          waitForIt_(waitForIt),
          device_(layout, dpi) {
        painter_.begin(&device_);
    }
    ~RecordedPdfDocument() override {
        if (painter_.isActive()) painter_.end();
    }
    bool started() const { return painter_.isActive(); }
    QPainter& painter() override { return painter_; }
    double dotsPerInch() const override { return dpi_; }
    DotGrid dotGrid() const override {
        // The painter's origin is the printable area's corner, which the PDF writer puts at whole
        // pixels of its resolution; the printer's dots start at the page's. (The area in inches
        // is rounded to hundredths, a fifth of a dot at 203 dpi.)
        return {double(dpi_) / printerDpi_, -QPointF(layout_.paintRectPixels(dpi_).topLeft())};
    }
    bool newPage() override {
        device_.newPage();
        return true;
    }
    Result finish() override {
        painter_.end();
        const int pages = device_.pages();
        const Result handedOver = writer_.submit(std::move(deliver_), layout_, dpi_,
                                                 device_.takeOperations(), pages, pagePoints_);
        if (!handedOver || !waitForIt_) return handedOver;
        // A print job's own failure comes back with its own label.
        return writer_.flush();
    }
    void discard() override {
        if (painter_.isActive()) painter_.end();
        (void)device_.takeOperations();
    }

  private:
    QPageLayout layout_;
    std::optional<QSizeF> pagePoints_;
    int dpi_;
    int printerDpi_;
    PdfLabelWriter::Deliver deliver_;
    PdfLabelWriter& writer_;
    bool waitForIt_;
    RecordingDevice device_;
    QPainter painter_;
};

Result documentFailed(const QString& message) {
    return Result::failure(ErrorKind::DocumentFailed, message);
}

// The CUPS media name of a paper code: the page's own name, or the user-defined size in
// millimetres.
QString mediaOf(int code, const QSizeF& userDefinedMm) {
    const QPageSize page = pageForCode(code, userDefinedMm);
    if (code != kUserDefinedPaper) return page.key();
    const QSizeF mm = page.size(QPageSize::Millimeter);
    return QStringLiteral("Custom.%1x%2mm").arg(mm.width()).arg(mm.height());
}

// The page size in millimetres that a media name gives (a PWG name such as iso_a5_148x210mm, a
// PPD name such as A5 or Custom.60x40mm, or a legacy name), as the CUPS library reads it.
std::optional<QSizeF> mediaSizeMm(const QString& media) {
    const QByteArray name = media.toUtf8();
    const pwg_media_t* pwg = pwgMediaForPWG(name.constData());
    if (!pwg) pwg = pwgMediaForPPD(name.constData());
    if (!pwg) pwg = pwgMediaForLegacy(name.constData());
    if (!pwg || pwg->width <= 0 || pwg->length <= 0) return std::nullopt;
    return QSizeF(pwg->width / 100.0, pwg->length / 100.0);
}

}  // namespace

struct QtPrinterSystem::State {
    QStringList cups;     // CUPS queue names, in CUPS's order
    int bound = -1;       // index into installedPrinters()
    QList<int> accepted;  // paper codes of the bound printer, asked once per binding
    // Settings of the application printer.
    int paperCode = 9;
    QSizeF userDefinedMm;  // portrait width and height for code 256
    int orientation = 1;
    int paperBin = 7;
    int quality = 0;
    int color = 2;
    int duplex = 1;
    int zoom = 100;
    // The bound CUPS queue's own resolution, asked once per binding.
    int queueDpi = kDefaultPrinterDpi;
    // The next number of the run's labels, known once the first is stored; only the label
    // writer's store reads and sets it, and flush() forgets it when a run ends.
    NextNumber nextNumber;
    // Writes the documents of the built-in printer; made with the first of them.
    std::unique_ptr<PdfLabelWriter> pdfWriter;

    // Called while the thread that prints waits for the label writer.
    std::function<void()> waitService;
    // The bound CUPS queue's paper, asked once per binding.
    DriverPapers driver;
    // Whether the bound CUPS queue's driver takes raster, asked once per binding.
    RasterDriver raster;
    // The CUPS jobs of the run, followed at its end, and those that printed nothing.
    CupsJobFollower jobs;
    QList<LostDocument> lost;
    QueueWait queueWait;
    // The printer chosen last, when it could not be bound at start; empty otherwise.
    QString missing;

    // The set-up window's choice, kept between runs of the program.
    KeptPrinterChoice kept{QString()};
    // The settings folder, which keeps the printers' calibration.
    QString settingsFolder;
    // Settings kept for this process only, by printer name, in place of the kept ones.
    QHash<QString, QStringList> keptForProcess;
    // The bound queue's own options beyond paper chosen for it ("name=value"); none by default,
    // so that its jobs carry only what they always did.
    QStringList driverOptions;

    PdfLabelWriter& labelWriter() {
        if (!pdfWriter) {
            pdfWriter = std::make_unique<PdfLabelWriter>();
            pdfWriter->setWaitService(waitService);
        }
        return *pdfWriter;
    }

    bool isPdf() const { return bound == int(cups.size()); }
    QString name() const { return isPdf() ? kPdfPrinterName : cups.value(bound); }
    // The page of a code: a queue's codes are its driver's sizes.
    QPageSize pageOf(int code, const QSizeF& mm) const {
        return isPdf() || code == kUserDefinedPaper ? pageForCode(code, mm) : driver.page(code);
    }
    QPageSize page() const { return pageOf(paperCode, userDefinedMm); }
    // The page the printer would have once the code were set: setting 256 keeps the size of the
    // page it has.
    QPageSize pageOnceSet(int code) const {
        if (code == kUserDefinedPaper && paperCode != kUserDefinedPaper)
            return pageOf(code, page().size(QPageSize::Millimeter));
        return pageOf(code, userDefinedMm);
    }
    QPageLayout layout() const {
        return QPageLayout(page(), qtOrientation(orientation), QMarginsF(0, 0, 0, 0));
    }

    // Job options for the bound CUPS queue: the paper as the driver names it, the page printed
    // as it is, never scaled to fit. Orientation needs none: the pages are already turned.
    QStringList cupsOptions() const {
        QStringList o;
        o << driver.mediaOption(paperCode, userDefinedMm).value_or(QString());
        o << QStringLiteral("print-scaling=none");
        o << (duplex == 2   ? QStringLiteral("sides=two-sided-long-edge")
              : duplex == 3 ? QStringLiteral("sides=two-sided-short-edge")
                            : QStringLiteral("sides=one-sided"));
        o << (color == 1 ? QStringLiteral("print-color-mode=monochrome")
                         : QStringLiteral("print-color-mode=color"));
        o << driverOptions;
        return o;
    }

    // The exact size in points of the driver's paper that a job asks for, turned as the page
    // is; none for a custom size, which is asked for in the page's own whole points.
    std::optional<QSizeF> mediaPoints() const {
        if (isPdf() || paperCode == kUserDefinedPaper) return std::nullopt;
        const DriverPaper* p = driver.find(paperCode);
        if (!p) return std::nullopt;
        const QSizeF points = p->mm * (72 / 25.4);
        return orientation == 2 ? points.transposed() : points;
    }

    // The settings kept as the printer's own, as CUPS names them.
    // The media name a paper is kept under: the driver's own name for one of its sizes.
    QString keptMedia() const {
        if (!isPdf() && paperCode != kUserDefinedPaper)
            if (const DriverPaper* p = driver.find(paperCode)) return p->media;
        return mediaOf(paperCode, userDefinedMm);
    }

    QStringList keptOptions() const {
        QStringList o{QStringLiteral("media=%1").arg(keptMedia()),
                      QStringLiteral("orientation-requested=%1").arg(orientation == 2 ? 4 : 3),
                      color == 1 ? QStringLiteral("print-color-mode=monochrome")
                                 : QStringLiteral("print-color-mode=color")};
        if (isPdf()) {
            o << QStringLiteral("printer-resolution=%1dpi").arg(quality);
            return o;
        }
        o << cupsOptions().filter(QStringLiteral("sides="));
        o << driverOptions;
        // A resolution only where the queue offers it.
        if (quality > 0 &&
            QPrinterInfo::printerInfo(name()).supportedResolutions().contains(quality))
            o << QStringLiteral("printer-resolution=%1dpi").arg(quality);
        return o;
    }

    // A printer object for the bound CUPS queue with the current settings.
    std::unique_ptr<QPrinter> cupsPrinter(QPrinter::PrinterMode mode) const {
        auto p = std::make_unique<QPrinter>(mode);
        p->setPrinterName(name());
        p->setPageSize(page());
        p->setPageOrientation(qtOrientation(orientation));
        p->setPaperSource(qtPaperSource(paperBin));
        p->setColorMode(color == 1 ? QPrinter::GrayScale : QPrinter::Color);
        p->setDuplex(qtDuplex(duplex));
        if (quality > 0) p->setResolution(quality);
        return p;
    }

    // The page of the bound CUPS queue with its own margins for the current settings. A printer
    // object asks the CUPS server about the queue, which takes a good part of a label's time,
    // so the page is kept until a setting changes.
    QPageLayout cupsLayout() const {
        const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6|%7|%8|%9")
                                .arg(name())
                                .arg(paperCode)
                                .arg(userDefinedMm.width())
                                .arg(userDefinedMm.height())
                                .arg(orientation)
                                .arg(paperBin)
                                .arg(color)
                                .arg(duplex)
                                .arg(quality);
        if (key != layoutKey) {
            // Label stock (the driver's own sizes and custom sizes) is printed to its edges: Qt
            // gives such pages margins of its own, which the label drivers do not have.
            cachedLayout = paperCode >= kUserDefinedPaper
                               ? QPageLayout(page(), qtOrientation(orientation), QMarginsF())
                               : cupsPrinter(QPrinter::ScreenResolution)->pageLayout();
            layoutKey = key;
        }
        return cachedLayout;
    }
    mutable QString layoutKey;
    mutable QPageLayout cachedLayout;
};

QtPrinterSystem::QtPrinterSystem(const QString& settingsFolder) : s_(std::make_unique<State>()) {
    s_->cups = cupsQueueNames();
    s_->kept = KeptPrinterChoice(settingsFolder);
    s_->settingsFolder = settingsFolder;
    const QStringList installed = installedPrinters();
    qsizetype index = -1;
    // The printer chosen last, while it is installed; else CUPS's default queue.
    const QString last = s_->kept.lastPrinter();
    if (!last.isEmpty()) {
        index = installed.indexOf(last);
        for (qsizetype i = 0; index < 0 && i < installed.size(); ++i)
            if (installed[i].compare(last, Qt::CaseInsensitive) == 0) index = i;
    }
    const bool lastMissing = !last.isEmpty() && index < 0;
    // A default that is an instance of a queue is that queue.
    if (const QString queue = QPrinterInfo::defaultPrinterName().section(QLatin1Char('/'), 0, 0);
        index < 0 && !queue.isEmpty())
        index = s_->cups.indexOf(queue);
    // An index of the list just made, which binding cannot refuse.
    (void)bind(index >= 0 ? int(index) : int(s_->cups.size()));
    // The printer chosen last is not there: nothing prints elsewhere until one is chosen.
    if (lastMissing) s_->missing = last;
}

Result QtPrinterSystem::chosenPrinterReady() const {
    if (s_->missing.isEmpty()) return Result::success();
    return Result::failure(
        ErrorKind::PrinterUnknown,
        QStringLiteral(
            "前回選んだプリンター「%1」が見つかりません。CUPS サーバー %2 に接続できないか、"
            "プリンターが削除されています。ほかのプリンターには印刷しません。\n"
            "サーバーとプリンターを確かめるか、「プリンター設定」でプリンターを選び直して"
            "ください (pellix-print では --printer で指定できます)。")
            .arg(s_->missing, QString::fromLocal8Bit(cupsServer())));
}

QtPrinterSystem::~QtPrinterSystem() = default;

QStringList QtPrinterSystem::installedPrinters() const {
    return s_->cups + QStringList{kPdfPrinterName};
}

QList<int> QtPrinterSystem::acceptedPaperCodes(int index) const {
    if (index < 0 || index > int(s_->cups.size())) return {};
    return paperCodesOf(index == int(s_->cups.size()) ? kPdfPrinterName : s_->cups[index]);
}

bool QtPrinterSystem::bind(int index) {
    if (index < 0 || index > int(s_->cups.size())) return false;
    State& s = *s_;
    // A printer bound on purpose is the choice now.
    s.missing.clear();
    // The printer already bound keeps what was chosen for it: a saved choice is applied again
    // before every label.
    if (index == s.bound) return true;
    bindAnew(index);
    return true;
}

void QtPrinterSystem::bindAnew(int index) {
    State& s = *s_;
    s.bound = index;
    s.driver = s.isPdf() ? DriverPapers() : driverPapersOf(s.cups[index]);
    s.raster = s.isPdf() ? RasterDriver() : RasterDriver::of(s.cups[index]);
    s.accepted = s.isPdf() ? acceptedPaperCodes(index) : s.driver.codes();
    s.userDefinedMm = {};
    s.orientation = 1;
    s.paperBin = 7;
    s.zoom = 100;
    if (s.isPdf()) {
        s.paperCode = 9;
        s.quality = int(kPdfDefaultDpi);
        s.color = 2;
        s.duplex = 1;
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(s.cups[index]);
        // The driver's default size, else its first.
        s.paperCode = s.driver.defaultCode > 0     ? s.driver.defaultCode
                      : !s.driver.papers.isEmpty() ? s.driver.papers.first().code
                                                   : 9;
        s.quality = -4;
        s.queueDpi = cupsQueueResolution(s.cups[index]).value_or(kDefaultPrinterDpi);
        s.color = info.defaultColorMode() == QPrinter::GrayScale ? 1 : 2;
        s.duplex = duplexCode(info.defaultDuplexMode());
    }
    s.driverOptions.clear();
    const auto forProcess = s.keptForProcess.constFind(s.name());
    applyKept(forProcess != s.keptForProcess.cend() ? *forProcess : s.kept.optionsOf(s.name()));
}

void QtPrinterSystem::applyKept(const QStringList& options) {
    // Each kept setting on its own: one the printer no longer takes leaves its default.
    for (const QString& option : options) {
        const QString name = option.section(u'=', 0, 0);
        const QString value = option.section(u'=', 1);
        if (name == QLatin1String("media")) {
            (void)applyMedia(value);
        } else if (name == QLatin1String("orientation-requested")) {
            if (value == QLatin1String("3") || value == QLatin1String("4"))
                (void)set(PrinterProperty::Orientation, value == QLatin1String("4") ? 2 : 1);
        } else if (name == QLatin1String("print-color-mode")) {
            if (value == QLatin1String("monochrome") || value == QLatin1String("color"))
                (void)set(PrinterProperty::ColorMode, value == QLatin1String("color") ? 2 : 1);
        } else if (name == QLatin1String("sides")) {
            const int code = value == QLatin1String("two-sided-long-edge")    ? 2
                             : value == QLatin1String("two-sided-short-edge") ? 3
                             : value == QLatin1String("one-sided")            ? 1
                                                                              : 0;
            if (code) (void)set(PrinterProperty::Duplex, code);
        } else if (driverOptionNames().contains(name)) {
            if (!s_->isPdf()) s_->driverOptions << option;
        } else if (name == QLatin1String("printer-resolution")) {
            // "300dpi", "300x300dpi" or in dots per centimetre.
            const qsizetype unit = value.indexOf(QLatin1String("dp"));
            bool number = false;
            const int n = value.left(unit).section(u'x', 0, 0).toInt(&number);
            if (!number || unit < 0) continue;
            const bool perCm = value.mid(unit) == QLatin1String("dpcm");
            (void)set(PrinterProperty::PrintQuality, perCm ? int(n * 2.54 + 0.5) : n);
        }
    }
}

bool QtPrinterSystem::applyMedia(const QString& media) {
    const State& s = *s_;
    // One of the driver's own sizes, whatever its name: a size of a label driver without a
    // standard name has a PWG name of the custom form (custom_2x1in_2x1in for w144h72).
    for (const DriverPaper& p : s.driver.papers)
        if (p.media.compare(media, Qt::CaseInsensitive) == 0)
            return set(PrinterProperty::PaperSize, p.code);
    const bool custom = media.startsWith(QLatin1String("Custom."), Qt::CaseInsensitive) ||
                        media.startsWith(QLatin1String("custom_"), Qt::CaseInsensitive);
    if (!custom) {
        for (int code : s.accepted)
            if (code != kUserDefinedPaper &&
                mediaOf(code, {}).compare(media, Qt::CaseInsensitive) == 0)
                return set(PrinterProperty::PaperSize, code);
    }
    const std::optional<QSizeF> mm = mediaSizeMm(media);
    if (!mm) return false;
    // A named paper of the same size, else a user-defined one.
    if (!custom) {
        for (int code : s.accepted) {
            if (code == kUserDefinedPaper) continue;
            const QSizeF size = pageForCode(code).size(QPageSize::Millimeter);
            if (qAbs(size.width() - mm->width()) < 0.5 && qAbs(size.height() - mm->height()) < 0.5)
                return set(PrinterProperty::PaperSize, code);
        }
    }
    if (!s.accepted.contains(kUserDefinedPaper)) return false;
    return setWidth(mm->width() * kTwipsPerMm) && setHeight(mm->height() * kTwipsPerMm);
}

Result QtPrinterSystem::keepChoice() {
    return s_->kept.keep(s_->name(), s_->keptOptions());
}

QPointF QtPrinterSystem::calibratedOrigin(QPointF originMm) const {
    if (s_->settingsFolder.isEmpty()) return originMm;
    // Read for every label: the calibration window may change it between two.
    const int dpi = s_->isPdf() ? int(dotsPerInch()) : printerDotsPerInch(s_->bound);
    return settings::calibratedOrigin(settings::calibrationOf(s_->settingsFolder, s_->name()),
                                      originMm, dpi);
}

QStringList QtPrinterSystem::driverOptions() const {
    return s_->driverOptions;
}

void QtPrinterSystem::setDriverOptions(const QStringList& options) {
    s_->driverOptions.clear();
    if (s_->isPdf()) return;
    for (const QString& option : options)
        if (driverOptionNames().contains(option.section(u'=', 0, 0))) s_->driverOptions << option;
}

void QtPrinterSystem::keepForThisProcess() {
    s_->keptForProcess.insert(s_->name(), s_->keptOptions());
}

void QtPrinterSystem::restoreKeptSettings() {
    if (s_->bound >= 0) bindAnew(s_->bound);
}

std::optional<QString> QtPrinterSystem::deviceName() const {
    return s_->name();
}

std::optional<QString> QtPrinterSystem::port() const {
    return portOf(s_->name());
}

std::optional<int> QtPrinterSystem::get(PrinterProperty property) const {
    const State& s = *s_;
    switch (property) {
        case PrinterProperty::PaperSize:
            return s.paperCode;
        case PrinterProperty::Orientation:
            return s.orientation;
        case PrinterProperty::PaperBin:
            return s.paperBin;
        case PrinterProperty::PrintQuality:
            return s.quality;
        case PrinterProperty::ColorMode:
            return s.color;
        case PrinterProperty::Duplex:
            return s.duplex;
        case PrinterProperty::Zoom:
            return s.zoom;
    }
    return std::nullopt;
}

bool QtPrinterSystem::set(PrinterProperty property, int value) {
    State& s = *s_;
    switch (property) {
        case PrinterProperty::PaperSize: {
            if (!s.accepted.contains(value)) return false;
            if (value == kUserDefinedPaper && s.paperCode != kUserDefinedPaper)
                s.userDefinedMm = s.page().size(QPageSize::Millimeter);
            s.paperCode = value;
            return true;
        }
        case PrinterProperty::Orientation:
            if (value != 1 && value != 2) return false;
            s.orientation = value;
            return true;
        case PrinterProperty::PaperBin:
            if (!isPaperSource(value)) return false;
            s.paperBin = value;
            return true;
        case PrinterProperty::PrintQuality:
            if (s.isPdf() ? !(value >= 72 && value <= 2400) && !(value >= -4 && value <= -1)
                          : !(value >= 1 && value <= 9600) && !(value >= -4 && value <= -1))
                return false;
            // The PDF printer keeps its own resolution for the named qualities.
            s.quality = (s.isPdf() && value < 0) ? int(kPdfDefaultDpi) : value;
            return true;
        case PrinterProperty::ColorMode:
            if (value != 1 && value != 2) return false;
            s.color = value;
            return true;
        case PrinterProperty::Duplex: {
            if (value < 1 || value > 3) return false;
            if (value != 1) {
                if (s.isPdf()) return false;
                const auto modes = QPrinterInfo::printerInfo(s.name()).supportedDuplexModes();
                if (!modes.contains(qtDuplex(value))) return false;
            }
            s.duplex = value;
            return true;
        }
        case PrinterProperty::Zoom:
            // Labels are drawn at their own size; no other scaling is offered.
            if (value != 100) return false;
            s.zoom = value;
            return true;
    }
    return false;
}

QList<Paper> QtPrinterSystem::papers() const {
    // The codes were asked of the print system once, when the printer was bound; the sizes are
    // Qt's own pages for the codes, the same that width() and height() answer.
    QList<Paper> out;
    out.reserve(s_->accepted.size());
    for (int code : s_->accepted) {
        Paper paper{code, std::nullopt};
        const QPageSize page = s_->pageOnceSet(code);
        if (page.isValid()) paper.twips = page.size(QPageSize::Millimeter) * kTwipsPerMm;
        out << paper;
    }
    return out;
}

std::optional<double> QtPrinterSystem::width() const {
    const QPageSize page = s_->page();
    if (!page.isValid()) return std::nullopt;
    return page.size(QPageSize::Millimeter).width() * kTwipsPerMm;
}

std::optional<double> QtPrinterSystem::height() const {
    const QPageSize page = s_->page();
    if (!page.isValid()) return std::nullopt;
    return page.size(QPageSize::Millimeter).height() * kTwipsPerMm;
}

bool QtPrinterSystem::setWidth(double twips) {
    return setPaperSide(twips, Qt::Horizontal);
}

bool QtPrinterSystem::setHeight(double twips) {
    return setPaperSide(twips, Qt::Vertical);
}

// Width (horizontal) or height (vertical) of a user-defined paper; the other side stays.
bool QtPrinterSystem::setPaperSide(double twips, Qt::Orientation side) {
    const double mm = twips / kTwipsPerMm;
    if (!paperLengthFits(mm)) return false;
    if (!s_->accepted.contains(kUserDefinedPaper)) return false;
    QSizeF size = s_->page().size(QPageSize::Millimeter);
    if (side == Qt::Horizontal)
        size.setWidth(mm);
    else
        size.setHeight(mm);
    s_->userDefinedMm = size;
    s_->paperCode = kUserDefinedPaper;
    return true;
}

QSizeF QtPrinterSystem::printableAreaMm() const {
    if (s_->isPdf()) return s_->layout().paintRect(QPageLayout::Millimeter).size();
    return s_->cupsLayout().paintRect(QPageLayout::Millimeter).size();
}

QSizeF QtPrinterSystem::pageSizeMm() const {
    // In the PDF's own unit, whole points, as the page comes out.
    const QPageLayout layout = s_->isPdf() ? s_->layout() : s_->cupsLayout();
    return QSizeF(layout.fullRectPoints().size()) * (25.4 / 72);
}

QRectF QtPrinterSystem::printableRectMm() const {
    if (s_->isPdf()) return s_->layout().paintRect(QPageLayout::Millimeter);
    return s_->cupsLayout().paintRect(QPageLayout::Millimeter);
}

double QtPrinterSystem::dotsPerInch() const {
    // Documents are drawn as PDF; the PDF printer's quality sets that drawing's resolution.
    if (s_->isPdf() && s_->quality > 0) return s_->quality;
    // A queue that takes raster is drawn on its own dots.
    if (!s_->isPdf() && s_->raster.takesRaster()) return s_->queueDpi;
    return kPdfDefaultDpi;
}

Result QtPrinterSystem::flush() {
    if (!s_->pdfWriter) return Result::success();
    Result answer = s_->pdfWriter->flush();
    // Every document is written: the next run reads the folder afresh.
    s_->nextNumber = {};
    // The jobs handed to CUPS are followed until they leave its queue.
    s_->lost << s_->jobs.wait(s_->waitService, kJobWait, s_->queueWait);
    return answer;
}

std::uint64_t QtPrinterSystem::handedOver() const {
    return s_->pdfWriter ? s_->pdfWriter->handedOver() : 0;
}

std::uint64_t QtPrinterSystem::reachedPrinter() const {
    return s_->pdfWriter ? s_->pdfWriter->handedOn() : 0;
}

QList<LostDocument> QtPrinterSystem::takeLostDocuments() {
    return std::exchange(s_->lost, {});
}

QString QtPrinterSystem::documentsText(int index) const {
    if (index < 0 || index >= int(s_->cups.size())) return queueDocumentsText(QueueDocuments::Pdf);
    if (index == s_->bound) return queueDocumentsText(s_->raster.documents());
    return queueDocumentsText(RasterDriver::of(s_->cups[index]).documents());
}

void QtPrinterSystem::setQueueWait(QueueWait watch) {
    s_->queueWait = std::move(watch);
}

int QtPrinterSystem::printerDotsPerInch(int index) const {
    if (index < 0 || index > int(s_->cups.size())) return kDefaultPrinterDpi;
    // "Pellix PDF" prints at the resolution it writes at.
    if (index == int(s_->cups.size()))
        return s_->isPdf() ? int(dotsPerInch()) : int(kPdfDefaultDpi);
    if (index == s_->bound) return s_->queueDpi;
    return cupsQueueResolution(s_->cups[index]).value_or(kDefaultPrinterDpi);
}

void QtPrinterSystem::setWaitService(std::function<void()> service) {
    s_->waitService = std::move(service);
    if (s_->pdfWriter) s_->pdfWriter->setWaitService(s_->waitService);
}

Result QtPrinterSystem::openDocument(const QString& title,
                                     std::unique_ptr<PrintDocument>& document) {
    document.reset();
    const int dpi = int(dotsPerInch());
    std::unique_ptr<RecordedPdfDocument> recorded;
    if (s_->isPdf()) {
        recorded = std::make_unique<RecordedPdfDocument>(
            s_->layout(), dpi, dpi,
            [state = s_.get(), dir = pdfOutputDir()](const QByteArray& bytes) {
                return storeNumbered(dir, bytes, state->nextNumber);
            },
            s_->labelWriter(), false);
    } else {
        // A paper the driver does not know would print nothing.
        const QStringList options = s_->cupsOptions();
        if (options.first().isEmpty()) {
            const QSizeF mm = s_->page().size(QPageSize::Millimeter);
            return documentFailed(
                mm.isValid() && mm.width() > 0 && mm.height() > 0
                    ? QStringLiteral("プリンタ %1 は %2 x %3 mm の用紙に印刷できません。"
                                     "「プリンター設定」で用紙を選び直してください。")
                          .arg(s_->name())
                          .arg(mm.width(), 0, 'f', 1)
                          .arg(mm.height(), 0, 'f', 1)
                    : QStringLiteral("プリンタ %1 の用紙の大きさが決まっていません。"
                                     "「プリンター設定」で用紙を選び直してください。")
                          .arg(s_->name()));
        }
        // The page with the queue's own margins, so that the origin is the printable area's.
        // A job is accepted or refused before its label is reported printed; CUPS's own work on
        // it is followed until the run ends.
        const auto send = [queue = s_->name(), title, options, jobs = &s_->jobs](
                              const QByteArray& bytes, const char* format) {
            int job = 0;
            Result sent = sendToCups(queue, title, options, bytes, &job, format);
            if (sent) jobs->add(queue, job, title);
            return sent;
        };
        // The document as the queue's driver takes it: raster on its dots, else PDF.
        if (s_->raster.takesRaster() &&
            openRasterDocument(s_->raster, s_->cupsLayout(), dpi, s_->mediaPoints(), options, send,
                               s_->labelWriter(), document))
            return Result::success();
        recorded = std::make_unique<RecordedPdfDocument>(
            s_->cupsLayout(), dpi, s_->queueDpi,
            [send](const QByteArray& bytes) { return send(bytes, nullptr); }, s_->labelWriter(),
            true, s_->mediaPoints());
    }
    if (!recorded->started()) return documentFailed(QStringLiteral("印刷を開始できません。"));
    document = std::move(recorded);
    return Result::success();
}

}  // namespace pellix::platform
