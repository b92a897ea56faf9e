/*
 * Checks the rows of a record source before a run and collects a RowProblem for each finding. A
 * problem is a fault, meaning the label would print wrong or the run would stop, or a note only.
 * Each row's label is checked for its barcode value, its price and characters its font cannot
 * draw. It is then rendered by the label renderer onto a MeasuringSurface, which draws nothing and
 * records the boxes of texts and the barcode so that their reach past the printable area and their
 * overlaps can be tested. The counting helpers and faultyRowsQuestion turn the collected list into
 * the numbers and the question shown before printing.
 */
#include "printing/RowCheck.h"

#include "datasource/RecordSource.h"
#include "platform/Fonts.h"
#include "platform/MessageText.h"
#include "platform/Regional.h"
#include "printing/Module1.h"
#include "printing/PrinterSurface.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <utility>

namespace pellix::printing {

namespace {

// How far a box may reach past another or past the printable area before it counts, in
// millimetres: less than a dot of a 300 dpi printer.
constexpr double kTolerance = 0.05;
// How far the ink boxes of two items may overlap before the texts print over each other: the
// boxes of neighbouring lines touch where their glyphs do not, by up to a few tenths of a
// millimetre at the label's sizes.
constexpr double kOverlap = 0.5;

// Measures with another surface and draws nothing: the boxes of what the renderer prints.
class MeasuringSurface final : public PrinterSurface {
  public:
    // One recorded drawing; picture marks the barcode's box.
    struct Box {
        QRectF rect;
        bool picture = false;
    };

    explicit MeasuringSurface(PrinterSurface& measure) : m_(measure) {}

    void Font(const QString& face, double points, bool bold, bool italic) override {
        m_.Font(face, points, bold, italic);
    }
    void FontSize(double points) override { m_.FontSize(points); }
    void FontBold(bool on) override { m_.FontBold(on); }
    void FontItalic(bool on) override { m_.FontItalic(on); }
    void ScaleMode(int mode) override { m_.ScaleMode(mode); }
    double ScaleWidth() const override { return m_.ScaleWidth(); }
    double ScaleHeight() const override { return m_.ScaleHeight(); }
    double CurrentX() const override { return m_.CurrentX(); }
    double CurrentY() const override { return m_.CurrentY(); }
    void CurrentX(double x) override { m_.CurrentX(x); }
    void CurrentY(double y) override { m_.CurrentY(y); }
    void Print(const QString& text) override {
        // An empty text records an empty rectangle, so its slot still counts in the order
        // checkLayout relies on, but it is skipped as an item.
        if (!ended_) prints.push_back({text.isEmpty() ? QRectF() : m_.TextBox(text), false});
        m_.CurrentY(m_.CurrentY() + m_.TextHeight(text));
        m_.CurrentX(0);
    }
    double TextWidth(const QString& text) const override { return m_.TextWidth(text); }
    double TextHeight(const QString& text) const override { return m_.TextHeight(text); }
    QRectF TextBox(const QString& text) const override { return m_.TextBox(text); }
    void DrawWidth(int pixels) override { m_.DrawWidth(pixels); }
    void Line(double, double, double, double) override {}
    void PaintPicture(const platform::BarcodePicture& picture, double x, double y,
                      double width) override {
        if (!ended_)
            prints.push_back({QRectF(x, y, width, picture.naturalSizeMm().height()), true});
    }
    void NewPage() override {}
    Result EndDoc() override {
        // After the label's document ends, further drawing records nothing.
        ended_ = true;
        return Result::success();
    }
    void KillDoc() override { ended_ = true; }
    QPointF CalibratedOrigin(QPointF originMm) const override {
        return m_.CalibratedOrigin(originMm);
    }

    QList<Box> prints;  // in the order printed, up to the end of the label

