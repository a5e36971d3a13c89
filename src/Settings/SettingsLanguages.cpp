/*
 * Returns one function-local list of nine display names, built on the first call and shared by
 * reference after that.
 */
#include "Settings/SettingsLanguages.h"

namespace solvane {

const QStringList &settingsLanguages()
{
    static const QStringList languages{
        QStringLiteral("English (US)"),    QStringLiteral("English (UK)"), QStringLiteral("Spanish"),
        QStringLiteral("French"),          QStringLiteral("German"),       QStringLiteral("Portuguese (BR)"),
        QStringLiteral("Portuguese"),      QStringLiteral("Japanese"),     QStringLiteral("Chinese (Simplified)"),
    };
    return languages;
}

} // namespace solvane
