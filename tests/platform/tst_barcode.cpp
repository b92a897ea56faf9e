// The barcode layer: which texts give a barcode, the picture's bars and size, and pictures
// that an independent reader decodes.
#include "platform/Barcode.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pellix;

namespace {

// The columns of a one-pixel-high scan line through the picture: true for black.
QList<bool> scanLine(const QImage& image, int y) {
    // Reads across the whole width, one entry per pixel column, so indexOf and lastIndexOf on the
    // result give pixel x positions directly.
    QList<bool> out;
    // A pixel counts as black when its grey level is under 128; barsSnapToWholePixels checks that
    // every pixel is 0 or 255, so there this threshold only tells the two apart.
    for (int x = 0; x < image.width(); ++x) out << (qGray(image.pixel(x, y)) < 128);
    return out;
}

}  // namespace

class tst_barcode : public QObject {
    Q_OBJECT

  private slots:
    void validation_data();
    void validation();
    void pictureGeometry_data();
    void pictureGeometry();
    void decodesWithIndependentReader_data();
    void decodesWithIndependentReader();
    void barsSnapToWholePixels();
    void moduleOfWholeDots_data();
    void moduleOfWholeDots();
    void copyClearsSlotForInvalidText();
};

// Each row pairs a text with the digits janDigits must give, an empty column meaning no barcode.
// Only texts starting with "JAN-" and holding 7, 8, 12 or 13 digits pass; 12 and 7 digits get the
// EAN check digit appended, and 13 and 8 must already end in it. For 490123456789 the digits at
// odd places sum to 24 and those at even places to 34, so 24 + 3 × 34 = 126 and the check digit is
// 10 − 6 = 4.
void tst_barcode::validation_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("digits");  // empty: no barcode
    QTest::newRow("12 digits get their check digit")
        << QByteArray("JAN-490123456789") << QByteArray("4901234567894");
    QTest::newRow("13 digits, right check digit")
        << QByteArray("JAN-4901234567894") << QByteArray("4901234567894");
    // The weighted sum for 451234567892 is 29 + 3 × 27 = 110, a multiple of ten, so the check
    // digit wraps to 0 rather than 10.
    QTest::newRow("13 digits, check digit 0")
        << QByteArray("JAN-4512345678920") << QByteArray("4512345678920");
    QTest::newRow("13 digits, wrong check digit")
        << QByteArray("JAN-4901234567890") << QByteArray();
    // EAN-8 weights from the left start at 3: 4·3 + 5 + 6·3 + 7 + 8·3 + 9 + 0·3 = 75, giving check
    // digit 5.
    QTest::newRow("7 digits get their check digit")
        << QByteArray("JAN-4567890") << QByteArray("45678905");
    QTest::newRow("8 digits, right check digit")
        << QByteArray("JAN-45678905") << QByteArray("45678905");
    QTest::newRow("8 digits, wrong check digit") << QByteArray("JAN-45678901") << QByteArray();
    QTest::newRow("11 digits") << QByteArray("JAN-49012345678") << QByteArray();
    QTest::newRow("14 digits") << QByteArray("JAN-49012345678945") << QByteArray();
    QTest::newRow("letters") << QByteArray("JAN-49012345678A") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("JAN-4901234 67894") << QByteArray();
    QTest::newRow("empty value") << QByteArray("JAN-") << QByteArray();
    QTest::newRow("no prefix") << QByteArray("4901234567894") << QByteArray();
    QTest::newRow("other prefix") << QByteArray("EAN-4901234567894") << QByteArray();
}

void tst_barcode::validation() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, digits);
    const auto got = platform::janDigits(text);
    // value_or turns a rejected text into an empty array, so a rejection compares equal to the
    // empty digits column.
    QCOMPARE(got.value_or(QByteArray()), digits);
    // encodeBarcode must agree with janDigits: it gives a picture exactly when the expected digits
    // are non-empty, and that picture carries the same digits.
    const auto picture = platform::encodeBarcode(text, 5, 25, 1);
    QCOMPARE(picture.has_value(), !digits.isEmpty());
    if (picture) QCOMPARE(picture->digits, digits);
}

