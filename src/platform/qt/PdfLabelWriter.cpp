/*
 * Records what is painted on a page-sized paint device as a list of closures, then plays those
 * closures onto a QPdfWriter on worker threads and hands each finished document on in the order it
 * was handed over. submit() and submitMade() number each job and queue it under one mutex, waiting
 * while too many documents are unwritten. A worker takes a run of compatible jobs from the front,
 * draws them as one PDF and uses qpdf to cut that PDF back into one file per job. Before handing
 * on each job, the worker waits for that job's number to come up in nextStore_, and only then
 * reads the file back to check it and calls deliver. The first failure is kept in failure_ and
 * returned by the next enqueue() or flush(), which also drops every document numbered before that
 * answer.
 */
#include "platform/qt/PdfLabelWriter.h"

#include "platform/MessageText.h"

#include <QBuffer>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPixmap>
#include <QRegion>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace pellix::platform {

namespace {

// Documents the worker takes at once.
constexpr std::size_t kBatch = 8;
// Workers: one a core, up to four.
int workerCount() {
    // The clamp keeps the count between one and four: for example, eight cores give four workers
    // and two cores give two.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}
// Documents handed over and not yet written that a run may keep: two batches.
constexpr std::size_t kWaiting = 2 * kBatch;  // a worker

// Copies of their own, so that no data is shared between the threads: a path caches its bounds
// in data its copies share, and a font its engines.
QPainterPath pathApart(const QPainterPath& path) {
    // Adding the path to an empty one gives the copy data of its own. The fill rule is set
    // separately so that the copy fills exactly like the original.
    QPainterPath apart;
    apart.addPath(path);
    apart.setFillRule(path.fillRule());
    return apart;
}

QFont fontApart(const QFont& font) {
    QFont apart;
    // Rebuilding the font from its string description gives a QFont that shares no data with the
    // painter's font. The hinting preference is set again so that the copy renders like the
    // original.
    apart.fromString(font.toString());
    apart.setHintingPreference(font.hintingPreference());
    return apart;
}

}  // namespace

// Keeps every operation the painter sends, with the state it was sent in.
class RecordingDevice::Engine final : public QPaintEngine {
  public:
    // Claiming every feature makes QPainter pass each call to this engine as it was made, instead
    // of breaking it into simpler calls that would then be recorded.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Nothing is opened or closed, so painting on the device can always begin and end.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Each dirty flag adds an operation that sets the same state on the playing painter, so state
    // changes replay in their recorded order between the draw calls.
    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            add([t = state.transform()](QPainter& p, QPdfWriter&) { p.setTransform(t); });
        if (dirty & DirtyPen) add([pen = state.pen()](QPainter& p, QPdfWriter&) { p.setPen(pen); });
        if (dirty & DirtyBrush)
            add([brush = state.brush()](QPainter& p, QPdfWriter&) { p.setBrush(brush); });
        if (dirty & DirtyBrushOrigin)
            add([o = state.brushOrigin()](QPainter& p, QPdfWriter&) { p.setBrushOrigin(o); });
        if (dirty & DirtyFont)
            add([f = fontApart(state.font())](QPainter& p, QPdfWriter&) { p.setFont(f); });
        if (dirty & DirtyBackground)
            add([b = state.backgroundBrush()](QPainter& p, QPdfWriter&) { p.setBackground(b); });
        if (dirty & DirtyBackgroundMode)
            add([m = state.backgroundMode()](QPainter& p, QPdfWriter&) { p.setBackgroundMode(m); });
        if (dirty & DirtyHints)
            add([h = state.renderHints()](QPainter& p, QPdfWriter&) {
                // Every hint is cleared before the recorded ones are set, because setRenderHints
                // with true only adds hints. For example, recording Antialiasing alone after
                // TextAntialiasing was on replays as Antialiasing alone.
                p.setRenderHints(QPainter::RenderHints::fromInt(~0), false);
                p.setRenderHints(h, true);
            });
        if (dirty & DirtyCompositionMode)
            add([m = state.compositionMode()](QPainter& p, QPdfWriter&) {
                p.setCompositionMode(m);
            });
        if (dirty & DirtyOpacity)
            add([o = state.opacity()](QPainter& p, QPdfWriter&) { p.setOpacity(o); });
        // A NoClip operation records nothing here; turning clipping on or off travels through
        // DirtyClipEnabled. The region is kept as plain rectangles and rebuilt when played, so no
        // QRegion data is shared between threads.
        if ((dirty & DirtyClipRegion) && state.clipOperation() != Qt::NoClip)
            add([rects = std::vector<QRect>(state.clipRegion().begin(), state.clipRegion().end()),
                 op = state.clipOperation()](QPainter& p, QPdfWriter&) {
                QRegion region;
                region.setRects(rects.data(), int(rects.size()));
                p.setClipRegion(region, op);
            });
        if ((dirty & DirtyClipPath) && state.clipOperation() != Qt::NoClip)
            add([path = pathApart(state.clipPath()), op = state.clipOperation()](
                    QPainter& p, QPdfWriter&) { p.setClipPath(path, op); });
        if (dirty & DirtyClipEnabled)
            add([on = state.isClipEnabled()](QPainter& p, QPdfWriter&) { p.setClipping(on); });
    }

