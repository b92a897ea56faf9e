#include "printing/Module1.h"

#include "platform/Fonts.h"
#include "platform/MessageText.h"
#include "platform/Regional.h"
#include "printing/QPainterSurface.h"

#include <algorithm>
#include <cmath>

namespace pellix::printing::Module1 {

namespace {

// Full length of the progress bar.
constexpr int kProgressLength = 25;
// The size a text prints at when its adjusted size would be none at all.
constexpr double kSmallestTextSize = 1;
// The most characters one line of a label holds: more than the widest paper takes at the
// smallest size. Texts are cut to it before they are measured, so that a huge cell costs no more
// than a full line.
constexpr qsizetype kLongestLine = 2048;

// Rounds halves to the even neighbour.
std::int32_t roundEven(double v) {
    return std::int32_t(std::nearbyint(v));
}

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) return v;
    return std::nullopt;
}

// Shows the progress of a label from its start and ends it on every way out.
class ProgressScope {
  public:
    explicit ProgressScope(LabelProgress* progress) : progress_(progress) {
        if (progress_) progress_->started();
    }
    ~ProgressScope() {
        if (progress_) progress_->finished();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    LabelProgress* progress_;
};

// A text size with the adjustment applied. The adjustment slider reaches -20 points, which
// leaves the label's small texts at or below 0 points; they still print, at 1 point.
double adjusted(double points) {
    return points > 0 ? points : kSmallestTextSize;
}

// The text as the label prints it at the current position: what the face can draw, cut after
// the character that crosses the printable area's right edge (the printer clips that one, and
// the row check sees the text reach the edge).
QString fitted(PrinterSurface& printer, const QString& text, const QString& face) {
    const QString t = platform::drawableText(text.left(kLongestLine), face);
    const double room = printer.ScaleWidth() - printer.CurrentX();
    if (printer.TextWidth(t) <= room) return t;
    // The shortest start of the text that is wider than the room.
    qsizetype fits = 0;
    qsizetype over = t.size();
    while (over - fits > 1) {
        const qsizetype mid = fits + (over - fits) / 2;
        if (printer.TextWidth(t.left(mid)) > room)
            over = mid;
        else
            fits = mid;
    }
    if (over < t.size() && t[over - 1].isHighSurrogate()) ++over;
    return t.left(over);
}

void row(PrinterSurface& printer, double x, double y, double size, bool bold, bool italic,
         const QString& text, const QString& face) {
    printer.CurrentX(x);
    printer.CurrentY(y);
    printer.FontSize(adjusted(size));
    printer.FontBold(bold);
    printer.FontItalic(italic);
    printer.Print(fitted(printer, text, face));
}

}  // namespace

