/*
 * Draws a tinted template image centred in a round button and tracks hover itself, so the hover
 * look and hoverChanged follow enter and leave; only the inscribed circle counts as a hit.
 */
#include "SidePanel/GlyphButton.h"

#include "SidePanel/SidePanelImages.h"

#include <QPainter>
#include <QPainterPath>

namespace solvane {

GlyphButton::GlyphButton(QString image, QSizeF imageBox, Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_image(std::move(image))
    , m_imageBox(imageBox)
    , m_look(look)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void GlyphButton::setHovered(bool hovered)
{
    // Unchanged state returns early, so hoverChanged is emitted once per change.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
    emit hoverChanged(hovered);
}

QSize GlyphButton::sizeHint() const
{
    return QSize(24, 24);
}

void GlyphButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void GlyphButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

bool GlyphButton::hitButton(const QPoint &pos) const
{
    // The circle is the button; its corners belong to what is behind.
    QPainterPath circle;
    // The ellipse fills the rect, so on a button that is not square it is an oval.
    circle.addEllipse(QRectF(rect()));
    return circle.contains(QPointF(pos));
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button never draws its hover look.
    const bool hoverLook = m_hovered && isEnabled();
    if (hoverLook && m_look.hoverFill) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_look.hoverFill->resolve(this));
        p.drawEllipse(QRectF(rect()));
    }
    const DynamicColor tint = hoverLook && m_look.hoverTint ? *m_look.hoverTint : m_look.tint;
    // The image is rendered at the device pixel ratio; its device-independent size is what centres
    // it in the button.
    const QPixmap pixmap = SidePanelImages::templateImage(m_image, m_imageBox, tint.resolve(this), devicePixelRatioF());
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF at(QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2));
    p.drawPixmap(at, pixmap);
}

} // namespace solvane
