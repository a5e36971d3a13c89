/*
 * Paints a sidebar entry as a checkable button whose active flag picks its colours and decides
 * whether a capsule fill is drawn. The checked state is kept equal to the active flag.
 */
#include "Settings/SidebarItem.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"

#include <QPainter>

namespace solvane {

SidebarItem::SidebarItem(const QString &title, bool isActive, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent)
    , m_active(isActive)
{
    setText(title);
    setFont(DSFont::sf(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setChecked(isActive);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarItem::setActive(bool active)
{
    // Checked is set even when the flag is unchanged. A click toggles a checkable button on its
    // own, and this puts it back in line with m_active.
    setChecked(active);
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QColor SidebarItem::labelColor() const
{
    return m_active ? DSColor::neutral950.resolve(this) : DSColor::neutral600.resolve(this);
}

QColor SidebarItem::fillColor() const
{
    return m_active ? DSColor::neutral200.resolve(this) : QColor(Qt::transparent);
}

QSize SidebarItem::sizeHint() const
{
    // Adds 16 px on each side and 8 px above and below. For example, a title 80 px wide gives a
    // hint 112 px wide.
    return {fontMetrics().horizontalAdvance(text()) + 32, fontMetrics().height() + 16};
}

void SidebarItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_active)
        paintCapsule(p, QRectF(rect()), fillColor());
    p.setFont(font());
    p.setPen(labelColor());
    // The 16 px text inset matches the padding counted in sizeHint.
    p.drawText(QRectF(rect()).adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text());
}

} // namespace solvane