// In every row with nonzero values the natural size is modules × p1 by p2, e.g. 113 × 5 = 565 by
// 25; with all three at zero it comes out at 95 by 50. When p3 is nonzero the modules grow by the
// quiet zones, 95 + 11 + 7 = 113 for EAN-13 and 67 + 7 + 7 = 81 for EAN-8, and the first bar moves
// to 11 or 7.
void tst_barcode::pictureGeometry_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("p2");
    QTest::addColumn<int>("p3");
    QTest::addColumn<int>("modules");
    QTest::addColumn<double>("firstBar");
    QTest::addColumn<int>("bars");
    QTest::addColumn<QSizeF>("size");  // natural size in pixels at 96 dpi
    QTest::newRow("EAN-13, print values")
        << QByteArray("JAN-4901234567894") << 5 << 25 << 1 << 113 << 11.0 << 30 << QSizeF(565, 25);
    QTest::newRow("EAN-13, bars alone")
        << QByteArray("JAN-4901234567894") << 2 << 40 << 0 << 95 << 0.0 << 30 << QSizeF(190, 40);
    QTest::newRow("EAN-8") << QByteArray("JAN-4567890") << 3 << 30 << 1 << 81 << 7.0 << 22
                           << QSizeF(243, 30);
    QTest::newRow("all zero (preview before a run)")
        << QByteArray("JAN-123456789012") << 0 << 0 << 0 << 95 << 0.0 << 30 << QSizeF(95, 50);
}

void tst_barcode::pictureGeometry() {
    QFETCH(QByteArray, text);
    QFETCH(int, p1);
    QFETCH(int, p2);
    QFETCH(int, p3);
    QFETCH(int, modules);
    QFETCH(double, firstBar);
    QFETCH(int, bars);
    QFETCH(QSizeF, size);
    // The int columns are narrowed to std::int16_t, the type encodeBarcode takes here.
    const auto picture =
        platform::encodeBarcode(text, std::int16_t(p1), std::int16_t(p2), std::int16_t(p3));
    QVERIFY(picture);
    QCOMPARE(picture->modules, modules);
    // EAN-13 has three guard patterns of two bars each plus two bars for each of its 12 encoded
    // digits, 30 in all; EAN-8 has 6 + 8 × 2 = 22.
    QCOMPARE(picture->bars.size(), bars);
    QCOMPARE(picture->bars.first().x, firstBar);
    // The right quiet zone (7 modules) follows the last bar when kept.
    const auto& last = picture->bars.last();
    // For the first row the last bar ends at 11 + 95 = 106 modules, leaving 113 − 106 = 7; without
    // quiet zones the last bar ends at the picture's edge.
    QCOMPARE(picture->modules - (last.x + last.width), p3 ? 7.0 : 0.0);
    QCOMPARE(picture->naturalSize(), size);
}

void tst_barcode::decodesWithIndependentReader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<double>("pixelsPerModule");
    QTest::newRow("EAN-13, 3 px") << QByteArray("JAN-4901234567894")
                                  << QStringLiteral("EAN-13:4901234567894") << 3.0;
    QTest::newRow("EAN-13, 2.37 px")
        << QByteArray("JAN-490123456789") << QStringLiteral("EAN-13:4901234567894") << 2.37;
    QTest::newRow("EAN-13, sample")
        << QByteArray("JAN-123456789012") << QStringLiteral("EAN-13:1234567890128") << 2.0;
    QTest::newRow("EAN-8") << QByteArray("JAN-4567890") << QStringLiteral("EAN-8:45678905") << 3.0;
}

void tst_barcode::decodesWithIndependentReader() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(double, pixelsPerModule);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // A missing zbarimg fails the test rather than skipping it.
    QVERIFY2(!zbarimg.isEmpty(), "zbarimg is needed");
    const auto picture = platform::encodeBarcode(text, 5, 25, 1);
    QVERIFY(picture);
    // At 3 pixels per module the 113 modules span 339 pixels; the image adds 40, and the picture
    // starts at the fractional x of 20.4, so the bars fall off the pixel grid unless paint places
    // them.
    const double width = picture->modules * pixelsPerModule;
    QImage image(int(width) + 40, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        picture->paint(p, QRectF(20.4, 20, width, 80));
    }
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/code.png");
    QVERIFY(image.save(file));
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("-q"), file});
    // Waits up to 30 seconds; with -q the output is just the decoded line, compared after trimming
    // its newline.
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(QString::fromLatin1(zbar.readAllStandardOutput()).trimmed(), expected);
}

