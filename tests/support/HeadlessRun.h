#pragma once
// A continuous run as a job form starts it, without windows: the renderer's surface on the
// printers, fixed titles and print positions (10 mm across, the given distance down).

#include "printing/PrintRun.h"
#include "printing/QPainterSurface.h"

namespace pellix::test {

struct HeadlessRun {
    HeadlessRun(platform::PrinterSystem& printers, printing::RunControl& control,
                const QString& settingsFolder,
                printing::LabelTitles titles = {QStringLiteral("ペリックス商店"),
                                                QStringLiteral("税込価格")},
                const QString& down = QStringLiteral("20"))
        : surface(printers),
          titles(std::move(titles)),
          context{printers,
                  surface,
                  control,
                  settingsFolder,
                  {this->titles, {QStringLiteral("10"), down, QStringLiteral("0")}}} {}

    // Every row of the workbook's first sheet, from the first.
    printing::RunOutcome all(printing::RunHost& host, const QString& workbook,
                             const QString& query = QStringLiteral("select * from [sheet1$]")) {
        return printing::runContinuous(host, context, workbook, query, allowance);
    }

    printing::QPainterSurface surface;
    printing::FixedTitles titles;
    printing::RunContext context;
    qint64 allowance = printing::kLabelAllowance;
};

}  // namespace pellix::test
