/*
 * Layout arithmetic in bottom-left coordinates: the panel centred on the pointer and clamped
 * inside the screen, button centres counted down from the panel's upper edge, the keep-alive test,
 * and tooltip size and placement.
 */
#include "SidePanel/SidePanelGeometry.h"

#include <cmath>

namespace solvane {

std::optional<qsizetype> SidePanelGeometry::leftmost(const QList<QRectF> &screens)
{
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (!best || screens[i].left() < screens[*best].left())
            best = i;
    }
    return best;
}

QRectF SidePanelGeometry::panelFrame(const QRectF &screen, qreal pointerY)
{
    const qreal low = screen.top() + screenMargin;
    const qreal high = screen.top() + screen.height() - panelSize.height() - screenMargin;
    qreal y = pointerY - panelSize.height() / 2;
    // A screen too short for the panel plus both margins pins it at the low margin instead of
    // clamping with inverted bounds.
    if (high < low)
        y = low;
    else
        y = std::clamp(y, low, high);
    return QRectF(QPointF(screen.left() + edgeInset, y), panelSize);
}

qreal SidePanelGeometry::buttonCentreY(const QRectF &panel, int index)
{
    const qreal maxY = panel.top() + panel.height();
    // Button 0 is the top one: for a panel at y 100, height 80, its centre is 180 - 2 - 12 = 166,
    // and button 1's is 140.
    return maxY - padding - index * buttonStep - buttonSide / 2;
}

bool SidePanelGeometry::keepsPanel(const QRectF &panel, qreal pointerX)
{
    return pointerX <= panel.left() + panel.width() + keepDistance;
}

QSizeF SidePanelGeometry::tooltipSize(qreal textWidth, qreal slack)
{
    return QSizeF(std::ceil(textWidth) + 20 + slack, tooltipHeight);
}

QRectF SidePanelGeometry::tooltipFrame(const QSizeF &size, qreal centreY, const QRectF &rightOf,
                                       const std::optional<QRectF> &screen)
{
    qreal y = centreY - size.height() / 2;
    if (screen) {
        const qreal low = screen->top();
        const qreal high = screen->top() + screen->height() - size.height();
        y = high < low ? low : std::clamp(y, low, high);
    }
    return QRectF(QPointF(rightOf.left() + rightOf.width() + tooltipGap, y), size);
}

} // namespace solvane