std::optional<QString> formatPrice(const QString& price, const QLocale& locale) {
    bool ok = false;
    double v = QLocale::c().toDouble(price.trimmed(), &ok);
    if (!ok) v = locale.toDouble(price.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return locale.toCurrencyString(v);
}

QString janText(const QString& digits) {
    if (digits.size() == 8) return digits.mid(0, 4) + QStringLiteral("  ") + digits.mid(4, 4);
    return digits.mid(0, 1) + QStringLiteral("  ") + digits.mid(1, 6) + QStringLiteral("  ") +
           digits.mid(7, 6);
}

QString janTextOf(const LabelJob& job) {
    return janText(job.picture ? QString::fromLatin1(job.picture->digits) : job.value);
}

Result readOrigin(const LabelJob& job, Origin& origin) {
    const QString* fields[3] = {&job.originX, &job.originY, &job.sizeAdjustment};
    double* targets[3] = {&origin.X, &origin.Y, &origin.Z};
    for (int k = 0; k < 3; ++k) {
        const auto v = number(*fields[k]);
        if (!v)
            return Result::failure(
                ErrorKind::NotANumber,
                QStringLiteral("印刷位置の調整値「%1」が数値ではありません。").arg(*fields[k]));
        *targets[k] = *v;
    }
    return Result::success();
}

void calibrate(const PrinterSurface& printer, Origin& origin) {
    const QPointF moved = printer.CalibratedOrigin(QPointF(origin.X, origin.Y));
    origin.X = moved.x();
    origin.Y = moved.y();
}

Result print_setup(const LabelJob& job, PrinterSurface& printer, Measures& m) {
    m = {};
    printer.Font(job.baseFont.family(), job.baseFont.pointSizeF(), false, false);
    printer.ScaleMode(6);
    m.line_h = roundEven(printer.TextHeight(QStringLiteral("5")));
    if (m.line_h == 0)
        return Result::failure(
            ErrorKind::FontTooSmall,
            QStringLiteral("基本フォント（%1 %2ポイント）が小さすぎて行の高さを決められません。")
                .arg(job.baseFont.family())
                .arg(job.baseFont.pointSizeF()));
    m.page_lines = std::int32_t(std::floor(printer.ScaleHeight() / m.line_h));
    m.max_w = roundEven(printer.ScaleWidth() - 10);
    return Result::success();
}

void print_header(const LabelJob& job, PrinterSurface& printer, const Origin& o,
                  const Measures& m) {
    printer.FontBold(true);
    printer.FontItalic(true);
    printer.FontSize(adjusted(o.Z + 8));
    printer.DrawWidth(3);
    printer.CurrentX(o.X + 9);
    printer.CurrentY(o.Y + m.line_h / 20.0);
    printer.Print(fitted(printer, job.title1, job.baseFont.family()));
    printer.Line(o.X, o.Y + m.line_h, o.X + 1.5 * m.max_w, o.Y + m.line_h);
    printer.FontBold(false);
    printer.FontItalic(false);
}

Result print_body(const LabelJob& job, RunControl& run, PrinterSurface& printer, const Origin& o,
                  const Measures& m, bool& discarded) {
    discarded = false;
    const QString face = job.baseFont.family();
    // No more of the value than one page of lines holds is looked at: a label is one page.
    QString s = platform::drawableText(
        job.value.left(kLongestLine * std::max<std::int32_t>(m.page_lines, 1)), face, true);
    const qsizetype n = s.size();
    // An empty price cell prints no price.
    const auto price = !job.priceLine.isEmpty() ? std::optional<QString>(job.priceLine)
                       : job.price.trimmed().isEmpty()
                           ? std::optional<QString>(QString())
                           : formatPrice(job.price, platform::regionalLocale());
    if (!price)
        return Result::failure(
            ErrorKind::NotANumber,
            QStringLiteral("価格「%1」が数値ではありません。").arg(platform::shortened(job.price)));
    const QString jan = janTextOf(job);

    printer.CurrentY(o.Y + m.line_h);
    // A value that holds nothing printable still gives its label block.
    for (bool first = !job.value.isEmpty(); first || !s.isEmpty(); first = false) {
        // The one place where printing yields: a press of the cancel button lands here.
        if (run.service) run.service();
        if (run.print_cancel) {
            printer.KillDoc();
            discarded = true;
            break;
        }
        // A label is one page: the lines of a value that reach its last four lines are not
        // printed, and the label block follows on the same page.
        if (printer.CurrentY() > double(m.page_lines - 4) * m.line_h) s.clear();

        const qsizetype lineBreak = s.indexOf(QStringLiteral("\r\n"));
        // A text grows wider as it grows longer: when the whole line fits, each start of it
        // does, and the line is measured once rather than character by character.
        const qsizetype lineEnd = lineBreak >= 0 ? lineBreak : s.size();
        const bool lineFits =
            lineEnd <= kLongestLine && printer.TextWidth(s.left(lineEnd)) + 10 <= m.max_w;
        qsizetype i = 1;
        for (; i <= s.size(); ++i) {
            if (lineBreak == i - 1) {
                printer.CurrentX(o.X + 10);
                printer.FontSize(adjusted(o.Z + 8));
                printer.Print(s.left(i - 1));
                s.remove(0, i + 1);
                break;
            }
            if (i > kLongestLine || (!lineFits && printer.TextWidth(s.left(i)) + 10 > m.max_w)) {
                // The text that fits is printed as a line of its own; a first character that
                // does not fit alone is still taken as a line, so the loop always ends.
                const qsizetype take = std::max<qsizetype>(i - 1, 1);
                printer.CurrentX(o.X + 5);
                printer.FontSize(adjusted(o.Z + 8));
                printer.Print(s.left(take));
                s.remove(0, take);
                break;
            }
        }

        Result ended = Result::success();
        if (s.size() < i) {
            s.clear();
            row(printer, o.X + 3, o.Y + 4, o.Z + 7, true, false, job.itemName, face);
            row(printer, o.X + 3, o.Y + 6.5, o.Z + 8, false, false, job.name, face);
            row(printer, o.X + 13, o.Y + 9.7, o.Z + 11, true, true, *price, face);
            row(printer, o.X + 1, o.Y + 11, o.Z + 6.5, true, true, job.title2, face);
            // A record that gave no barcode prints none, rather than the previous record's.
            if (job.picture) printer.PaintPicture(*job.picture, o.X + 1, o.Y + 14, kBarcodeWidth);
            row(printer, o.X + 4, o.Y + 21, o.Z + 8, true, false, jan, face);
            ended = printer.EndDoc();
        }

        if (run.progress)
            run.progress->advanced(
                n == 0 ? kProgressLength
                       : int(std::floor(double(n - s.size()) / double(n) * kProgressLength)));
        if (!ended) return ended;
    }
    return Result::success();
}

LabelOutcome print_label(const LabelJob& job, RunControl& run, PrinterSurface& printer) {
    const ProgressScope progress(run.progress);
    run.print_cancel = 0;
    printer.JobTitle(job.jobTitle);

    Origin o;
    if (Result r = readOrigin(job, o); !r) return LabelOutcome::failed(r);
    calibrate(printer, o);
    Measures m;
    if (Result r = print_setup(job, printer, m); !r) return LabelOutcome::failed(r);
    print_header(job, printer, o, m);
    bool discarded = false;
    if (Result r = print_body(job, run, printer, o, m, discarded); !r) {
        printer.KillDoc();
        return LabelOutcome::failed(r);
    }
    // After a label block the document has ended, and after a cancel it has been discarded;
    // this ends the document of a label without a value (the header alone), and answers a
    // failure that the surface still holds.
    if (Result r = printer.EndDoc(); !r) return LabelOutcome::failed(r);
    return {discarded ? LabelOutcome::Fate::Discarded : LabelOutcome::Fate::Printed, {}};
}

LabelOutcome print_label(const LabelJob& job, RunControl& run, platform::PrinterSystem& printers) {
    QPainterSurface printer(printers);
    return print_label(job, run, printer);
}

}  // namespace pellix::printing::Module1
