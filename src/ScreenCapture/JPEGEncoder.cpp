/*
 * Turns a captured image into JPEG bytes, first shrinking it so its longer side fits a limit, and
 * reads back the pixel size of JPEG data. encode takes its target size from downscaledSize, and
 * every failure along the way is reported as encodingFailed with a reason.
 */
#include "ScreenCapture/JPEGEncoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>

namespace solvane::JPEGEncoder {

QSize downscaledSize(QSize size, int maxLongEdge)
{
    const int longEdge = std::max(size.width(), size.height());
    if (longEdge <= maxLongEdge)
        return size;
    // Example: 3000x1000 with a limit of 1500 gives a scale of 0.5, so the result is 1500x500;
    // both sides share one scale, which keeps the aspect ratio up to rounding.
    const double scale = double(maxLongEdge) / double(longEdge);
    // std::round rounds halves away from zero.
    return QSize(int(std::round(scale * size.width())), int(std::round(scale * size.height())));
}

Result<QByteArray, ScreenCaptureError> encode(const QImage &image, int maxLongEdge, double quality)
{
    if (image.isNull())
        return ScreenCaptureError::encodingFailed(QStringLiteral("no image to encode"));

    QImage drawn = image;
    const QSize target = downscaledSize(image.size(), maxLongEdge);
    if (target != image.size()) {
        // A side that rounds to nothing has no bitmap to draw into.
        if (target.isEmpty())
            return ScreenCaptureError::encodingFailed(QStringLiteral("bitmap could not be made during downscale"));
        drawn = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (drawn.isNull())
            return ScreenCaptureError::encodingFailed(QStringLiteral("downscaled image is empty"));
    }

    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return ScreenCaptureError::encodingFailed(QStringLiteral("JPEG buffer could not be opened"));
    QImageWriter writer(&buffer, "jpeg");
    // Quality is taken as a fraction: 0.8 becomes 80, and values outside 0 to 1 clamp to 0 or 100.
    writer.setQuality(std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    if (!writer.write(drawn))
        return ScreenCaptureError::encodingFailed(QStringLiteral("JPEG writer failed: ") + writer.errorString());
    buffer.close();
    return data;
}

std::optional<QSize> pixelSize(const QByteArray &jpegData)
{
    QBuffer buffer;
    buffer.setData(jpegData);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    // Data the reader cannot parse gives an invalid size, so unreadable input yields nothing
    // rather than a zero size.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace solvane::JPEGEncoder
