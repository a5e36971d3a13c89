/*
 * Rewrites another desktop's wording for Linux: plain substring replacement for phrases, and a
 * character scan that turns modifier symbols into key names.
 */
#include "Foundation/PlatformText.h"

#include <QStringList>

namespace solvane {

QString platformText(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("⌘V"), QStringLiteral("Ctrl+V"));
    result.replace(QStringLiteral("⌘Z"), QStringLiteral("Ctrl+Z"));
    result.replace(QStringLiteral("⌘C"), QStringLiteral("Ctrl+C"));
    result.replace(QStringLiteral("your Mac"), QStringLiteral("your computer"));
    result.replace(QStringLiteral("System Settings"), QStringLiteral("Settings"));
    return result;
}

QString platformShortcutLabel(const QString &symbols)
{
    QStringList parts;
    QString key;
    // Modifiers keep the order they appear in; every other character joins the key, so "⌃⌥R" gives
    // "Ctrl+Alt+R".
    for (const QChar c : symbols) {
        switch (c.unicode()) {
        case 0x2303: // ⌃
            parts << QStringLiteral("Ctrl");
            break;
        case 0x2325: // ⌥
            parts << QStringLiteral("Alt");
            break;
        case 0x21E7: // ⇧
            parts << QStringLiteral("Shift");
            break;
        case 0x2318: // ⌘
            parts << QStringLiteral("Super");
            break;
        default:
            key += c;
        }
    }
    // Without a key the label holds only modifiers, so "⌘" gives "Super" and an empty string an
    // empty label.
    if (!key.isEmpty())
        parts << key;
    return parts.join(QLatin1Char('+'));
}

} // namespace solvane
