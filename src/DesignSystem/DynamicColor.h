#pragma once

#include "DesignSystem/DSAppearance.h"

#include <QColor>
#include <QtGlobal>

class QWidget;

namespace solvane {

// One sRGB value with its opacity; rgb holds 0xRRGGBB.
struct ColorValue
{
    quint32 rgb;
    double alpha;

    QColor toColor() const;
    friend constexpr bool operator==(const ColorValue &, const ColorValue &) = default;
};

// A colour token with one value per appearance, resolved when it is drawn,
// so a change of palette recolours everything on the next paint.
class DynamicColor
{
public:
    constexpr DynamicColor(ColorValue light, ColorValue dark) : m_light(light), m_dark(dark) {}

    QColor resolve(Appearance appearance) const;
    QColor resolve(const QWidget *widget) const;
    QColor resolve(const QPalette &palette) const;
    QColor light() const { return m_light.toColor(); }
    QColor dark() const { return m_dark.toColor(); }
    constexpr bool isFixed() const { return m_light == m_dark; }

private:
    ColorValue m_light;
    ColorValue m_dark;
};

} // namespace solvane