  private:
    PrinterSurface& m_;
    bool ended_ = false;
};

bool isExponentForm(const QString& value) {
    // Matches a number in exponent form, such as "4.9E+12", with blanks around it allowed.
    static const QRegularExpression exponent(
        QStringLiteral(R"(^\s*[0-9]+(\.[0-9]*)?[eE][+-]?[0-9]+\s*$)"));
    return exponent.match(value).hasMatch();
}

bool allDigits(const QString& value) {
    for (QChar c : value)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    // An empty text is not all digits. Only ASCII digits count, so full-width digits fail.
    return !value.isEmpty();
}

QString escapedField(QString text) {
    // The backslash is doubled first, so that the backslashes of the escapes added after it are
    // not doubled too.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

}  // namespace

// One problem as a tab-separated line: row, column, value and reason; the escaped value keeps it
// on one line.
QString problemLine(const RowProblem& p) {
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(p.row)
        .arg(p.column, escapedField(p.value), p.reason);
}

void checkBarcode(qint64 row, const QString& value, QList<RowProblem>& problems) {
    auto fault = [&](const QString& reason) {
        problems.push_back({row, kColumnBarcode, value, reason, true});
    };
    // An empty cell prints the header alone; a cell of blanks still prints the label block.
    if (value.isEmpty()) {
        fault(
            QStringLiteral("バーコードが空です。見出しだけのラベルになり、品名・名称・価格・"
                           "バーコードは印刷されません。"));
        return;
    }
    if (value.trimmed().isEmpty()) {
        fault(QStringLiteral("バーコードが空白だけです。バーコードのないラベルになります。"));
        return;
    }
    if (isExponentForm(value)) {
        fault(
            QStringLiteral("指数表記の数値です。Excel で数値として保存され、桁が失われています。"
                           "セルを文字列にして 13 桁を入れ直してください。"));
        return;
    }
    if (!allDigits(value)) {
        fault(QStringLiteral("数字以外の文字を含みます。バーコードのないラベルになります。"));
        return;
    }
    const qsizetype n = value.size();
    if (n != 8 && n != 12 && n != 13) {
        fault(QStringLiteral("桁数が %1 桁です。8 桁、12 桁または 13 桁にしてください。").arg(n));
        return;
    }
    const QByteArray digits = value.toLatin1();
    // A 12-digit value is not tested. For 8 or 13 digits the leading digits give the check digit:
    // for 13 digits the first 12 are compared against the 13th.
    if (n != 12) {
        const int check = platform::eanCheckDigit(digits.left(n - 1));
        if (digits.back() - '0' != check) {
            fault(
                QStringLiteral("チェックデジットが違います（正しくは %1）。バーコードのないラベルに"
                               "なります。")
                    .arg(check));
            return;
        }
    }
    // The first two digits as a number: "02" gives 2, and "20" to "29" give 20 to 29. Such a value
    // is a note, not a fault.
    const int prefix = digits.left(2).toInt();
    if (prefix == 2 || (prefix >= 20 && prefix <= 29))
        problems.push_back(
            {row, kColumnBarcode, value,
             QStringLiteral("インストアコード（先頭 %1）です。店内でだけ使えるバーコードです。")
                 .arg(QString::fromLatin1(digits.left(2))),
             false});
}

void checkPrice(qint64 row, const QString& price, const QString& title2,
                QList<RowProblem>& problems) {
    // A price of blanks is a fault. The message names the second title when there is one, since
    // that title then prints alone.
    if (price.trimmed().isEmpty()) {
        problems.push_back(
            {row, kColumnPrice, price,
             title2.trimmed().isEmpty()
                 ? QStringLiteral("価格が空です。価格のないラベルになります。")
                 : QStringLiteral("価格が空です。「%1」だけで価格のないラベルになります。")
                       .arg(platform::shortened(title2)),
             true});
        return;
    }
    if (!Module1::formatPrice(price, platform::regionalLocale())) {
        problems.push_back({row, kColumnPrice, price,
                            QStringLiteral("数値ではありません。印刷はこの行で止まります。"),
                            true});
        return;
    }
    bool ok = false;
    // The C locale reads the price first, and the regional locale reads what the C locale cannot.
    // A negative value is only a note, as it prints as it is.
    double v = QLocale::c().toDouble(price.trimmed(), &ok);
    if (!ok) v = platform::regionalLocale().toDouble(price.trimmed(), &ok);
    if (ok && v < 0)
        problems.push_back({row, kColumnPrice, price,
                            QStringLiteral("負の値です。そのまま印刷されます。"), false});
}

void checkLayout(qint64 row, const LabelJob& job, PrinterSurface& measure,
                 QList<RowProblem>& problems) {
    MeasuringSurface surface(measure);
    RunControl control;
    control.service = nullptr;
    // The label is rendered as a run would render it, onto the measuring surface.
    const LabelOutcome outcome = Module1::print_label(job, control, surface);
    if (!outcome) return;  // what stops the label is found by the other checks
    const QList<MeasuringSurface::Box>& boxes = surface.prints;
    // The header's title first, the label block's six items (five texts and the barcode, when
    // there is one) last; lines of a long value in between belong to the barcode value.
    struct Item {
        QString column;
        QString value;
        QRectF rect;
    };
    QList<Item> items;
    const QString jan = Module1::janTextOf(job);
    const int blockTexts = 5;
    // The block's five texts and the barcode picture come last. With a picture and 9 boxes, block
    // is 9 − 5 − 1 = 3: boxes 3 to 6 are item name, name, price and title 2, box 7 is the picture
    // and box 8 the barcode value. When block is below 1 only the header's title is checked.
    const qsizetype block = boxes.size() - blockTexts - (job.picture ? 1 : 0);
    if (boxes.isEmpty()) return;
    items.push_back({kColumnTitle1, job.title1, boxes.front().rect});
    if (block >= 1) {
        const QString columns[] = {kColumnItemName, kColumnName, kColumnPrice, kColumnTitle2};
        const QString values[] = {job.itemName, job.name, job.price, job.title2};
        for (int k = 0; k < 4; ++k) items.push_back({columns[k], values[k], boxes[block + k].rect});
        qsizetype at = block + 4;
        if (job.picture) items.push_back({kColumnPosition, QString(), boxes[at++].rect});
        items.push_back({kColumnBarcode, job.value, boxes[at].rect});
    }

    const QRectF area(0, 0, measure.ScaleWidth(), measure.ScaleHeight());
    // A picture out of the area is reported as the print position, origin X and Y, which moves the
    // whole label.
    const QString position = QStringLiteral("%1, %2").arg(job.originX, job.originY);
    QSet<QString> reported;
    auto report = [&](const QString& column, const QString& value, const QString& reason) {
        // Each column is reported once per row, whichever test finds it first.
        if (reported.contains(column)) return;
        reported.insert(column);
        problems.push_back({row, column, value, reason, true});
    };
    for (const Item& item : items) {
        if (item.rect.isEmpty()) continue;
        // A box may pass the area by kTolerance on each side.
        const QRectF inside = area.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance);
        if (inside.contains(item.rect)) continue;
        if (item.column == kColumnPosition)
            report(kColumnPosition, position,
                   QStringLiteral("この印刷位置ではラベルが用紙の印刷範囲からはみ出します。"));
        else
            report(item.column, item.value, QStringLiteral("用紙の印刷範囲からはみ出します。"));
    }
    for (qsizetype a = 0; a < items.size(); ++a) {
        for (qsizetype b = a + 1; b < items.size(); ++b) {
            const QRectF overlap = items[a].rect.intersected(items[b].rect);
            // Only an overlap wider and taller than kOverlap counts, since neighbouring lines' ink
            // boxes touch slightly.
            if (items[a].rect.isEmpty() || items[b].rect.isEmpty() || overlap.width() <= kOverlap ||
                overlap.height() <= kOverlap)
                continue;
            // The item that starts further left runs into the other.
            const bool aRuns = items[a].rect.left() <= items[b].rect.left();
            const Item& runs = aRuns ? items[a] : items[b];
            const Item& other = aRuns ? items[b] : items[a];
            const QString otherName =
                other.column == kColumnPosition ? QStringLiteral("バーコード") : other.column;
            // A picture that runs into another item is reported under the barcode column with the
            // barcode value.
            report(runs.column == kColumnPosition ? kColumnBarcode : runs.column,
                   runs.column == kColumnPosition ? job.value : runs.value,
                   QStringLiteral("「%1」に重なります。").arg(otherName));
        }
    }
}

void checkCharacters(qint64 row, const QString& column, const QString& text, const QString& face,
                     QList<RowProblem>& problems) {
    const QList<char32_t> missing = platform::undrawableCharacters(text, face);
    if (missing.isEmpty()) return;
    QStringList shown;
    // At most five missing characters are named with their code points; with seven missing, five
    // are named and "ほか2文字" follows.
    for (const char32_t c : missing.mid(0, 5))
        shown << QStringLiteral("「%1」(U+%2)")
                     .arg(QString::fromUcs4(&c, 1),
                          QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    if (missing.size() > 5) shown << QStringLiteral("ほか%1文字").arg(missing.size() - 5);
    problems.push_back(
        {row, column, text,
         QStringLiteral("ラベルの書体にない文字 %1 を含みます。その文字は印刷されません。")
             .arg(shown.join(QStringLiteral("、"))),
         true});
}

QList<RowProblem> checkRow(qint64 row, const LabelJob& data, const LabelTitles& titles,
                           const std::array<QString, 3>& positions, const QFont& baseFont,
                           PrinterSurface& measure) {
    QList<RowProblem> problems;
    checkBarcode(row, data.value, problems);
    // A label without a barcode value prints its header alone: no price to check.
    if (!data.value.isEmpty()) checkPrice(row, data.price, titles.title2, problems);
    const QString face = baseFont.family();
    checkCharacters(row, kColumnItemName, data.itemName, face, problems);
    checkCharacters(row, kColumnName, data.name, face, problems);
    checkCharacters(row, kColumnTitle1, titles.title1, face, problems);
    checkCharacters(row, kColumnTitle2, titles.title2, face, problems);
    // The layout is checked on the label as laid out with the titles, positions and base font, as
    // printLabel prints it.
    checkLayout(row, laidOut(data, titles, positions, baseFont), measure, problems);
    return problems;
}

bool hasFaults(const QList<RowProblem>& problems) {
    for (const RowProblem& p : problems)
        if (p.fault) return true;
    return false;
}

// Rows with at least one fault, each counted once.
qint64 faultyRows(const QList<RowProblem>& problems) {
    QSet<qint64> rows;
    for (const RowProblem& p : problems)
        if (p.fault) rows.insert(p.row);
    return rows.size();
}

qint64 noteRows(const QList<RowProblem>& problems) {
    QSet<qint64> faulty;
    QSet<qint64> noted;
    // A row with both a fault and a note counts as faulty only, so it is removed from the noted
    // rows.
    for (const RowProblem& p : problems) (p.fault ? faulty : noted).insert(p.row);
    noted.subtract(faulty);
    return noted.size();
}

QString faultyRowsQuestion(const QList<RowProblem>& problems) {
    // Rows named in the question; the list names them all.
    constexpr qsizetype kNamed = 5;
    QList<qint64> rows;
    for (const RowProblem& p : problems)
        if (p.fault && !rows.contains(p.row)) rows.push_back(p.row);
    // The faulty rows, distinct and in order; the question names the first kNamed. With 7 rows it
    // names five and adds "ほか".
    std::sort(rows.begin(), rows.end());
    QStringList named;
    for (qsizetype i = 0; i < std::min(rows.size(), kNamed); ++i) named << QString::number(rows[i]);
    const QString text = rows.size() > kNamed
                             ? QStringLiteral(
                                   "%1 行に問題があります（%2 行目ほか）。見出しだけのラベル、"
                                   "バーコードや価格のないラベル、重なった文字のラベルになるか、"
                                   "その行で印刷が止まります。問題の一覧で確かめられます。\n\n"
                                   "このまま印刷しますか？")
                             : QStringLiteral(
                                   "%1 行に問題があります（%2 行目）。見出しだけのラベル、"
                                   "バーコードや価格のないラベル、重なった文字のラベルになるか、"
                                   "その行で印刷が止まります。問題の一覧で確かめられます。\n\n"
                                   "このまま印刷しますか？");
    return text.arg(rows.size()).arg(named.join(QStringLiteral("、")));
}

Result checkRows(datasource::RecordSource& source, const LabelTitles& titles,
                 const std::array<QString, 3>& positions, const QFont& baseFont,
                 PrinterSurface& measure, std::optional<qint64> first, std::optional<qint64> last,
                 QList<RowProblem>& problems) {
    // Row 1 is the source's current record, so the source must stand where the run will start. The
    // walk stops after the last bound, or at the end, with the source moved that far.
    for (qint64 row = 1; !source.atEnd(); ++row) {
        if (last && row > *last) break;
        if (!first || row >= *first) {
            const LabelJob data = recordLabel(source.record());
            problems += checkRow(row, data, titles, positions, baseFont, measure);
        }
        // A failed move ends the check with its failure; the problems found so far stay in the
        // list.
        if (Result s = source.moveNext(); !s) return s;
    }
    return Result::success();
}

}  // namespace pellix::printing
