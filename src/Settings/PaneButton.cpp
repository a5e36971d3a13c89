/*
 * Draws one of three button looks fixed at construction. The style picks the font and text, the
 * fixed size from `sizeHint`, the clickable shape from `hitShape` and the painting. The title is
 * kept apart and painted by hand rather than by the base button.
 */
#include "Settings/PaneButton.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Settings/SettingsSymbols.h"

#include <QPainter>

namespace solvane {

PaneButton::PaneButton(Style style, const QString &title, std::function<void()> action, QWidget *parent)
    : ShapeButton(std::move(action), parent), m_style(style), m_title(title)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    switch (m_style) {
    case Style::link:
        setFont(DSFont::sf(12, QFont::DemiBold));
        setText(title);
        break;
    case Style::capsule:
        setFont(DSFont::sf(13));
        setText(title);
        break;
    case Style::remove:
        // The cross speaks for itself; the title is the tooltip and what
        // screen readers say.
        setToolTip(title);
        setAccessibleName(title);
        break;
    }
    // Runs after the font is set, so the size is measured with the style's own font.
    setFixedSize(sizeHint());
}

QSize PaneButton::sizeHint() const
{
    switch (m_style) {
    case Style::link:
        // A link is the text width plus 2 by the line height plus 4. A capsule has 12 on each side
        // of the text and is 32 tall. The cross is a 20 square.
        return {fontMetrics().horizontalAdvance(m_title) + 2, fontMetrics().height() + 4};
    case Style::capsule:
        return {fontMetrics().horizontalAdvance(m_title) + 24, 32};
    case Style::remove:
        return {20, 20};
    }
    return {};
}

DSShape PaneButton::hitShape() const
{
    // Only the capsule limits clicks to its rounded outline; the others take the whole rectangle.
    return m_style == Style::capsule ? DSShape::capsule() : DSShape::roundedRect(0);
}

void PaneButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF area(rect());
    switch (m_style) {
    case Style::link:
        p.setFont(font());
        p.setPen(DSColor::neutral950.resolve(this));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
        break;
    case Style::capsule:
        paintCapsule(p, area, DSColor::neutral950.resolve(this));
        p.setFont(font());
        p.setPen(DSColor::neutral0.resolve(this));
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, m_title);
        break;
    case Style::remove: {
        // A 9 by 9 cross centred in the button; in a 20 square it spans 5.5 to 14.5 on each axis.
        const QRectF glyph(area.center().x() - 4.5, area.center().y() - 4.5, 9, 9);
        SettingsSymbols::stroke(p, SettingsSymbols::xmark(glyph), DSColor::neutral500.resolve(this), 1.6);
        break;
    }
    }
}

} // namespace solvane