    // Each draw call copies its input array into a vector, because the pointers the painter passes
    // are only valid during the call.
    void drawRects(const QRectF* rects, int count) override {
        add([r = std::vector<QRectF>(rects, rects + count)](QPainter& p, QPdfWriter&) {
            p.drawRects(r.data(), int(r.size()));
        });
    }
    void drawLines(const QLineF* lines, int count) override {
        add([l = std::vector<QLineF>(lines, lines + count)](QPainter& p, QPdfWriter&) {
            p.drawLines(l.data(), int(l.size()));
        });
    }
    void drawEllipse(const QRectF& rect) override {
        add([rect](QPainter& p, QPdfWriter&) { p.drawEllipse(rect); });
    }
    void drawPath(const QPainterPath& path) override {
        add([path = pathApart(path)](QPainter& p, QPdfWriter&) { p.drawPath(path); });
    }
    void drawPoints(const QPointF* points, int count) override {
        add([pts = std::vector<QPointF>(points, points + count)](QPainter& p, QPdfWriter&) {
            p.drawPoints(pts.data(), int(pts.size()));
        });
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        add([pts = std::vector<QPointF>(points, points + count), mode](QPainter& p, QPdfWriter&) {
            if (mode == PolylineMode)
                p.drawPolyline(pts.data(), int(pts.size()));
            else
                p.drawPolygon(pts.data(), int(pts.size()),
                              mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        });
    }
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
        // The pixmap becomes an image while recording, so the playing thread only ever handles
        // QImage.
        add([target, image = pixmap.toImage(), source](QPainter& p, QPdfWriter&) {
            p.drawImage(target, image, source);
        });
    }
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override {
        // copy() makes a deep copy, so the recording shares no pixel data with the caller's image.
        add([target, image = image.copy(), source, flags](QPainter& p, QPdfWriter&) {
            p.drawImage(target, image, source, flags);
        });
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // The writer lays the text out again, in the same font at the same resolution.
        add([at, text = item.text(), f = fontApart(item.font())](QPainter& p, QPdfWriter&) {
            // The painter's font is put back afterwards, so operations that rely on the font set
            // by a recorded DirtyFont change still see that font.
            const QFont before = p.font();
            p.setFont(f);
            p.drawText(at, text);
            p.setFont(before);
        });
    }

    void add(PageOperation operation) { operations.push_back(std::move(operation)); }

    std::vector<PageOperation> operations;
};

RecordingDevice::RecordingDevice(const QPageLayout& layout, int dpi)
    : layout_(layout), dpi_(dpi), engine_(std::make_unique<Engine>()) {}

RecordingDevice::~RecordingDevice() = default;

QPaintEngine* RecordingDevice::paintEngine() const {
    return engine_.get();
}

void RecordingDevice::newPage() {
    // pages_ starts at 1 because the first page exists without any call, so each newPage adds one
    // more.
    engine_->add([](QPainter&, QPdfWriter& writer) { writer.newPage(); });
    ++pages_;
}

std::vector<PageOperation> RecordingDevice::takeOperations() {
    // Resetting the page count and emptying the engine's list lets the same device record the next
    // document.
    pages_ = 1;
    return std::exchange(engine_->operations, {});
}

