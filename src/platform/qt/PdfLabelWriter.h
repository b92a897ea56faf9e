#pragma once

#include "platform/Result.h"

#include <QPageLayout>
#include <QPaintDevice>
#include <QSizeF>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QPainter;
class QPdfWriter;

namespace pellix::platform {

// One painting operation of a recorded page, played onto a painter on the PDF writer.
using PageOperation = std::function<void(QPainter&, QPdfWriter&)>;

// A paint device with the size and resolution of a printer page that keeps what is painted on
// it instead of drawing it, so that the drawing can be played later onto a PDF writer on
// another thread. Every value kept is a copy of its own (fonts are rebuilt from their
// description), so the thread that draws and the thread that plays share no font engine.
class RecordingDevice final : public QPaintDevice {
  public:
    RecordingDevice(const QPageLayout& layout, int dpi);
    ~RecordingDevice() override;

    QPaintEngine* paintEngine() const override;
    // Ends the current page and starts a new one.
    void newPage();
    // The operations recorded so far; the device keeps none afterwards.
    std::vector<PageOperation> takeOperations();
    // Pages of the recording so far.
    int pages() const { return pages_; }

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    class Engine;
    QPageLayout layout_;
    int dpi_;
    int pages_ = 1;
    std::unique_ptr<Engine> engine_;
};

// Checks a PDF as the PDF library reads it: it opens without damage and has the given number of
// pages; fails (DocumentFailed) with the reason otherwise.
Result checkPdf(const QByteArray& pdf, int pages);

// Cuts a PDF into documents of the given numbers of pages, in order, through the PDF library:
// each a complete PDF of its pages, what they use and the document information. With a page
// size (in points), every page is given that size from its lower-left corner, the PDF's origin,
// from which a rasteriser counts its dots: the drawing keeps its place on them. Fails
// (DocumentFailed), with nothing in out, when the PDF cannot be read or the pages do not add up.
Result splitPdf(const QByteArray& pdf, const std::vector<int>& pageCounts,
                std::vector<QByteArray>& out, std::optional<QSizeF> pagePoints = std::nullopt);

// Writes recorded label documents as PDF on worker threads (one a core, up to four) and hands each
// to where it goes (a numbered file of a folder, a print job) once the PDF library has read it back
// whole with its pages. A free worker takes every document waiting (up to a batch) and draws them
// as the pages of one PDF, which the PDF library cuts into one PDF a document: the fonts are
// embedded once for the batch, which is most of the cost of a small document. The documents are
// written and handed on strictly in the order they were handed over, so file numbers and jobs
// follow the labels. After a document fails, no later document is handed on until that failure has
// been answered, and the documents handed over before it was answered are dropped: no later label
// of a run comes out without the earlier ones.
class PdfLabelWriter {
  public:
    // Hands the PDF bytes of one document on.
    using Deliver = std::function<Result(const QByteArray& bytes)>;
    // Stores the PDF bytes of one document under the next number of the folder.
    using Store = std::function<Result(const QString& dir, const QByteArray& bytes)>;

    explicit PdfLabelWriter(Store store = {});
    ~PdfLabelWriter();  // writes what was handed over, then stops the workers
    PdfLabelWriter(const PdfLabelWriter&) = delete;
    PdfLabelWriter& operator=(const PdfLabelWriter&) = delete;

    // Hands over a finished document for the store; waits while a few documents are still
    // unwritten, so that a run keeps only a few labels at a time.
    // Answers the first failure of an earlier document not yet answered.
    Result submit(const QString& dir, const QPageLayout& layout, int dpi,
                  std::vector<PageOperation> operations, int pages = 1);
    // The same for a document that deliver hands on. With a page size (in points), the PDF's
    // pages have that size rather than the whole points that the layout's page is written in:
    // the exact size of the paper a printer driver is asked for, so that the filters print the
    // page where it is drawn rather than centred on a paper a fraction of a point off.
    Result submit(Deliver deliver, const QPageLayout& layout, int dpi,
                  std::vector<PageOperation> operations, int pages = 1,
                  std::optional<QSizeF> pagePoints = std::nullopt);
    // Makes the bytes of one document that is no PDF (a printer-ready raster), on a worker.
    using Make = std::function<Result(QByteArray& bytes)>;
    // Hands over a document whose bytes make() gives, for deliver, in the same order as the PDF
    // documents and with the same answers and numbers; it is made alone, never in a batch.
    Result submitMade(Deliver deliver, Make make);
    // Waits until every document handed over has been written or dropped; answers the first
    // failure not yet answered.
    Result flush();

    // Documents are numbered from 1 in the order they are handed over. The number of the last
    // one handed over, and of the last one handed on (stored, accepted as a job): they are handed
    // on in order, so every document up to that number has been, except those dropped after a
    // failure, which stops their run.
    std::uint64_t handedOver();
    std::uint64_t handedOn();

    // Called every few milliseconds while submit() or flush() waits, on the waiting thread, so
    // that a window keeps repainting and its buttons keep working; none by default.
    void setWaitService(std::function<void()> service);

  private:
    struct Job {
        std::uint64_t seq = 0;
        Deliver deliver;
        QPageLayout layout;
        int dpi = 0;
        std::vector<PageOperation> operations;
        int pages = 1;
        std::optional<QSizeF> pagePoints;
        Make make;  // a document made without PDF
    };
    Result enqueue(Job job);
    void work();
    // Takes the failure to answer, dropping every document handed over until now.
    Result answerFailure();
    // Waits until done() holds, servicing the waiting thread meanwhile.
    void waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    Store store_;
    std::function<void()> waitService_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t capacity_;
    std::uint64_t nextSeq_ = 0;    // the number of the next document handed over
    std::uint64_t nextStore_ = 0;  // the document whose turn it is to be handed on
    std::uint64_t dropBefore_ = 0;
    std::uint64_t handedOn_ = 0;  // the number of the last document handed on
    std::size_t unwritten_ = 0;   // handed over, not yet stored or dropped
    std::optional<Result> failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace pellix::platform
