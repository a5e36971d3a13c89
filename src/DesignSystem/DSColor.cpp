/*
 * Turns a 24-bit hex value into an opaque QColor through ColorValue.
 */
#include "DesignSystem/DSColor.h"

namespace solvane {

QColor DSColor::fromHex(quint32 hex)
{
    return ColorValue{hex & 0xFFFFFFu, 1.0}.toColor();
}

} // namespace solvane
