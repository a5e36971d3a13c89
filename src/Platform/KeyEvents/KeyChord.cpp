#include "Platform/KeyEvents/KeyChord.h"

#include <QStringList>

namespace solvane {

QString KeyChord::toString() const
{
    QStringList parts;
    if (modifiers & ModifierFlag::control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & ModifierFlag::shift)
        parts << QStringLiteral("Shift");
    if (modifiers & ModifierFlag::alt)
        parts << QStringLiteral("Alt");
    if (modifiers & ModifierFlag::super)
        parts << QStringLiteral("Super");
    if (keysym >= 0x20 && keysym < 0x7f)
        parts << QString(QChar(char16_t(keysym))).toUpper();
    else if (keysym == 0xff63)
        parts << QStringLiteral("Insert");
    else
        parts << QStringLiteral("0x%1").arg(keysym, 0, 16);
    return parts.join(QLatin1Char('+'));
}

} // namespace solvane
