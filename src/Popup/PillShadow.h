#pragma once

#include "DesignSystem/DSAppearance.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QSize>

namespace solvane {

// The soft shadow under a pill's surfaces, drawn from their outlines only
// (never from the pill's pixels): black, blurred, 6 px below the surfaces,
// stronger in the dark appearance, and cleared inside the surfaces
// themselves so a translucent fill shows no shadow through it.
class PillShadow
{
public:
    // The margin around the pill that the shadow may reach into.
    static constexpr int margin = 28;
    static constexpr qreal offsetY = 6;
    static constexpr qreal blurRadius = 22;

    static qreal alpha(Appearance appearance) { return appearance == Appearance::Dark ? 0.44 : 0.2; }

    // An image of `pillSize` grown by `margin` on every side; the outlines
    // are in pill coordinates (the pill's top-left corner at (margin, margin)).
    static QImage render(const QList<QPainterPath> &outlines, const QSize &pillSize, Appearance appearance,
                         qreal devicePixelRatio = 1.0);
};

} // namespace solvane
