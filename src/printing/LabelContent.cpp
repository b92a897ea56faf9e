/*
 * Turns the shop's label-content settings into what each row prints. readLabelContent and
 * writeLabelContent move the seven settings between the settings folder's record and a
 * LabelContent. ContentColumns::bind must run first against a query's result columns, finding the
 * quantity and rate columns by name. RowLabel::of then reads one row's cells through those
 * indexes: it parses the quantity, rate and price, and builds the tax-inclusive price line with
 * fromPreTax or fromIncluded and priceLine. addTo turns the row into its copies of the label, or
 * into its problems when any check failed.
 */
#include "printing/LabelContent.h"

#include "platform/MessageText.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace pellix::printing {

namespace {

// Most yen a price may hold: the arithmetic stays far inside 64 bits.
constexpr qint64 kMostYen = 1'000'000'000'000LL;

// NFKC folds full-width digits, commas, percent signs and spaces to ASCII before any matching, so
// "１，０００" parses like "1,000".
QString plain(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).trimmed();
}

// A non-negative whole number of at most `digits` digits, or nullopt.
std::optional<qint64> wholeNumber(const QString& text, int digits) {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    const QString t = plain(text);
    // The digit bound keeps toLongLong inside qint64: 13 digits stay below 10^13.
    if (t.size() > digits || !number.match(t).hasMatch()) return std::nullopt;
    return t.toLongLong();
}

// A price in whole yen: digits, perhaps grouped by commas, or a number without fraction.
std::optional<qint64> yenOf(const QString& text) {
    QString t = plain(text);
    static const QRegularExpression grouped(QStringLiteral("^[0-9]{1,3}(,[0-9]{3})+$"));
    // Commas are removed only when the grouping is exact: "1,000" becomes 1000, but "10,00" keeps
    // its comma and fails both parses below.
    if (grouped.match(t).hasMatch()) t.remove(QLatin1Char(','));
    // Plain digits above kMostYen give nullopt here and do not fall through to the double parse.
    if (const auto v = wholeNumber(t, 13)) return *v <= kMostYen ? v : std::nullopt;
    bool ok = false;
    // Other text is tried as a C-locale number, so "1000.0" reads as 1000, while "1000.5" fails
    // the whole-value check and a negative value fails the sign check.
    const double v = QLocale::c().toDouble(t, &ok);
    // The bounds are checked before the qint64 cast, so the cast is always in range.
    if (!ok || v < 0 || v > double(kMostYen) || v != double(qint64(v))) return std::nullopt;
    return qint64(v);
}

// n / d rounded so, for n >= 0 and d > 0.
qint64 divided(qint64 n, qint64 d, LabelContent::Rounding rounding) {
    // Worked with n=1050, d=100: Down gives 10; Nearest gives (2100+100)/200 = 11, so halves round
    // up; Up gives (1050+99)/100 = 11.
    switch (rounding) {
        case LabelContent::Rounding::Down:
            return n / d;
        case LabelContent::Rounding::Nearest:
            return (2 * n + d) / (2 * d);
        case LabelContent::Rounding::Up:
            return (n + d - 1) / d;
    }
    // Reached only for a Rounding value outside its three enumerators, such as one cast from a
    // stored number; it rounds down.
    return n / d;
}

// A value that does not parse as an integer after settings::withinRange falls back to the column's
// declared default.
int storedNumber(const settings::FileDeclaration& file, const QStringList& values,
                 const char* column) {
    const qsizetype at = file.indexOf(QString::fromLatin1(column));
    const settings::Column& c = file.column(QString::fromLatin1(column));
    bool ok = false;
    const int v = settings::withinRange(c, values.value(at)).trimmed().toInt(&ok);
    return ok ? v : c.defaultValue.toInt();
}

}  // namespace

Result readLabelContent(const QString& folder, LabelContent& content) {
    content = {};
    const settings::FileDeclaration& file = settings::labelContentFile();
    // A missing file is no failure: it leaves the defaults set by content = {}.
    if (!QFileInfo::exists(settings::fileIn(folder, file.name))) return Result::success();
    QStringList values;
    if (Result r = settings::readRecord(folder, file, values); !r) return r;
    content.copiesColumn = values.value(file.indexOf(QStringLiteral("COPIES"))).trimmed();
    content.blankIsOne = storedNumber(file, values, "BLANK") == 1;
    content.price = LabelContent::Price(storedNumber(file, values, "PRICE"));
    // Any stored rate other than 8 reads as 10.
    content.rate = storedNumber(file, values, "RATE") == 8 ? 8 : 10;
    content.rateColumn = values.value(file.indexOf(QStringLiteral("RATECOLUMN"))).trimmed();
    content.rounding = LabelContent::Rounding(storedNumber(file, values, "ROUNDING"));
    content.form = LabelContent::Form(storedNumber(file, values, "FORM"));
    return Result::success();
}

