#pragma once

// Labels laid on a label sheet: the application printer seen as one cell of the sheet at a time,
// so that the label renderer prints each label as it does on a label printer, at the cell's
// origin plus the position adjustments, and every sheet is one print document.

#include "platform/PrinterSystem.h"
#include "printing/SheetLayout.h"

#include <map>
#include <memory>
#include <optional>

namespace pellix::printing {

class PrinterSurface;
class QPainterSurface;
struct RunContext;

// The printers as a run on a sheet sees them. Measures answer for one cell (its printable area is
// the label); each label's document is drawn into the next free cell of the sheet's document,
// clipped to it, and the sheet's document ends when its last cell is filled or when the run
// flushes. A discarded label leaves its cell blank and free for the next label. Everything else
// is the printers' own. Documents are counted as labels, so that a run reports each label when
// its sheet reaches the printer.
class SheetPlacement final : public platform::PrinterSystem {
  public:
    // Labels start at position start (1 … labels of the sheet) of the first sheet.
    SheetPlacement(platform::PrinterSystem& printers, SheetLayout sheet, int start);
    ~SheetPlacement() override;

    const SheetLayout& sheet() const { return sheet_; }
    // The position the next label takes (1 … labels of the sheet).
    int nextPosition() const { return position_; }
    // Sheets begun so far.
    int sheets() const { return sheets_; }
    // Ends the sheet in progress, partly filled; answers the failure of its hand-over.
    Result endSheet();

    // PrinterList
    QStringList installedPrinters() const override { return p_.installedPrinters(); }
    QList<int> acceptedPaperCodes(int index) const override { return p_.acceptedPaperCodes(index); }
    int printerDotsPerInch(int index) const override { return p_.printerDotsPerInch(index); }
    [[nodiscard]] bool bind(int index) override { return p_.bind(index); }

    // ApplicationPrinter
    std::optional<QString> deviceName() const override { return p_.deviceName(); }
    std::optional<QString> port() const override { return p_.port(); }
    std::optional<int> get(platform::PrinterProperty property) const override {
        return p_.get(property);
    }
    [[nodiscard]] bool set(platform::PrinterProperty property, int value) override {
        return p_.set(property, value);
    }
    QList<platform::Paper> papers() const override { return p_.papers(); }
    std::optional<double> width() const override { return p_.width(); }
    std::optional<double> height() const override { return p_.height(); }
    [[nodiscard]] bool setWidth(double twips) override { return p_.setWidth(twips); }
    [[nodiscard]] bool setHeight(double twips) override { return p_.setHeight(twips); }
    QSizeF printableAreaMm() const override { return sheet_.labelMm; }
    QSizeF pageSizeMm() const override { return sheet_.labelMm; }
    QRectF printableRectMm() const override { return {QPointF(0, 0), sheet_.labelMm}; }
    double dotsPerInch() const override { return p_.dotsPerInch(); }
    Result keepChoice() override { return p_.keepChoice(); }
    QPointF calibratedOrigin(QPointF originMm) const override {
        return p_.calibratedOrigin(originMm);
    }
    QStringList driverOptions() const override { return p_.driverOptions(); }
    void setDriverOptions(const QStringList& options) override { p_.setDriverOptions(options); }
    void restoreKeptSettings() override { p_.restoreKeptSettings(); }
    Result chosenPrinterReady() const override { return p_.chosenPrinterReady(); }

    // DocumentSink
    Result openDocument(const QString& title,
                        std::unique_ptr<platform::PrintDocument>& document) override;
    Result flush() override;
    std::uint64_t handedOver() const override { return labelsHandedOver_; }
    std::uint64_t reachedPrinter() const override;
    // A sheet that did not print is each of its labels that did not print.
    QList<platform::LostDocument> takeLostDocuments() override;
    // The sheets waiting in a queue are told and asked about as their labels.
    void setQueueWait(platform::QueueWait wait) override;

  private:
    class Cell;
    friend class Cell;
    // The label of the cell in progress was ended or discarded.
    Result cellEnded(bool printed);

    platform::PrinterSystem& p_;
    SheetLayout sheet_;
    int position_ = 1;
    int sheets_ = 0;
    std::unique_ptr<platform::PrintDocument> doc_;  // the sheet in progress
    bool cellOpen_ = false;
    bool sheetHasLabels_ = false;
    std::uint64_t labelsHandedOver_ = 0;
    // For every sheet handed over: the printers' number of its document, and the labels handed
    // over up to its end.
    std::map<std::uint64_t, std::uint64_t> labelsBySheet_;
    std::uint64_t labelsEnded_ = 0;  // labels on the sheets handed over
    // The job titles of the sheet in progress and of its labels, and of every sheet handed over
    // whose fate is not known yet.
    QString sheetTitle_;
    QString cellTitle_;
    QStringList sheetLabelTitles_;
    QList<std::pair<QString, QStringList>> handedSheets_;
};

// The sheet a run lays its labels on: the sheet and the start position it is handed, and the
// next free position it leaves.
struct SheetChoice {
    SheetLayout sheet;
    int start = 1;
    int next = 1;
};

// The context a run works in: the context it is handed, or with a sheet chosen in it, the same on
// the sheet's placement with a surface of its own. At the end the sheet in progress is ended and
// the next free position handed back in the choice.
class SheetRun {
  public:
    explicit SheetRun(RunContext& context);
    ~SheetRun();
    SheetRun(const SheetRun&) = delete;
    SheetRun& operator=(const SheetRun&) = delete;

    RunContext& context() { return sheeted_ ? *sheeted_ : context_; }

  private:
    RunContext& context_;
    std::unique_ptr<SheetPlacement> placement_;
    std::unique_ptr<QPainterSurface> surface_;
    std::unique_ptr<RunContext> sheeted_;
};

}  // namespace pellix::printing
