#include "DesignSystem/WindowButton.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>
#include <QPainterPath>

namespace solvane {

WindowButton::WindowButton(Kind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    switch (kind) {
    case Kind::Close:
        setAccessibleName(tr("Close"));
        break;
    case Kind::Minimize:
        setAccessibleName(tr("Minimize"));
        break;
    case Kind::Expand:
        setAccessibleName(tr("Zoom"));
        break;
    }
}

QSize WindowButton::sizeHint() const
{
    return QSize(diameter, diameter);
}

void WindowButton::setGlyphVisible(bool visible)
{
    if (visible == m_glyph)
        return;
    m_glyph = visible;
    update();
}

QColor WindowButton::fillColor() const
{
    const QWidget *top = window();
    if (!isEnabled() || (top && top->isVisible() && !top->isActiveWindow() && !m_glyph))
        return DSColor::neutral300.resolve(this);
    switch (m_kind) {
    case Kind::Close:
        return DSColor::trafficClose.resolve(this);
    case Kind::Minimize:
        return DSColor::trafficMinimize.resolve(this);
    case Kind::Expand:
        return DSColor::trafficExpand.resolve(this);
    }
    return {};
}

bool WindowButton::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (diameter / 2.0) * (diameter / 2.0);
}

void WindowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = fillColor();
    p.setBrush(fill);
    p.setPen(QPen(fill.darker(112), 0.5));
    p.drawEllipse(circle);
    if (!m_glyph || !isEnabled())
        return;

    const QPointF c = circle.center();
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(0, 0, 0, 140));
    switch (m_kind) {
    case Kind::Close:
        p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
        p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
        break;
    case Kind::Minimize:
        p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
        break;
    case Kind::Expand: {
        // Two small corner triangles pointing apart.
        p.setPen(Qt::NoPen);
        QPainterPath arrows;
        arrows.moveTo(c + QPointF(-3, -3));
        arrows.lineTo(c + QPointF(1, -3));
        arrows.lineTo(c + QPointF(-3, 1));
        arrows.closeSubpath();
        arrows.moveTo(c + QPointF(3, 3));
        arrows.lineTo(c + QPointF(-1, 3));
        arrows.lineTo(c + QPointF(3, -1));
        arrows.closeSubpath();
        p.drawPath(arrows);
        break;
    }
    }
}

} // namespace solvane