void tst_barcode::barsSnapToWholePixels() {
    const auto picture = platform::encodeBarcode("JAN-4901234567894", 5, 25, 1);
    QVERIFY(picture);
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);  // the bars switch it off themselves
        picture->paint(p, QRectF(10.3, 10.4, 250.7, 30.2));
    }
    // Every pixel must be pure black or pure white, which holds only if the bars land on whole
    // pixels with antialiasing off.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            QVERIFY2(g == 0 || g == 255, qPrintable(QStringLiteral("grey at %1,%2").arg(x).arg(y)));
        }
    // Bars span whole rows from 10.4 rounded to 40.6 rounded, and nothing else.
    QVERIFY(!scanLine(image, 9).contains(true));
    QVERIFY(scanLine(image, 10).contains(true));
    QVERIFY(scanLine(image, 40).contains(true));
    QVERIFY(!scanLine(image, 41).contains(true));
    // The picture starts on the nearest pixel, 10, and its modules are 250.7 / 113 pixels
    // rounded down, 2: the first bar begins after the left quiet zone of 11 modules, and the
    // last one ends 7 modules before the picture's end.
    QCOMPARE(scanLine(image, 20).indexOf(true), 10 + 11 * 2);
    // Worked out: the first black column is 10 + 22 = 32 and the last is 10 + 212 − 1 = 221, the
    // last bar ending at module 106 of 113.
    QCOMPARE(scanLine(image, 20).lastIndexOf(true), 10 + (113 - 7) * 2 - 1);
}

void tst_barcode::moduleOfWholeDots_data() {
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("dots");  // per module
    QTest::addColumn<double>("printedMm");
    // The label's 32 mm: 2.26 dots per module at 203 dpi, 3.35 at 300, 13.38 at 1,200.
    QTest::newRow("203 dpi") << 32.0 << 203.0 << 2 << 2 * 113 * 25.4 / 203;
    QTest::newRow("300 dpi") << 32.0 << 300.0 << 3 << 3 * 113 * 25.4 / 300;
    QTest::newRow("1200 dpi") << 32.0 << 1200.0 << 13 << 13 * 113 * 25.4 / 1200;
    // A width of exactly whole dots per module keeps them.
    QTest::newRow("exactly 4 dots") << 4 * 113 * 25.4 / 300 << 300.0 << 4 << 4 * 113 * 25.4 / 300;
    // Fewer than two dots per module: never below two dots, since a bar of one dot prints as
    // wide as the printer's head makes it (a 150 dpi printer: 1.67 dots per module).
    QTest::newRow("150 dpi") << 32.0 << 150.0 << 2 << 2 * 113 * 25.4 / 150;
    // 5 mm at 203 dpi is about 40 dots, 0.35 per module, still raised to 2 dots, so the printed
    // 28.28 mm overruns the 5 mm asked for.
    QTest::newRow("too narrow") << 5.0 << 203.0 << 2 << 2 * 113 * 25.4 / 203;
}

void tst_barcode::moduleOfWholeDots() {
    QFETCH(double, widthMm);
    QFETCH(double, dpi);
    QFETCH(int, dots);
    QFETCH(double, printedMm);
    const auto picture = platform::encodeBarcode("JAN-4901234567894", 5, 25, 1);
    QVERIFY(picture);
    QCOMPARE(picture->modules, 113);
    // moduleDots takes the available width in dots, here millimetres converted at 25.4 mm per
    // inch, while printedWidthMm takes millimetres and dpi.
    QCOMPARE(picture->moduleDots(widthMm / 25.4 * dpi), dots);
    QCOMPARE(picture->printedWidthMm(widthMm, dpi), printedMm);
}

// BarcodeCopy returns 1 and fills the slot for a valid text, and returns 0 and empties it for an
// invalid one, so the failed copy does not leave the earlier picture behind; the emptied slot then
// takes a new EAN-8 picture.
void tst_barcode::copyClearsSlotForInvalidText() {
    platform::PictureSlot slot;
    QCOMPARE(platform::BarcodeCopy("JAN-4901234567894", 5, 25, 1, slot), 1);
    QVERIFY(slot.hasPicture());
    QCOMPARE(slot.picture->digits, QByteArray("4901234567894"));
    QCOMPARE(platform::BarcodeCopy("JAN-4901234567890", 5, 25, 1, slot), 0);
    QVERIFY(!slot.hasPicture());
    QCOMPARE(platform::BarcodeCopy("JAN-45678905", 5, 25, 1, slot), 1);
    QCOMPARE(slot.picture->digits, QByteArray("45678905"));
}

QTEST_MAIN(tst_barcode)
#include "tst_barcode.moc"
