/*
 * Draws a one-pixel edge around menus, and draws their separators as a line, both in the colour
 * edgeColor resolves for the widget, on top of whatever the wrapped style paints.
 */
#include "MenubarUI/MenuEdgeStyle.h"

#include "DesignSystem/DSColor.h"

#include <QPainter>
#include <QStyleOption>

namespace solvane {

MenuEdgeStyle::MenuEdgeStyle() = default;

QColor MenuEdgeStyle::edgeColor(const QWidget *widget)
{
    return DSColor::neutral500.resolve(widget);
}

void MenuEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    // The wrapped style paints first, so the edge lands over its panel or frame.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Styles draw the menu's border with its panel or as a frame of its own.
    if ((element != PE_PanelMenu && element != PE_FrameMenu) || !option || !painter)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(edgeColor(widget), 1));
    painter->setBrush(Qt::NoBrush);
    // With antialiasing off, a one-pixel pen reaches one pixel past a rectangle's right and
    // bottom, so shrinking by one keeps the edge inside the option's rect.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void MenuEdgeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator || !painter) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The menu's panel has filled the item's place already: only the line.
    const QRect place = item->rect;
    // With a margin of 2 the inset is 6, so a 200-pixel item at x 0 gets a line from 6 to 193
    // across its middle.
    const int inset = pixelMetric(PM_MenuHMargin, option, widget) + 4;
    const int y = place.center().y();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(edgeColor(widget), 1));
    painter->drawLine(place.left() + inset, y, place.right() - inset, y);
    painter->restore();
}

} // namespace solvane
