#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace solvane {

// Where the side panel and its tooltip go, in bottom-left screen
// coordinates (see ScreenSpace).
class SidePanelGeometry
{
public:
    static constexpr QSizeF panelSize{28, 80};
    static constexpr qreal edgeInset = 12;
    static constexpr qreal screenMargin = 8;
    static constexpr qreal buttonSide = 24;
    static constexpr qreal buttonStep = 26;
    static constexpr qreal padding = 2;
    // How far right of the panel the pointer may stray and keep it.
    static constexpr qreal keepDistance = 48;
    static constexpr qreal tooltipHeight = 24;
    static constexpr qreal tooltipGap = 8;

    // The index of the screen with the smallest left edge; the earlier one
    // on a tie; none without screens.
    static std::optional<qsizetype> leftmost(const QList<QRectF> &screens);
    // The panel's frame on `screen`, level with the pointer's y.
    static QRectF panelFrame(const QRectF &screen, qreal pointerY);
    // The vertical centre of button `index` of a panel at `panel`.
    static qreal buttonCentreY(const QRectF &panel, int index);
    // Whether a pointer at x keeps the panel up.
    static bool keepsPanel(const QRectF &panel, qreal pointerX);
    // A tooltip's size for a label `textWidth` wide.
    static QSizeF tooltipSize(qreal textWidth, qreal slack);
    // A tooltip of `size` centred on `centreY`, 8 right of `rightOf`, kept
    // inside `screen` vertically when there is one.
    static QRectF tooltipFrame(const QSizeF &size, qreal centreY, const QRectF &rightOf,
                               const std::optional<QRectF> &screen);
};

} // namespace solvane
