#pragma once

#include <QProxyStyle>

namespace solvane {

// The application's style for the tray menu and its submenus, with an edge
// the menu draws itself: a pixel wide, in a grey that stands out 3 : 1 or
// more from the menu's own fill and from a desktop of the menu's lightness
// behind it (a dark menu on a dark wallpaper, a light one on a light one).
// The desktop's style would draw it in a shade of the menu's fill, which
// is lost against such a desktop. The separators between groups of items
// are drawn in the same grey, so they show against the fill too.
class MenuEdgeStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    MenuEdgeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    // The edge's colour for a menu of `widget`'s appearance.
    static QColor edgeColor(const QWidget *widget);
};

} // namespace solvane
