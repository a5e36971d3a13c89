// Draws the brand artwork: a deep ink backdrop with soft light and flowing
// ribbons, dark enough for white text on top; written as a JPEG by
// scripts/make-design-assets.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Takes exactly one argument, the output path. Any other count prints usage and exits with 2,
    // while a failed write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
        return 2;
    }
    const int w = 1600;
    const int h = 600;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0.0, QColor(0x11, 0x12, 0x1A));
    base.setColorAt(0.55, QColor(0x1C, 0x1B, 0x2E));
    base.setColorAt(1.0, QColor(0x0B, 0x0C, 0x12));
    p.fillRect(image.rect(), base);

    // Two soft glows.
    const auto glow = [&](QPointF centre, qreal radius, QColor colour) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, colour);
        // The same colour at alpha 0 at the rim makes each glow fade to nothing, so filling the
        // whole image only tints the area around its centre.
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.fillRect(image.rect(), g);
    };
    glow(QPointF(w * 0.78, h * 0.15), h * 1.1, QColor(0x6D, 0x5B, 0xD0, 110));
    glow(QPointF(w * 0.15, h * 1.05), h * 0.9, QColor(0xE0, 0x8A, 0x5A, 70));

    // Flowing ribbons, like strokes of a pen.
    for (int i = 0; i < 14; ++i) {
        // t runs from 0 to 1 across the 14 ribbons (i / 13). For example, the first ribbon starts
        // at y = 0.95 × 600 = 570 and the last at 0.40 × 600 = 240.
        const qreal t = i / 13.0;
        QPainterPath ribbon;
        const qreal y0 = h * (0.95 - 0.55 * t);
        // Starting at x = −40 and ending at w + 40 keeps both stroke ends outside the image.
        ribbon.moveTo(-40, y0);
        ribbon.cubicTo(w * 0.3, y0 - h * (0.5 + 0.2 * t), w * 0.55, y0 + h * 0.35, w + 40,
                       h * (0.2 + 0.3 * qSin(t * 3.1)));
        QColor ink = QColor::fromHslF(0.70 - 0.12 * t, 0.55, 0.72);
        // Alpha peaks at 0.10 for a ribbon at t = 0.5 and falls to 0.05 at both ends, while the
        // pen narrows from 12 to 2 pixels as t rises.
        ink.setAlphaF(0.05 + 0.05 * (1 - qAbs(t - 0.5) * 2));
        p.setPen(QPen(ink, 2 + 10 * (1 - t)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ribbon);
    }
    p.end();

    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpg");
    writer.setQuality(82);
    writer.setOptimizedWrite(true);
    writer.setProgressiveScanWrite(true);
    return writer.write(image) ? 0 : 1;
}
