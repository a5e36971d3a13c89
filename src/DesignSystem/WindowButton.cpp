/*
 * Draws and hit-tests a round title-bar button: a hover or pressed disc plus a stroked glyph
 * chosen by kind, all scaled by an opacity the owner sets. The glyph's ink comes from
 * glyphColor(), and the activation, palette, enabled and hover changes that alter it trigger
 * repaints.
 */
#include "DesignSystem/WindowButton.h"

#include "DesignSystem/DSColor.h"

#include <QEvent>
#include <QPainter>

namespace solvane {

WindowButton::WindowButton(Kind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    // With no focus, a click leaves keyboard focus where it was in the window. WA_Hover makes
    // entering and leaving the button repaint the hover disc.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    switch (kind) {
    case Kind::Close:
        setAccessibleName(tr("Close"));
        break;
    case Kind::Minimize:
        setAccessibleName(tr("Minimize"));
        break;
    case Kind::Maximize:
        setAccessibleName(tr("Maximize"));
        break;
    }
}

QSize WindowButton::sizeHint() const
{
    return QSize(diameter, diameter);
}

void WindowButton::setOpacity(qreal opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    // The value is clamped first, so 1.3 and 1.0 count as the same and cause no repaint.
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

QColor WindowButton::glyphColor() const
{
    const QWidget *top = window();
    // Hovering a button of an inactive window restores full ink. A hidden window counts as active.
    const bool inactive = top && top->isVisible() && !top->isActiveWindow() && !underMouse();
    if (!isEnabled() || inactive)
        return DSColor::neutral500.resolve(this);
    return DSColor::neutral800.resolve(this);
}

bool WindowButton::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    // Tests the pixel centre against the circle. With diameter 24, pos (0, 0) gives d = (-11.5,
    // -11.5) and 264.5 > 144, a miss; (12, 0) gives 132.5, a hit.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (diameter / 2.0) * (diameter / 2.0);
}

void WindowButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void WindowButton::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge of the disc inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush((isDown() ? DSColor::neutral300 : DSColor::neutral200).resolve(this));
        p.drawEllipse(circle);
    }

    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(glyphColor(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (m_kind) {
    case Kind::Close:
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
        break;
    case Kind::Minimize:
        p.drawLine(c + QPointF(-4.5, 4), c + QPointF(4.5, 4));
        break;
    case Kind::Maximize:
        p.drawRoundedRect(QRectF(c + QPointF(-4.5, -4.5), QSizeF(9, 9)), 1.5, 1.5);
        break;
    }
}

} // namespace solvane
