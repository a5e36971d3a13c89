/*
 * Draws the tinted mark image centred in a box. It works either through another widget's painter
 * or as its own fixed 13 by 13 widget.
 */
#include "DesignSystem/GoogleGlyph.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSImage.h"

#include <QPainter>

namespace solvane {

GoogleGlyph::GoogleGlyph(QWidget *parent) : QWidget(parent)
{
    setFixedSize(int(side), int(side));
}

void GoogleGlyph::paint(QPainter &painter, const QRectF &box, const QColor &tint)
{
    // The device's pixel ratio makes the pixmap rasterised at full resolution; with no device the
    // ratio falls back to 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = DSImage::templateImage(QStringLiteral("GoogleIcon"), box.size(), tint, dpr);
    if (pixmap.isNull())
        return;
    // Uses the device-independent size, since the fitted pixmap may be narrower or shorter than
    // the box.
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF topLeft(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2);
    painter.drawPixmap(topLeft, pixmap);
}

void GoogleGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), DSColor::neutral950.resolve(this));
}

} // namespace solvane
