#pragma once

#include "platform/Result.h"
#include "printing/PrintRun.h"
#include "shell/windowing/WindowRegistry.h"

#include <memory>

namespace pellix::test {

struct TestServices;

// A window registry over the test services and their state with every window of the program
// added, exactly as the program adds them.
std::unique_ptr<shell::WindowRegistry> programWindows(TestServices& ts);

// The label a run makes of a record of these values, its barcode made.
printing::LabelJob labelData(const QString& value,
                             const QString& itemName = QStringLiteral("りんごジュース"),
                             const QString& name = QStringLiteral("青森県産"),
                             const QString& price = QStringLiteral("1500"));

// Prints one record's label as the job forms print it (the titles in Form3's boxes, the
// continuous form's print positions, the progress window); answers its failure, if any.
printing::LabelOutcome printFormLabel(shell::WindowRegistry& windows,
                                      const printing::LabelJob& data);

}  // namespace pellix::test
