#pragma once

// The check of the rows a run will print: each row's barcode value and price, and its label's
// layout as the renderer would print it on the application printer, before the first label.

#include "platform/Result.h"
#include "printing/PrintRun.h"

#include <QFont>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace pellix::datasource {
class RecordSource;
}

namespace pellix::printing {

class PrinterSurface;
struct LabelContent;

// The columns a problem is found in.
inline const QString kColumnBarcode = QStringLiteral("バーコード");
inline const QString kColumnItemName = QStringLiteral("品名");
inline const QString kColumnName = QStringLiteral("名称");
inline const QString kColumnPrice = QStringLiteral("価格");
inline const QString kColumnTitle1 = QStringLiteral("タイトル1");
inline const QString kColumnTitle2 = QStringLiteral("タイトル2");
inline const QString kColumnPosition = QStringLiteral("印刷位置");

// One problem of a row: its row number (1 for the first record), the column, the value found
// there and the reason in Japanese. A note (an in-store code, a negative price) prints as the
// row says; a fault gives a wrong label or stops the run, and a run asks before printing it.
struct RowProblem {
    qint64 row = 0;
    QString column;
    QString value;
    QString reason;
    bool fault = true;

    bool operator==(const RowProblem&) const = default;
};

// The problem as one line: row, column, value and reason, separated by tabs; tabs and line
// breaks inside the value written as \t, \r and \n.
QString problemLine(const RowProblem& problem);

// The problems of a barcode value and of a price (printed beside the second title).
void checkBarcode(qint64 row, const QString& value, QList<RowProblem>& problems);
void checkPrice(qint64 row, const QString& price, const QString& title2,
                QList<RowProblem>& problems);
// The characters of a text that the label's face cannot draw (an emoji, a script the face lacks):
// the label leaves them out.
void checkCharacters(qint64 row, const QString& column, const QString& text, const QString& face,
                     QList<RowProblem>& problems);
// The problems of the label's layout: a text that runs into another item of the label, a text or
// the barcode outside the printable area. The label is printed by the renderer on a surface that
// measures with measure (its fonts, printable area and size adjustment) and draws nothing.
void checkLayout(qint64 row, const LabelJob& job, PrinterSurface& measure,
                 QList<RowProblem>& problems);

// Every problem of one row's label data with the run's titles, positions and base font.
QList<RowProblem> checkRow(qint64 row, const LabelJob& data, const LabelTitles& titles,
                           const std::array<QString, 3>& positions, const QFont& baseFont,
                           PrinterSurface& measure);

// True when one of the problems gives a wrong label or stops the run.
bool hasFaults(const QList<RowProblem>& problems);
// The number of rows with such a problem.
qint64 faultyRows(const QList<RowProblem>& problems);
// The number of rows with notes only.
qint64 noteRows(const QList<RowProblem>& problems);
// The question before a run that would print such rows: how many, and the first of them.
QString faultyRowsQuestion(const QList<RowProblem>& problems);

// Checks the records of the open source from its current one (row 1) to its end, or the rows
// first to last when both are given; the source is left at its end or past the last row.
Result checkRows(datasource::RecordSource& source, const LabelTitles& titles,
                 const std::array<QString, 3>& positions, const QFont& baseFont,
                 PrinterSurface& measure, std::optional<qint64> first, std::optional<qint64> last,
                 QList<RowProblem>& problems);
// The same with the label content: each row's problems of its quantity, rate and taxed price,
// and the label of each row that prints one checked as it prints (its price line included).
// Fails when the result lacks a column the content names.
Result checkRows(datasource::RecordSource& source, const LabelContent& content,
                 const LabelTitles& titles, const std::array<QString, 3>& positions,
                 const QFont& baseFont, PrinterSurface& measure, std::optional<qint64> first,
                 std::optional<qint64> last, QList<RowProblem>& problems);

}  // namespace pellix::printing