Result writeLabelContent(const QString& folder, const LabelContent& content) {
    // The list order must match the columns declared by labelContentFile, since reading finds each
    // value by its column's index.
    return settings::writeRecord(
        folder, settings::labelContentFile(),
        {content.copiesColumn, content.blankIsOne ? QStringLiteral("1") : QStringLiteral("0"),
         QString::number(int(content.price)), QString::number(content.rate), content.rateColumn,
         QString::number(int(content.rounding)), QString::number(int(content.form))});
}

std::optional<int> copiesOf(const QString& text) {
    // Four digits let "9999" through to the bound check, which then refuses anything above 999;
    // "0" gives 0 copies.
    const auto v = wholeNumber(text, 4);
    if (!v || *v > kMostCopies) return std::nullopt;
    return int(*v);
}

std::optional<int> rateOf(const QString& text) {
    QString t = plain(text);
    // Spaces are removed so "10 %" reads as "10%".
    t.remove(QLatin1Char(' '));
    if (t == QStringLiteral("標準")) return 10;
    if (t == QStringLiteral("軽減")) return 8;
    if (t.endsWith(QLatin1Char('%'))) t.chop(1);
    if (t == QStringLiteral("10") || t == QStringLiteral("0.1") || t == QStringLiteral("0.10"))
        return 10;
    if (t == QStringLiteral("8") || t == QStringLiteral("0.08")) return 8;
    return std::nullopt;
}

TaxedPrice fromPreTax(qint64 preTax, int rate, LabelContent::Rounding rounding) {
    TaxedPrice p;
    p.preTax = preTax;
    // 1000 yen at 8 %: 108000/100 = 1080, tax 80. 999 yen at 10 % rounded down: 109890/100 = 1098,
    // tax 99.
    p.included = divided(preTax * (100 + rate), 100, rounding);
    p.tax = p.included - preTax;
    return p;
}

TaxedPrice fromIncluded(qint64 included, int rate, LabelContent::Rounding rounding) {
    TaxedPrice p;
    p.included = included;
    // The tax is taken out of the inclusive price: 1100 at 10 % gives 11000/110 = 100 and a
    // pre-tax 1000. 1000 at 8 % rounded down gives 8000/108 = 74 and a pre-tax 926.
    p.tax = divided(included * rate, 100 + rate, rounding);
    p.preTax = included - p.tax;
    return p;
}

QString priceLine(const TaxedPrice& price, LabelContent::Form form) {
    // The Japanese locale groups thousands with commas, so 1100 shows as "1,100".
    const QLocale yen(QLocale::Japanese, QLocale::Japan);
    const QString included = yen.toString(price.included);
    switch (form) {
        case LabelContent::Form::Included:
            break;
        case LabelContent::Form::WithPreTax:
            return QStringLiteral("%1円(税抜価格%2円)").arg(included, yen.toString(price.preTax));
        case LabelContent::Form::WithTax:
            return QStringLiteral("%1円(うち消費税額等%2円)")
                .arg(included, yen.toString(price.tax));
    }
    // Form::Included, and any value outside the enum, ends here with the 税込 form.
    return QStringLiteral("%1円(税込)").arg(included);
}

Result ContentColumns::bind(const LabelContent& content, const QStringList& columns) {
    content_ = content;
    // The indexes are reset so columns found by an earlier bind do not outlive content that names
    // none.
    copies_ = rate_ = -1;
    auto find = [&](const QString& name, int& at, QString& found, const QString& what) {
        for (int k = 0; k < columns.size(); ++k)
            if (columns[k].trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                at = k;
                found = columns[k];
                return Result::success();
            }
        return Result::failure(ErrorKind::UnknownColumn,
                               QStringLiteral("ラベル内容の設定の%1「%2」がデータにありません。"
                                              "ワークシートの見出しとラベル内容の設定を"
                                              "確認してください。")
                                   .arg(what, name));
    };
    if (!content.copiesColumn.isEmpty())
        if (Result r = find(content.copiesColumn, copies_, copiesName_, QStringLiteral("枚数の列"));
            !r)
            return r;
    // The rate column is looked up only when the price is taxed, so with AsIs a missing rate
    // column is no failure.
    if (content.price != LabelContent::Price::AsIs && !content.rateColumn.isEmpty())
        if (Result r = find(content.rateColumn, rate_, rateName_, QStringLiteral("税率の列")); !r)
            return r;
    return Result::success();
}

