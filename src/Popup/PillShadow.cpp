/*
 * Renders a pill's shadow. The outlines are filled into an alpha mask shifted down by `offsetY`,
 * blurred by three box passes per axis that approximate a Gaussian, tinted black at the
 * appearance's alpha, and finally cleared inside the unshifted outlines. The image is sized in
 * device pixels and carries the device pixel ratio.
 */
#include "Popup/PillShadow.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace solvane {

namespace {

// One pass of a running-sum box blur of `radius` over an 8-bit channel, in
// rows (horizontal) or columns.
void boxBlur(QImage &image, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> line(static_cast<size_t>(length));
    // Radius 2 averages 5 values; samples outside the line count as 0, so edges fade toward
    // transparent.
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        // Format_Alpha8 has one byte per pixel, so the scanline index is the pixel index.
        auto at = [&](int i) -> uchar & {
            return horizontal ? image.scanLine(l)[i] : image.scanLine(i)[l];
        };
        // Copied first, because writing in place would feed already blurred values into the sums
        // still to come.
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Outputs the sum over line[i - radius .. i + radius], then slides the window one
            // step.
            at(i) = uchar(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[size_t(out)];
            if (in < length)
                sum += line[size_t(in)];
        }
    }
}

// Three box blurs approximate a Gaussian of standard deviation `sigma`.
void gaussianBlur(QImage &alpha, qreal sigma)
{
    // Box width for three passes: at σ 11 this gives sqrt(12·121/3 + 1) ≈ 22.02, so radius 11 and
    // a window of 23.
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    const int radius = std::max(0, int(std::floor(ideal)) / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, radius, true);
        boxBlur(alpha, radius, false);
    }
}

} // namespace

QImage PillShadow::render(const QList<QPainterPath> &outlines, const QSize &pillSize, Appearance appearance,
                          qreal devicePixelRatio)
{
    const QSize logical = pillSize.grownBy(QMargins(margin, margin, margin, margin));
    // A 200×40 pill becomes 256×96 logical; at ratio 2 that is 512×192 pixels.
    const QSize pixels = (QSizeF(logical) * devicePixelRatio).toSize();
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    // Empty input gives a fully transparent image of the full size.
    if (outlines.isEmpty() || pillSize.isEmpty())
        return result;

    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // The outlines are in logical units; scaling them to device pixels is why the blur's sigma
        // below is also multiplied by the ratio.
        p.scale(devicePixelRatio, devicePixelRatio);
        p.translate(margin, margin + offsetY);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QPainterPath &path : outlines)
            p.drawPath(path);
    }
    // A shadow "blur radius" spreads about two standard deviations.
    gaussianBlur(mask, blurRadius / 2 * devicePixelRatio);
    // The ratio is set only after the blur, so drawImage at (0, 0) covers the logical rectangle.
    mask.setDevicePixelRatio(devicePixelRatio);

    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour(Qt::black);
    colour.setAlphaF(float(alpha(appearance)));
    // Tint the blurred mask: the colour where the mask is opaque.
    p.drawImage(QPointF(0, 0), mask);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(logical)), colour);
    // Nothing of the shadow inside the surfaces themselves.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // No `offsetY` here: the unshifted outlines are cleared, which leaves shadow only around and
    // below them.
    p.translate(margin, margin);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QPainterPath &path : outlines)
        p.drawPath(path);
    return result;
}

} // namespace solvane
