/*
 * Turns packed colour values into QColor and picks the light or dark value from an appearance, a
 * widget or a palette.
 */
#include "DesignSystem/DynamicColor.h"

namespace solvane {

QColor ColorValue::toColor() const
{
    // For example, 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    QColor c = QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}

QColor DynamicColor::resolve(Appearance appearance) const
{
    return appearance == Appearance::Dark ? dark() : light();
}

QColor DynamicColor::resolve(const QWidget *widget) const
{
    return resolve(DSAppearance::of(widget));
}

QColor DynamicColor::resolve(const QPalette &palette) const
{
    return resolve(DSAppearance::of(palette));
}

} // namespace solvane