RowLabel RowLabel::of(const ContentColumns& columns, qint64 row,
                      const QList<datasource::Field>& values) {
    auto cell = [&values](int k) {
        // An index outside the row, or a null field, reads as empty text.
        return k >= 0 && k < values.size() ? values[k].value_or(QString()) : QString();
    };
    RowLabel r;
    r.label = recordLabel(datasource::Record::ofRow(values));
    const LabelContent& content = columns.content_;
    if (columns.copies_ >= 0) {
        const QString quantity = cell(columns.copies_);
        // With blankIsOne, a blank quantity keeps the default of one copy.
        if (quantity.trimmed().isEmpty()) {
            if (!content.blankIsOne)
                r.problems.push_back({row, columns.copiesName_, quantity,
                                      QStringLiteral("枚数が空です。この行は印刷されません。"),
                                      true});
        } else if (const auto n = copiesOf(quantity)) {
            r.copies = *n;
        } else {
            r.problems.push_back(
                {row, columns.copiesName_, quantity,
                 QStringLiteral(
                     "枚数は 0 から %1 までの整数にしてください。この行は印刷されません。")
                     .arg(kMostCopies),
                 true});
        }
    }
    // An empty price gets no price line and no problem, so the label prints it as it is.
    if (content.price == LabelContent::Price::AsIs || r.label.price.trimmed().isEmpty()) return r;
    int rate = content.rate;
    if (columns.rate_ >= 0) {
        const QString given = cell(columns.rate_);
        if (const auto v = rateOf(given)) {
            rate = *v;
        } else {
            r.problems.push_back(
                {row, columns.rateName_, given,
                 QStringLiteral("税率は 10、8、10%、8%、0.1、0.08、標準、軽減のどれかにして"
                                "ください。この行は印刷されません。"),
                 true});
            // A bad rate returns before the price is parsed, so a row reports at most one rate or
            // price problem, beside any quantity problem.
            return r;
        }
    }
    const auto yen = yenOf(r.label.price);
    if (!yen) {
        r.problems.push_back({row, kColumnPrice, r.label.price,
                              QStringLiteral("税込の表示にできません。価格は 0 以上の円単位の"
                                             "整数にしてください。この行は印刷されません。"),
                              true});
        return r;
    }
    const TaxedPrice taxed = content.price == LabelContent::Price::PreTax
                                 ? fromPreTax(*yen, rate, content.rounding)
                                 : fromIncluded(*yen, rate, content.rounding);
    // LabelValues::shownPrice prints this line in place of the price whenever it is not empty.
    r.label.priceLine = priceLine(taxed, content.form);
    return r;
}

void RowLabel::addTo(qint64 row, QList<StoredLabel>& labels, QList<RowProblem>& told) const {
    // One problem skips every copy of the row; a row asking for 0 copies adds nothing and reports
    // nothing.
    if (skipped()) {
        told << problems;
        return;
    }
    for (int k = 0; k < copies; ++k) labels << StoredLabel{row, label};
}

QList<datasource::Field> rowValues(const datasource::RecordSource& source) {
    QList<datasource::Field> values;
    const int n = source.columnCount();
    values.reserve(n);
    // One Field per result column, in column order, so the indexes found by bind address them.
    for (int k = 0; k < n; ++k) values.push_back(source.value(k));
    return values;
}

QString contentEndText(qint64 rows, qint64 labels, qint64 skipped) {
    QString text = QStringLiteral("%1行、%2枚のラベルを印刷しました。").arg(rows).arg(labels);
    // The line about skipped rows is added only when some rows were left out.
    if (skipped > 0)
        text += QStringLiteral("\n問題のため印刷しなかった行: %1行（問題の一覧で確かめられます）")
                    .arg(skipped);
    return text;
}

}  // namespace pellix::printing
