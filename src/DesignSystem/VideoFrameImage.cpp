/*
 * Converts one decoded frame to a QImage on the processor. Formats that Qt maps to a QImage format
 * are copied straight out of the mapped first plane. 4:2:0 planar frames (YUV420P, YV12) and
 * semi-planar frames (NV12, NV21) are converted pixel by pixel into RGB32, using fixed-point
 * coefficients picked from the frame's colour space and range. Any other format, an empty size or
 * a failed map gives a null image.
 */
#include "DesignSystem/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

namespace solvane {

namespace {

struct YuvCoefficients
{
    // Fixed point, 8 fractional bits.
    int luma, rv, gu, gv, bu;
    int lumaOffset;
};

// BT.709 frames get their own pair of tables, and every other colour space uses the second pair.
// The limited-range tables subtract lumaOffset from luma before scaling.
YuvCoefficients coefficients(const QVideoFrameFormat &format)
{
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    if (format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709)
        return full ? YuvCoefficients{256, 403, 48, 120, 475, 0} : YuvCoefficients{298, 459, 55, 136, 541, 16};
    return full ? YuvCoefficients{256, 359, 88, 183, 454, 0} : YuvCoefficients{298, 409, 100, 208, 516, 16};
}

inline uchar clamp8(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

} // namespace

QImage VideoFrameImage::convert(const QVideoFrame &source)
{
    // A local copy lets a const frame be mapped. Every path that maps it reaches unmap() below.
    QVideoFrame frame(source);
    const QVideoFrameFormat::PixelFormat pixels = frame.pixelFormat();
    const QImage::Format packed = QVideoFrameFormat::imageFormatFromPixelFormat(pixels);
    const bool planar = pixels == QVideoFrameFormat::Format_YUV420P || pixels == QVideoFrameFormat::Format_YV12;
    const bool semiPlanar = pixels == QVideoFrameFormat::Format_NV12 || pixels == QVideoFrameFormat::Format_NV21;
    const int width = frame.width();
    const int height = frame.height();
    if ((packed == QImage::Format_Invalid && !planar && !semiPlanar) || width <= 0 || height <= 0)
        return {};
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    if (packed != QImage::Format_Invalid) {
        // copy() detaches the pixels from the mapped buffer, which unmap() releases below.
        image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), packed).copy();
    } else if (frame.planeCount() >= (planar ? 3 : 2)) {
        const YuvCoefficients k = coefficients(frame.surfaceFormat());
        const uchar *lumaPlane = frame.bits(0);
        const int lumaStride = frame.bytesPerLine(0);
        // Chroma: one sample per 2 x 2 pixels, in two planes or interleaved in one.
        const bool swap = pixels == QVideoFrameFormat::Format_YV12 || pixels == QVideoFrameFormat::Format_NV21;
        // A frame with fewer planes than its layout needs skips this branch, and the image stays
        // null.
        const uchar *uPlane = frame.bits(planar ? (swap ? 2 : 1) : 1);
        const uchar *vPlane = planar ? frame.bits(swap ? 1 : 2) : uPlane;
        const int uStride = frame.bytesPerLine(planar ? (swap ? 2 : 1) : 1);
        const int vStride = planar ? frame.bytesPerLine(swap ? 1 : 2) : uStride;
        // NV12 interleaves U then V in plane 1, and NV21 stores V then U, so step 2 skips the
        // other sample. For example, in NV12 x = 5 reads U at byte 4 and V at byte 5 of row y / 2.
        const int step = planar ? 1 : 2;
        const int uOffset = planar ? 0 : (swap ? 1 : 0);
        const int vOffset = planar ? 0 : (swap ? 0 : 1);
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            const uchar *lumaRow = lumaPlane + y * lumaStride;
            const uchar *uRow = uPlane + (y / 2) * uStride;
            const uchar *vRow = vPlane + (y / 2) * vStride;
            for (int x = 0; x < width; ++x) {
                const int c = k.luma * (lumaRow[x] - k.lumaOffset);
                const int d = uRow[(x / 2) * step + uOffset] - 128;
                const int e = vRow[(x / 2) * step + vOffset] - 128;
                // The +128 rounds before the 8-bit shift. Full-range BT.709 with Y = 255 and V =
                // 255 gives e = 127 and red = (65280 + 51181 + 128) >> 8 = 455, which is clamped
                // to 255.
                out[x] = qRgb(clamp8((c + k.rv * e + 128) >> 8), clamp8((c - k.gu * d - k.gv * e + 128) >> 8),
                              clamp8((c + k.bu * d + 128) >> 8));
            }
        }
    }
    frame.unmap();
    return image;
}

} // namespace solvane
