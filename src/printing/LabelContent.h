#pragma once

// What a label carries beyond its record, as the shop chooses in "ラベル内容の設定": how many
// labels each row prints (a quantity column of the query's result), and the price printed
// tax-inclusive (総額表示) from a pre-tax or tax-inclusive price column at a rate of 10 % or 8 %,
// its yen fraction rounded as chosen, in one of the accepted forms. With both off (the default)
// every row prints one label whose price is printed as it is.

#include "datasource/RecordSource.h"
#include "platform/Result.h"
#include "printing/PrintRun.h"
#include "printing/RowCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellix::printing {

struct LabelContent {
    // How the price column is read.
    enum class Price {
        AsIs = 0,      // printed as it is, as currency
        PreTax = 1,    // pre-tax: the label prints it tax-inclusive
        Included = 2,  // tax-inclusive already: printed in the chosen form
    };
    // The yen fraction of a tax computed.
    enum class Rounding { Down = 0, Nearest = 1, Up = 2 };
    // The price line's form.
    enum class Form {
        Included = 0,    // "1,100円(税込)"
        WithPreTax = 1,  // "1,100円(税抜価格1,000円)"
        WithTax = 2,     // "1,100円(うち消費税額等100円)"
    };

    // The result column whose value is each row's number of labels; empty: one label a row.
    QString copiesColumn;
    // A blank quantity prints one label (false: it is a problem of the row).
    bool blankIsOne = false;
    Price price = Price::AsIs;
    // The rate in per cent for every row, unless rateColumn names the column holding each row's.
    int rate = 10;
    QString rateColumn;
    Rounding rounding = Rounding::Down;
    Form form = Form::Included;

    // True when either feature is on: the label differs from the record's plain label.
    bool active() const { return !copiesColumn.isEmpty() || price != Price::AsIs; }
    bool operator==(const LabelContent&) const = default;
};

// The label content kept in the settings folder; the defaults when the folder has no such file.
// A file that cannot be read fails with its message.
Result readLabelContent(const QString& folder, LabelContent& content);
// Keeps it in the settings folder (the program's own file, written only here).
Result writeLabelContent(const QString& folder, const LabelContent& content);

// Most labels one row may ask for.
inline constexpr int kMostCopies = 999;

// A quantity cell as a number of labels: a whole number from 0 to kMostCopies (blanks around it
// and full-width digits allowed); nullopt for anything else. Blank is handled by the caller.
std::optional<int> copiesOf(const QString& text);
// A rate cell in per cent: "10", "10%", "0.1", "標準" give 10; "8", "8%", "0.08", "軽減" give 8
// (full-width forms too); nullopt for anything else.
std::optional<int> rateOf(const QString& text);

// A price in whole yen with its parts: what the label shows.
struct TaxedPrice {
    qint64 included = 0;  // the tax-inclusive price
    qint64 preTax = 0;    // the price without tax
    qint64 tax = 0;       // the consumption tax in it
};
// The prices of a pre-tax price at the rate (per cent), the yen fraction rounded so.
TaxedPrice fromPreTax(qint64 preTax, int rate, LabelContent::Rounding rounding);
// The parts of a tax-inclusive price at the rate: its tax rounded so, the pre-tax price the rest.
TaxedPrice fromIncluded(qint64 included, int rate, LabelContent::Rounding rounding);
// The price line in the form: "1,100円(税込)", "1,100円(税抜価格1,000円)",
// "1,100円(うち消費税額等100円)".
QString priceLine(const TaxedPrice& price, LabelContent::Form form);

// The label content bound to the result columns of a query: finds its columns by name (letter
// case and blanks around it aside). Fails, naming the column, when the result has no such column.
class ContentColumns {
  public:
    ContentColumns() = default;
    Result bind(const LabelContent& content, const QStringList& columns);
    const LabelContent& content() const { return content_; }

  private:
    friend struct RowLabel;
    LabelContent content_;
    int copies_ = -1;
    int rate_ = -1;
    QString copiesName_;
    QString rateName_;
};

// The label of one row with the label content: the record's label (its price line made when the
// price is taxed), how many copies it prints, and the row's problems of the content. A row with
// such a problem prints no label.
struct RowLabel {
    LabelJob label;
    int copies = 1;
    QList<RowProblem> problems;

    bool skipped() const { return !problems.isEmpty(); }
    // Adds the row's copies of its label to labels, or, when it is skipped, its problems.
    void addTo(qint64 row, QList<StoredLabel>& labels, QList<RowProblem>& told) const;
    // The row's label from every result column of the row (the first four are the record's).
    static RowLabel of(const ContentColumns& columns, qint64 row,
                       const QList<datasource::Field>& values);
};

// Every result column of the source's current row.
QList<datasource::Field> rowValues(const datasource::RecordSource& source);

// The end message of a run with the label content on: rows and labels printed, and the rows
// left out for their problems.
QString contentEndText(qint64 rows, qint64 labels, qint64 skipped);

}  // namespace pellix::printing