// For example, a paint rectangle 100 mm wide at 300 dpi gives 1181 pixels for PdmWidth and 100 for
// PdmWidthMM.
int RecordingDevice::metric(PaintDeviceMetric metric) const {
    // What the PDF writer answers for the same page and resolution.
    const QRect pixels = layout_.paintRectPixels(dpi_);
    const QRectF mm = layout_.paintRect(QPageLayout::Millimeter);
    switch (metric) {
        case PdmWidth:
            return pixels.width();
        case PdmHeight:
            return pixels.height();
        case PdmWidthMM:
            return qRound(mm.width());
        case PdmHeightMM:
            return qRound(mm.height());
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
    }
    // A metric not listed in the switch answers 0.
    return 0;
}

PdfLabelWriter::PdfLabelWriter(Store store)
    : store_(std::move(store)), capacity_(kWaiting * std::size_t(workerCount())) {
    for (int i = 0; i < workerCount(); ++i) workers_.emplace_back([this] { work(); });
}

// Clearing the service makes flush() wait on the condition variable alone. A flush failure can
// only be logged here. Setting stopping_ under the lock and then waking every worker lets each one
// finish what is queued and then return.
PdfLabelWriter::~PdfLabelWriter() {
    // No window is left to service when the printers go.
    waitService_ = nullptr;
    if (Result r = flush(); !r) qWarning("%s", qPrintable(r.message));
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void PdfLabelWriter::setWaitService(std::function<void()> service) {
    waitService_ = std::move(service);
}

void PdfLabelWriter::waitUntil(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& done) {
    if (!waitService_) {
        changed_.wait(lock, done);
        return;
    }
    constexpr auto kServiceInterval = std::chrono::milliseconds(10);
    // The wait runs in 10 ms slices. Between slices the mutex is released while the service runs,
    // so workers can still take jobs and hand them on.
    while (!changed_.wait_for(lock, kServiceInterval, done)) {
        lock.unlock();
        waitService_();
        lock.lock();
    }
}

// Called with mutex_ held. dropBefore_ becomes nextSeq_, so every document numbered below it,
// including one enqueued just before the call, is dropped when its turn comes. Clearing failure_
// lets documents handed over later be handed on again.
Result PdfLabelWriter::answerFailure() {
    if (!failure_) return Result::success();
    dropBefore_ = nextSeq_;
    return *std::exchange(failure_, std::nullopt);
}

Result PdfLabelWriter::submit(const QString& dir, const QPageLayout& layout, int dpi,
                              std::vector<PageOperation> operations, int pages) {
    // The folder is captured in the delivery, so the worker calls store_ with the folder this
    // document was submitted for.
    return submit([this, dir](const QByteArray& bytes) { return store_(dir, bytes); }, layout, dpi,
                  std::move(operations), pages);
}

Result PdfLabelWriter::submit(Deliver deliver, const QPageLayout& layout, int dpi,
                              std::vector<PageOperation> operations, int pages,
                              std::optional<QSizeF> pagePoints) {
    // The sequence number 0 is replaced by enqueue(); make stays empty, which marks a PDF job.
    return enqueue(
        Job{0, std::move(deliver), layout, dpi, std::move(operations), pages, pagePoints, {}});
}

Result PdfLabelWriter::submitMade(Deliver deliver, Make make) {
    // A made job keeps the default layout, resolution and page size, so it never matches a PDF job
    // when a batch is gathered.
    Job job;
    job.deliver = std::move(deliver);
    job.make = std::move(make);
    return enqueue(std::move(job));
}

Result PdfLabelWriter::enqueue(Job job) {
    // The number is taken under the same lock as the push, so queue order and number order always
    // agree. Waking after unlocking lets a worker take the job at once.
    std::unique_lock lock(mutex_);
    waitUntil(lock, [this] { return unwritten_ < capacity_; });
    job.seq = nextSeq_++;
    queue_.push_back(std::move(job));
    ++unwritten_;
    const Result answer = answerFailure();
    lock.unlock();
    changed_.notify_all();
    return answer;
}

std::uint64_t PdfLabelWriter::handedOver() {
    std::lock_guard lock(mutex_);
    // Numbers start at 0 internally, so nextSeq_ equals the count handed over, which is the
    // 1-based number of the last one.
    return nextSeq_;
}

std::uint64_t PdfLabelWriter::handedOn() {
    std::lock_guard lock(mutex_);
    return handedOn_;
}

Result PdfLabelWriter::flush() {
    std::unique_lock lock(mutex_);
    // unwritten_ falls only when a worker has delivered or dropped a document, so this returns
    // once every earlier job is finished.
    waitUntil(lock, [this] { return unwritten_ == 0; });
    return answerFailure();
}

namespace {

// One PDF of the documents' pages, each document's pages after the previous one's, drawn from
// the same starting state; false when no PDF could be begun.
bool renderPdf(const QPageLayout& layout, int dpi,
               const std::vector<const std::vector<PageOperation>*>& documents, QByteArray& bytes) {
    // The inner scope destroys the painter and writer before the buffer is read, so the bytes
    // taken are the finished PDF.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(dpi);
        writer.setPageLayout(layout);
        writer.setCreator(QStringLiteral("Pellix"));
        writer.setTitle(QStringLiteral("Pellix label"));
        QPainter painter;
        if (!painter.begin(&writer)) return false;
        bool first = true;
        for (const std::vector<PageOperation>* operations : documents) {
            // Each document after the first starts on a new page. save() and restore() make each
            // document start from the painter's initial state, whatever the previous one left set.
            if (!first) writer.newPage();
            first = false;
            painter.save();
            for (const PageOperation& op : *operations) op(painter, writer);
            painter.restore();
        }
        if (!painter.end()) return false;
    }
    bytes = buffer.data();
    return true;
}

Result notMade(const QString& why) {
    return Result::failure(ErrorKind::DocumentFailed,
                           QStringLiteral("PDFを作成できません（%1）。").arg(why));
}

// The cause of a failure of the PDF library, in Japanese: its own texts are English.
QString readBackFailure(const std::exception& e) {
    // Running out of memory is reported with the system's own text; any other exception is treated
    // as content the library cannot read.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return systemErrorText(ENOMEM);
    return QStringLiteral("PDFライブラリが読み取れない内容です");
}

void readPdf(QPDF& document, const QByteArray& pdf, const char* description) {
    // Warnings are silenced rather than printed, but anyWarnings() still reports them, which
    // checkPdf relies on.
    document.setSuppressWarnings(true);
    document.processMemoryFile(description, pdf.constData(), std::size_t(pdf.size()));
}

}  // namespace

