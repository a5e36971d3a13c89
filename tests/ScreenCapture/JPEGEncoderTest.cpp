/*
 * Checks that JPEGEncoder::encode shrinks an image until its long edge is at most the given limit,
 * rounding each side to the nearest pixel with halves going up. It also checks that encode keeps
 * colours through scaling and alpha, and that lower quality gives fewer bytes. A null image, or a
 * side that rounds to zero, is reported as encodingFailed. JPEGEncoder::pixelSize reads the
 * dimensions back from the bytes, so the tests measure what was really written, and it gives
 * nothing for data that is not a JPEG.
 */
#include "ScreenCapture/JPEGEncoder.h"

#include "QtPrinters.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The name labels each case through PrintTo and through the generated test name.
struct SizeCase
{
    const char *name;
    QSize input;
    QSize encoded;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class JPEGEncoderSizeTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(JPEGEncoderSizeTest, EncodedAtBoundedSize)
{
    QImage image(GetParam().input, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The limit is 1568 on the long edge and the quality is 0.8. The size is read from the encoded
    // bytes, not from the scaled image.
    const auto jpeg = JPEGEncoder::encode(image, 1568, 0.8);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().detail.toStdString();
    EXPECT_EQ(JPEGEncoder::pixelSize(jpeg.value()), std::optional<QSize>(GetParam().encoded));
}

// In halvedLandscape the scale is 1568/3136 = 0.5, so 1960 becomes 980. In atTheLimit and
// smallUnchanged the long edge is already at most 1568, so no scaling happens.
INSTANTIATE_TEST_SUITE_P(
    Cases, JPEGEncoderSizeTest,
    ::testing::Values(SizeCase{"halvedLandscape", {3136, 1960}, {1568, 980}},
                      SizeCase{"atTheLimit", {1568, 1000}, {1568, 1000}},
                      SizeCase{"smallUnchanged", {1280, 800}, {1280, 800}},
                      // 1000 x 1568/3137 = 499.84
                      SizeCase{"portraitRoundsToNearest", {1000, 3137}, {500, 1568}},
                      // 3 x 1568/3136 = 1.5: halves go away from zero
                      SizeCase{"halfRoundsUp", {3136, 3}, {1568, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JPEGEncoderTest, SideRoundingToNothingIsEncodingFailure)
{
    // A long edge more than 3136 times the short one leaves a side of 0 pixels.
    QImage image(QSize(3137, 1), QImage::Format_RGB32);
    // Here the short side is 1 × 1568/3137 ≈ 0.4998, which rounds to 0.
    image.fill(Qt::white);
    const auto jpeg = JPEGEncoder::encode(image, 1568, 0.8);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.error().kind, ScreenCaptureError::Kind::encodingFailed);
}

TEST(JPEGEncoderTest, NullImageIsEncodingFailure)
{
    const auto jpeg = JPEGEncoder::encode(QImage(), 1568, 0.8);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.error().kind, ScreenCaptureError::Kind::encodingFailed);
}

TEST(JPEGEncoderTest, KeepsTheColoursThroughDownscaleAndAlpha)
{
    // Left half red, right half blue, drawn with an alpha channel like a
    // 32-bit window; the picture must survive scaling and compression.
    QImage image(QSize(2000, 1000), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(1000, 0, 1000, 1000), Qt::blue);
    const auto jpeg = JPEGEncoder::encode(image, 1568, 0.8);
    ASSERT_TRUE(jpeg.ok());
    const QImage decoded = QImage::fromData(jpeg.value(), "JPEG");
    // The scale is 1568/2000 = 0.784, so the height is 784 and the red/blue border lands at x =
    // 784. Sampling at x 200 and x 1368 stays well clear of the blurred edge, and the loose
    // thresholds allow for compression loss.
    ASSERT_EQ(decoded.size(), QSize(1568, 784));
    const QColor left = decoded.pixelColor(200, 400);
    const QColor right = decoded.pixelColor(1368, 400);
    EXPECT_GT(left.red(), 230);
    EXPECT_LT(left.blue(), 30);
    EXPECT_GT(right.blue(), 230);
    EXPECT_LT(right.red(), 30);
}

TEST(JPEGEncoderTest, LowerQualityGivesFewerBytes)
{
    QImage image(QSize(640, 400), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Stripes 2 px wide every 4 px, in changing hues, give the compressor detail to throw away, so
    // the two qualities differ in size.
    for (int x = 0; x < 640; x += 4)
        painter.fillRect(QRect(x, 0, 2, 400), QColor::fromHsv(x % 360, 200, 200));
    painter.end();
    const auto high = JPEGEncoder::encode(image, 1568, 0.95);
    const auto low = JPEGEncoder::encode(image, 1568, 0.3);
    ASSERT_TRUE(high.ok() && low.ok());
    EXPECT_LT(low.value().size(), high.value().size());
}

TEST(JPEGEncoderTest, SizeOfDataThatIsNoJPEG)
{
    EXPECT_FALSE(JPEGEncoder::pixelSize(QByteArray()).has_value());
    EXPECT_FALSE(JPEGEncoder::pixelSize(QByteArray("not a picture")).has_value());
    // These bytes are a start-of-image marker followed by an end-of-image marker with no frame
    // between them, so there are no dimensions to read.
    EXPECT_FALSE(JPEGEncoder::pixelSize(QByteArray::fromHex("ffd8ffd9")).has_value());
}

} // namespace
