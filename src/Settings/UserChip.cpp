/*
 * Paints the sidebar's user chip: a rounded fill while hovered or open, the name elided on one
 * line, and a vertical ellipsis at the right. Hover and open state only trigger a repaint;
 * isFilled joins them for paintEvent.
 */
#include "Settings/UserChip.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Settings/SettingsSymbols.h"

#include <QPainter>

namespace solvane {

UserChip::UserChip(const QString &name, bool isOpen, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
    , m_open(isOpen)
{
    setText(name);
    setFont(DSFont::sf(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UserChip::setName(const QString &name)
{
    // An unchanged name skips the repaint.
    if (name == text())
        return;
    setText(name);
    update();
}

void UserChip::setOpen(bool open)
{
    // An unchanged state skips the repaint.
    if (m_open == open)
        return;
    m_open = open;
    update();
}

QSize UserChip::sizeHint() const
{
    // The font's height (at least 12) plus 8 above and 8 below, matching the insets in paintEvent:
    // a 17 px font gives 33. The width of 200 is only preferred, since the policy expands.
    return {200, qMax(fontMetrics().height(), 12) + 16};
}

void UserChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    // The state is updated before the base handler runs, so the repaint sees it.
    ShapeButton::enterEvent(event);
}

void UserChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    ShapeButton::leaveEvent(event);
}

void UserChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isFilled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::neutral200.resolve(this));
        p.drawPath(hitShape().path(QRectF(rect())));
    }
    const QColor ink = DSColor::neutral600.resolve(this);
    const QRectF inner = QRectF(rect()).adjusted(16, 8, -16, -8);
    const QRectF symbol(inner.right() - 12, inner.center().y() - 6, 12, 12);
    // Room is left for the 12 px symbol and an 8 px gap: a chip 232 wide has a 200 px inner area
    // and 180 px for text.
    const qreal textWidth = inner.width() - 12 - 8;
    p.setFont(font());
    p.setPen(ink);
    // One line, whatever the length.
    p.drawText(QRectF(inner.left(), inner.top(), textWidth, inner.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, int(textWidth)));
    SettingsSymbols::paintVerticalEllipsis(p, symbol, ink);
}

} // namespace solvane
