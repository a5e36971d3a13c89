/*
 * Paints a disc with a check mark removed from it, so whatever lies behind the widget shows
 * through the check. The check is stroked into an outline path and subtracted from the disc before
 * a single fill.
 */
#include "Settings/CheckCircle.h"

#include "Settings/SettingsSymbols.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace solvane {

CheckCircle::CheckCircle(int diameter, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
}

void CheckCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath disc;
    disc.addEllipse(area);
    // Example for 20 px: the area is 19 wide, the inset is 5.32, and the stroke is max(1.5, 1.71)
    // = 1.71.
    const qreal inset = area.width() * 0.28;
    QPainterPathStroker stroker;
    stroker.setWidth(qMax(1.5, area.width() * 0.09));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath check = stroker.createStroke(
        SettingsSymbols::checkmark(area.adjusted(inset, inset * 1.1, -inset, -inset * 1.1)));
    p.fillPath(disc.subtracted(check), m_color.resolve(this));
}

} // namespace solvane