Result checkPdf(const QByteArray& pdf, int pages) {
    try {
        QPDF document;
        readPdf(document, pdf, "label");
        const std::size_t found = QPDFPageDocumentHelper(document).getAllPages().size();
        // For example, asking for 2 pages when the read-back PDF has 1 fails with both counts in
        // the message. A PDF that opens only with warnings also counts as broken.
        if (found != std::size_t(pages))
            return notMade(QStringLiteral("%1ページのはずが%2ページ").arg(pages).arg(found));
        if (document.anyWarnings()) return notMade(QStringLiteral("ファイルが壊れています"));
    } catch (const std::exception& e) {
        return notMade(readBackFailure(e));
    }
    return Result::success();
}

Result splitPdf(const QByteArray& pdf, const std::vector<int>& pageCounts,
                std::vector<QByteArray>& out, std::optional<QSizeF> pagePoints) {
    out.clear();
    try {
        QPDF whole;
        readPdf(whole, pdf, "labels");
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(whole).getAllPages();
        std::size_t wanted = 0;
        // Negative counts add nothing here and take no pages below. For example, {1, 2} needs 3
        // pages: page 0 goes to the first file and pages 1 and 2 go to the second.
        for (int count : pageCounts) wanted += std::size_t(std::max(count, 0));
        if (wanted != pages.size())
            return notMade(
                QStringLiteral("%1ページのはずが%2ページ").arg(wanted).arg(pages.size()));
        QPDFObjectHandle info = whole.getTrailer().getKey("/Info");
        std::size_t next = 0;
        for (int count : pageCounts) {
            QPDF one;
            one.emptyPDF();
            QPDFPageDocumentHelper onePages(one);
            for (int i = 0; i < count; ++i) onePages.addPage(pages[next++], false);
            if (pagePoints)
                for (QPDFPageObjectHelper& page : onePages.getAllPages()) {
                    // The new box keeps the old lower-left corner. For example, a box starting at
                    // (0, 0) with a page size of 283.46 × 141.73 points becomes [0 0 283.46
                    // 141.73].
                    const QPDFObjectHandle::Rectangle box =
                        page.getMediaBox(true).getArrayAsRectangle();
                    page.getObjectHandle().replaceKey(
                        "/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         {box.llx, box.lly, box.llx + pagePoints->width(),
                                          box.lly + pagePoints->height()}));
                }
            if (info.isDictionary())
                one.getTrailer().replaceKey("/Info", one.copyForeignObject(info));
            QPDFWriter writer(one);
            writer.setOutputMemory();
            writer.write();
            const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
            // The bytes are copied out of qpdf's buffer into a QByteArray of their own.
            out.emplace_back(reinterpret_cast<const char*>(bytes->getBuffer()),
                             qsizetype(bytes->getSize()));
        }
    } catch (const std::exception& e) {
        // On any exception, files already cut are discarded, so out is empty whenever this fails.
        out.clear();
        return notMade(readBackFailure(e));
    }
    return Result::success();
}

