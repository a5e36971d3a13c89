/*
 * Paints the back button. The capsule's fill and hairline come from ShapeButton's paintCapsule, in
 * neutral100 and neutral200 for this widget's appearance. A left arrow in neutral950 is then
 * stroked over the centre.
 */
#include "DesignSystem/BackButton.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"

#include <QPainter>
#include <QPainterPath>

namespace solvane {

BackButton::BackButton(std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
{
    // The button is fixed to the square from sizeHint, so layouts never stretch it.
    setFixedSize(sizeHint());
    setAccessibleName(tr("Back"));
}

QSize BackButton::sizeHint() const
{
    return QSize(int(DSMetric::buttonHeight), int(DSMetric::buttonHeight));
}

void BackButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paintCapsule(p, r, DSColor::neutral100.resolve(this), DSColor::neutral200.resolve(this));

    // The arrow, sized like a 16-pixel medium-weight symbol.
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(DSColor::neutral950.resolve(this), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = r.center();
    // The shaft spans 13 pixels, centre ± 6.5. Both head strokes meet at its left end, each
    // reaching 5.5 right and 5.5 up or down.
    const qreal half = 6.5;
    QPainterPath arrow;
    arrow.moveTo(c.x() + half, c.y());
    arrow.lineTo(c.x() - half, c.y());
    arrow.moveTo(c.x() - half + 5.5, c.y() - 5.5);
    arrow.lineTo(c.x() - half, c.y());
    arrow.lineTo(c.x() - half + 5.5, c.y() + 5.5);
    p.drawPath(arrow);
}

} // namespace solvane
