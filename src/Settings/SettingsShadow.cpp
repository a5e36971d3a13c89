/*
 * Paints a card's drop shadow from a cached image. paint() draws the rounded outline into an alpha
 * mask with a margin around it, softens the mask with repeated box blurs and turns it into a black
 * premultiplied image. Each call then draws that image offset and faded. The cache is rebuilt only
 * when the card's size or corner radius differs from the last build, so the blur does not run on
 * every paint.
 */
#include "Settings/SettingsShadow.h"

#include "DesignSystem/DSShape.h"

#include <QPainter>
#include <cmath>
#include <vector>

namespace solvane {

namespace {

// Three box blurs over the alpha channel approximate a Gaussian.
void blurAlpha(QImage &image, int radius)
{
    // A radius below 1 leaves the image unchanged.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    // One scratch buffer sized to the longer side serves both row and column passes. Each line is
    // copied out first so the running sum reads the old values while the pixels are overwritten.
    std::vector<int> line(size_t(qMax(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = row[x];
            int sum = 0;
            // Seeds the window sum for pixel 0, clamping indices off the edge so border pixels
            // repeat. For example, radius 2 at x = 0 sums line[0] three times plus line[1] and
            // line[2].
            for (int x = -radius; x <= radius; ++x)
                sum += line[size_t(qBound(0, x, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / (2 * radius + 1));
                // Slides the window one pixel: adds the entry coming in on the right and drops the
                // one leaving on the left, both clamped to the edge.
                sum += line[size_t(qMin(w - 1, x + radius + 1))] - line[size_t(qMax(0, x - radius))];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = image.scanLine(y)[x];
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += line[size_t(qBound(0, y, h - 1))];
            for (int y = 0; y < h; ++y) {
                image.scanLine(y)[x] = uchar(sum / (2 * radius + 1));
                sum += line[size_t(qMin(h - 1, y + radius + 1))] - line[size_t(qMax(0, y - radius))];
            }
        }
    }
}

} // namespace

void SettingsShadow::paint(QPainter &painter, const QRectF &card, qreal radius)
{
    // Leaves room for the blur to spread past the outline without being cut off by the image edge;
    // a blur of 10 gives 12 pixels on each side.
    const int margin = int(std::ceil(m_blur)) + 2;
    if (m_image.isNull() || m_size != card.size() || m_radius != radius) {
        m_size = card.size();
        m_radius = radius;
        QImage alpha(QSize(int(std::ceil(card.width())) + 2 * margin, int(std::ceil(card.height())) + 2 * margin),
                     QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawPath(DSShape::roundedRect(radius).path(QRectF(margin, margin, card.width(), card.height())));
        }
        // A blur radius is about twice the standard deviation; three boxes of
        // radius r make a deviation of about r.
        blurAlpha(alpha, qMax(1, int(m_blur / 2.0)));
        // Fills solid black, then DestinationIn keeps the black only as far as the mask's alpha
        // reaches.
        m_image = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        QPainter p(&m_image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(m_image.rect(), Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, alpha);
    }
    painter.save();
    // Multiplies into the painter's current opacity, so a fading parent fades the shadow too.
    painter.setOpacity(painter.opacity() * m_opacity);
    // Stepping back by the margin puts the mask's outline on the card, then m_offset shifts it.
    painter.drawImage(card.topLeft() + m_offset - QPointF(margin, margin), m_image);
    painter.restore();
}

} // namespace solvane