void PdfLabelWriter::work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // When woken with an empty queue, the worker is stopping, so workers leave only once every
        // queued job is taken.
        if (queue_.empty()) return;
        // Every document waiting with the same page, up to a batch: the fonts are embedded once
        // for the batch, which is most of the cost of a small document.
        std::vector<Job> batch;
        // A document made without PDF goes alone.
        while (!queue_.empty() && batch.size() < kBatch &&
               (batch.empty() || (!batch.front().make && !queue_.front().make &&
                                  queue_.front().layout == batch.front().layout &&
                                  queue_.front().dpi == batch.front().dpi &&
                                  queue_.front().pagePoints == batch.front().pagePoints))) {
            // Only a leading made job, or PDF jobs with the same layout, resolution and page size,
            // are taken together, so one renderPdf call fits the whole batch.
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        lock.unlock();

        std::vector<const std::vector<PageOperation>*> documents;
        std::vector<int> pageCounts;
        for (const Job& job : batch) {
            documents.push_back(&job.operations);
            pageCounts.push_back(job.pages);
        }
        QByteArray bytes;
        std::vector<QByteArray> files;
        const bool pdf = !batch.front().make;
        // A made job produces its own bytes; PDF jobs are drawn together into one PDF.
        Result made = !pdf ? batch.front().make(bytes)
                      : renderPdf(batch.front().layout, batch.front().dpi, documents, bytes)
                          ? Result::success()
                          : notMade(QStringLiteral("書き込みを開始できません"));
        const std::optional<QSizeF> pagePoints = batch.front().pagePoints;
        // A single PDF job with no page size to impose is used as drawn; otherwise the PDF is cut
        // per job, which also sets the media boxes.
        if (made && pdf && (batch.size() > 1 || pagePoints))
            made = splitPdf(bytes, pageCounts, files, pagePoints);
        else if (made)
            files.push_back(std::move(bytes));
        for (Job& job : batch) {
            // The recordings and makers are released here, so their memory is not held while the
            // worker waits its turn.
            job.operations.clear();
            job.make = nullptr;
        }

        // The documents are handed on one after the other, in the order they came, whichever
        // worker made them.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Job& job = batch[i];
            lock.lock();
            // Each job waits for its number, so delivery follows submission order even when
            // another worker finishes a later batch first.
            changed_.wait(lock, [&] { return nextStore_ == job.seq; });
            // A job is dropped while a failure is unanswered, or when it was handed over before a
            // failure was answered.
            const bool drop = failure_.has_value() || job.seq < dropBefore_;
            lock.unlock();
            Result stored = Result::success();
            if (!drop) {
                // A failed render fails every job of its batch in turn. Only PDF output is read
                // back and checked; made bytes go to deliver as they are.
                stored = !made ? made : pdf ? checkPdf(files[i], job.pages) : Result::success();
                if (stored) stored = job.deliver(files[i]);
            }
            lock.lock();
            // Only the first failure is kept; later ones while it is unanswered are dropped jobs,
            // not new failures.
            if (!stored && !failure_) failure_ = stored;
            if (!drop && stored) handedOn_ = job.seq + 1;
            // Advancing nextStore_ and waking all threads lets the next job's worker go on and
            // lets a waiting submit() or flush() check again.
            ++nextStore_;
            --unwritten_;
            lock.unlock();
            changed_.notify_all();
        }
    }
}

}  // namespace pellix::platform
