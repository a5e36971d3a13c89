/*
 * Checks that VideoFrameImage::convert turns video frames into images. It covers four 4:2:0 YUV
 * layouts built by yuvFrame, a packed BGRX frame copied as it is, and null results for an
 * unsupported format and for an empty frame. yuvFrame writes luma for every pixel and one chroma
 * pair for each 2×2 block, so a 4×2 frame needs two chroma columns in a single row.
 */
#include "DesignSystem/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace solvane;

namespace {

// A 4 x 2 frame whose left half is one YUV colour and right half another,
// written the way the format lays its planes out.
QVideoFrame yuvFrame(QVideoFrameFormat::PixelFormat pixels, std::array<int, 3> left, std::array<int, 3> right)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), pixels));
    // Returns a default frame if the frame cannot be mapped for writing.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Luma rows are addressed through bytesPerLine because rows may be padded beyond their 4
    // bytes.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar((x < 2 ? left : right)[0]);
    // YV12 and NV21 store V before U; the other two store U first.
    const bool swap = pixels == QVideoFrameFormat::Format_YV12 || pixels == QVideoFrameFormat::Format_NV21;
    for (int x = 0; x < 2; ++x) {
        const auto &yuv = x == 0 ? left : right;
        if (pixels == QVideoFrameFormat::Format_YUV420P || pixels == QVideoFrameFormat::Format_YV12) {
            // In the planar layouts U and V sit in separate planes, one byte per 2×2 block, and
            // YV12 puts V in plane 1.
            frame.bits(swap ? 2 : 1)[x] = uchar(yuv[1]);
            frame.bits(swap ? 1 : 2)[x] = uchar(yuv[2]);
        } else {
            // In the semi-planar layouts the pair is interleaved in plane 1, two bytes per block.
            frame.bits(1)[2 * x + (swap ? 1 : 0)] = uchar(yuv[1]);
            frame.bits(1)[2 * x + (swap ? 0 : 1)] = uchar(yuv[2]);
        }
    }
    frame.unmap();
    return frame;
}

void expectNear(QRgb actual, QColor expected, const char *label)
{
    // Allows 3 per channel for rounding in the YUV-to-RGB conversion.
    EXPECT_NEAR(qRed(actual), expected.red(), 3) << label;
    EXPECT_NEAR(qGreen(actual), expected.green(), 3) << label;
    EXPECT_NEAR(qBlue(actual), expected.blue(), 3) << label;
}

TEST(VideoFrameImageTest, YuvFramesBecomeTheirColoursInEveryLayout)
{
    // Studio-range BT.601: red and white.
    const std::array<int, 3> red{81, 90, 240};
    const std::array<int, 3> white{235, 128, 128};
    for (auto pixels : {QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_YV12, QVideoFrameFormat::Format_NV12,
                        QVideoFrameFormat::Format_NV21}) {
        const std::string name = QVideoFrameFormat::pixelFormatToString(pixels).toStdString();
        const char *label = name.c_str();
        const QImage image = VideoFrameImage::convert(yuvFrame(pixels, red, white));
        ASSERT_EQ(image.size(), QSize(4, 2)) << label;
        // Column 0, row 1 is in the red half and reads the single chroma row from the second luma
        // row.
        expectNear(image.pixel(0, 1), QColor(255, 0, 0), label);
        expectNear(image.pixel(3, 0), QColor(255, 255, 255), label);
    }
}

TEST(VideoFrameImageTest, PackedRgbIsCopiedAndOtherFormatsAreLeftToTheCaller)
{
    QVideoFrame rgb(QVideoFrameFormat(QSize(2, 2), QVideoFrameFormat::Format_BGRX8888));
    ASSERT_TRUE(rgb.map(QVideoFrame::WriteOnly));
    // The format names its bytes in memory order: B, G, R, X.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uchar *pixel = rgb.bits(0) + y * rgb.bytesPerLine(0) + 4 * x;
            pixel[0] = 0xc0;
            pixel[1] = 0x40;
            pixel[2] = 0x20;
            pixel[3] = 0xff;
        }
    rgb.unmap();
    const QImage image = VideoFrameImage::convert(rgb);
    ASSERT_EQ(image.size(), QSize(2, 2));
    // Bytes c0, 40 and 20 in memory order mean blue c0, green 40 and red 20.
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(0x20, 0x40, 0xc0));

    // A UYVY frame gives a null image, and so does a default frame.
    EXPECT_TRUE(VideoFrameImage::convert(QVideoFrame(QVideoFrameFormat(QSize(2, 2), QVideoFrameFormat::Format_UYVY))).isNull());
    EXPECT_TRUE(VideoFrameImage::convert(QVideoFrame()).isNull());
}

} // namespace
