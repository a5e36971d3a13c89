#pragma once

#include <QtGlobal>

namespace solvane {

// Size tokens in logical pixels (one pixel per point of the design).
class DSMetric
{
public:
    static constexpr qreal windowRadius = 15;
    static constexpr qreal windowPadding = 24;
    static constexpr qreal contentGap = 32;
    static constexpr qreal toggleHeight = 32;
    static constexpr qreal pillRadius = 999;
    static constexpr qreal logoSize = 54;
    static constexpr qreal logoRadius = 16;
    static constexpr qreal buttonHeight = 38;
    static constexpr qreal googleButtonHeight = 36;
    static constexpr qreal inputHeight = 36;
    static constexpr qreal formWidth = 350;
    static constexpr qreal border = 1;
    static constexpr qreal titlebarHeight = 52;
};

} // namespace solvane
