#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>
#include <array>

namespace pellix::printer {

// The three position adjustments: millimetres right, millimetres down, points larger.
// The settings file's declaration holds the range; these name it for the windows.
inline constexpr int kAdjustmentMin = -20;
inline constexpr int kAdjustmentMax = 20;

// The print position file as the print position adjustment dialog edits it.
struct PrintPositions {
    // SIZE1, SIZE2, SIZE3 as stored.
    std::array<QString, 3> sizes;
    // Every value of the file, by column name, in the order of settings::positionHeader().
    QStringList values;

    // Reads the file. Fails with a message naming the file when it is missing, unreadable, short
    // or its header is not the declared one.
    static Result read(const QString& folder, PrintPositions& out);
    // Rewrites the file whole with its 99 values in header order.
    static Result save(const QString& folder, const QStringList& values);
};

// Index of SIZE1 in the values of the file; SIZE2 and SIZE3 follow it.
inline constexpr int kFirstSizeIndex = 2;

// A stored adjustment as a label uses it: a number beyond -20 to +20 becomes the nearest bound,
// as the adjustment dialog shows it; anything else stays as stored (a text that is no number
// fails where it is used).
QString usableAdjustment(const QString& stored);

// Where a slider shows a stored adjustment: the nearest whole number from -20 to +20, and 0 for
// a text that is no number (the empty text included). exact tells whether that is the stored
// value itself.
struct SliderPosition {
    int value = 0;
    bool exact = true;
};
SliderPosition sliderPosition(const QString& stored);

}  // namespace pellix::printer
