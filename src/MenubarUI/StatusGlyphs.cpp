/*
 * Paints the tray's idle and error icons and the toast's severity symbols with QPainter. The idle
 * icon recolours packaged SVG artwork, and the error icon and warning symbol share one
 * rounded-triangle routine. Tray icons hold one pixmap per size in traySizes, so QIcon can pick
 * the one closest to the panel's size. Toast symbols are drawn at a requested device pixel ratio
 * on a transparent canvas.
 */
#include "MenubarUI/StatusGlyphs.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace solvane::MenubarUI::StatusGlyphs {

namespace {

constexpr int traySizes[] = {16, 22, 24, 32, 48};

QPixmap canvas(int size, qreal dpr)
{
    // Physical pixels are size × dpr, so 24 at ratio 2 allocates 48 × 48, which still paints as 24
    // logical pixels.
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPainterPath triangle(const QRectF &box)
{
    QPainterPath path;
    path.moveTo(box.center().x(), box.top());
    path.lineTo(box.right(), box.bottom());
    path.lineTo(box.left(), box.bottom());
    path.closeSubpath();
    return path;
}

void drawTriangleWarning(QPainter &p, const QRectF &box, const QColor &fill, const QColor &mark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    QPainterPathStroker rounder;
    // The 12% stroke is half outside the 6%-inset triangle, so its round joins bring the rounded
    // corners back to about the box's edge: 1.32 pixels inset and 1.32 pixels of stroke on a
    // 22-pixel box.
    rounder.setWidth(box.width() * 0.12);
    rounder.setJoinStyle(Qt::RoundJoin);
    const QPainterPath shape = triangle(box.adjusted(box.width() * 0.06, box.height() * 0.06, -box.width() * 0.06,
                                                     -box.height() * 0.06));
    p.drawPath(shape.united(rounder.createStroke(shape)));
    p.setBrush(mark);
    const qreal w = box.width() * 0.11;
    const qreal cx = box.center().x();
    // The exclamation bar is 11% of the width, running from 34% to 66% of the height, with its dot
    // centred at 78%.
    p.drawRoundedRect(QRectF(cx - w / 2, box.top() + box.height() * 0.34, w, box.height() * 0.32), w / 2, w / 2);
    p.drawEllipse(QPointF(cx, box.top() + box.height() * 0.78), w * 0.6, w * 0.6);
}

} // namespace

QIcon idleIcon(const QColor &ink)
{
    QFile file(QStringLiteral(":/DesignSystem/SolvaneMark.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // Each occurrence of the text #000 in the artwork becomes the ink's #rrggbb name before it is
    // parsed.
    svg.replace("#000", ink.name().toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (int size : traySizes) {
        QPixmap pixmap = canvas(size, 1.0);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF natural = renderer.defaultSize();
        // The artwork is scaled to 90% of the square and centred: a 100 × 80 drawing at size 22
        // becomes 19.8 × 15.84, offset by 1.1 and 3.08.
        const qreal scale = std::min(size / natural.width(), size / natural.height()) * 0.9;
        const QSizeF drawn = natural * scale;
        renderer.render(&p, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon errorIcon(const QColor &ink)
{
    QIcon icon;
    for (int size : traySizes) {
        QPixmap pixmap = canvas(size, 1.0);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Source mode makes the transparent mark replace the triangle's pixels, cutting the
        // exclamation out, where normal blending of transparent paint would leave nothing visible.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        drawTriangleWarning(p, QRectF(0, 0, size, size).adjusted(1, 1, -1, -1), ink, Qt::transparent);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor severityColor(ToastSeverity severity)
{
    switch (severity) {
    case ToastSeverity::info:
        return QColor(0x0A, 0x84, 0xFF);
    case ToastSeverity::warning:
        return QColor(0xFF, 0xCC, 0x00);
    case ToastSeverity::error:
        return QColor(0xFF, 0x3B, 0x30);
    case ToastSeverity::success:
        return QColor(0x34, 0xC7, 0x59);
    }
    // A value outside the four cases gets grey.
    return Qt::gray;
}

QPixmap severitySymbol(ToastSeverity severity, int size, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset half a pixel so antialiased edges stay inside the canvas.
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    const QColor color = severityColor(severity);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPen mark(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF c = box.center();
    const qreal r = box.width() / 2;
    switch (severity) {
    case ToastSeverity::info:
        p.drawEllipse(box);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(c.x(), c.y() - r * 0.45), r * 0.12, r * 0.12);
        p.drawRoundedRect(QRectF(c.x() - r * 0.1, c.y() - r * 0.18, r * 0.2, r * 0.72), r * 0.1, r * 0.1);
        break;
    case ToastSeverity::warning:
        drawTriangleWarning(p, box, color, QColor(0x26, 0x26, 0x26));
        break;
    case ToastSeverity::error: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5° and stepping 45° puts a flat edge at the top and bottom rather
            // than a point.
            const qreal angle = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        }
        p.drawPolygon(octagon);
        p.setPen(mark);
        const qreal d = r * 0.32;
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
        break;
    }
    case ToastSeverity::success:
        p.drawEllipse(box);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(c.x() - r * 0.4, c.y() + r * 0.02), QPointF(c.x() - r * 0.1, c.y() + r * 0.32),
                                 QPointF(c.x() + r * 0.42, c.y() - r * 0.3)});
        break;
    }
    p.end();
    return pixmap;
}

} // namespace solvane::MenubarUI::StatusGlyphs
