/*
 * Paints the field icon's capsule as a filled rounded rectangle with a one-pixel outline, its
 * radius half its height.
 */
#include "SidePanel/FieldIconPill.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>

namespace solvane {

FieldIconPill::FieldIconPill(QWidget *parent)
    : PillSurface(parent, DSShape::capsule())
{
}

void FieldIconPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px pen lands on whole pixels and is not clipped.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = body.height() / 2;
    p.setPen(QPen(DSColor::neutral300.resolve(this), 1));
    p.setBrush(DSColor::neutral0.resolve(this));
    p.drawRoundedRect(body, radius, radius);
}

} // namespace solvane
