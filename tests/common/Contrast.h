#pragma once

// Measures how readable drawn text is: the contrast ratio between the ink
// and the background of an area of a rendered image, as the web content
// accessibility guidelines define it (1 : 1 up to 21 : 1).

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cmath>

namespace solvane::test {

inline double relativeLuminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct MeasuredContrast
{
    QColor background;
    QColor ink;
    double ratio = 1.0;
};

// In `area` of `image`: the most common colour is the background, the pixel
// that differs most from it is the ink. Pixels that are not opaque are
// taken as shown over black, which is what a window without a compositing
// manager shows.
inline MeasuredContrast measureContrast(const QImage &image, const QRect &area)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRect inside = area.intersected(pixels.rect());
    QHash<QRgb, int> counts;
    const auto shown = [](QRgb argb) {
        const int a = qAlpha(argb);
        return qRgb(qRed(argb) * a / 255, qGreen(argb) * a / 255, qBlue(argb) * a / 255);
    };
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shown(pixels.pixel(x, y))];
    MeasuredContrast result;
    if (counts.isEmpty())
        return result;
    QRgb background = counts.begin().key();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    result.background = QColor(background);
    result.ink = result.background;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const double ratio = contrastRatio(QColor(it.key()), result.background);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.ink = QColor(it.key());
        }
    }
    return result;
}

} // namespace solvane::test
