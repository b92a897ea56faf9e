#pragma once

// The output folder of "Pellix PDF" and its numbered label files.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <limits>

namespace pellix::platform {

// Output folder of the built-in PDF printer: PELLIX_PDF_DIR when set, else ~/Pellix/labels.
QString pdfOutputDir();

// The highest number a label file takes; a folder that holds it has no number left.
inline constexpr qint64 kLastLabelNumber = std::numeric_limits<qint64>::max();

// The number a run's next label takes in a folder, so that the folder is read once per run.
struct NextNumber {
    QString dir;
    qint64 next = 0;  // none known
};
// The next number of a folder whose last number is taken.
inline constexpr qint64 kNumbersUsedUp = -1;

// The hidden temporary file a label is written to before it takes its name:
// ".pellix-writing-PID-XXXXXX.tmp", PID the writing program's process, so that nothing takes it for
// a label and a later run knows whose it is.
inline constexpr const char* kTemporaryPrefix = ".pellix-writing-";
inline constexpr const char* kTemporarySuffix = ".tmp";

// Stores a document of the built-in printer as the next numbered file of the folder. The bytes
// go to a hidden temporary file first, which takes a label's name only once it is complete and
// on the disk, so that a crash or a full disk never leaves a partial label. A run's first label in
// a folder removes the temporary files that runs killed while writing left there (their process is
// gone).
Result storeNumbered(const QString& dir, const QByteArray& bytes, NextNumber& hint);

}  // namespace pellix::platform
