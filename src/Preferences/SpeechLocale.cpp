/*
 * Maps nine language names to speech-recognition locale identifiers through a table built once on
 * first use. `identifier` trims the name and then needs an exact, case-sensitive key match.
 */
#include "Preferences/SpeechLocale.h"

namespace solvane::SpeechLocale {

const std::map<QString, QString> &identifiersByLanguageName()
{
    static const std::map<QString, QString> table{
        {QStringLiteral("English (US)"), QStringLiteral("en-US")},
        {QStringLiteral("English (UK)"), QStringLiteral("en-GB")},
        {QStringLiteral("Spanish"), QStringLiteral("es-ES")},
        {QStringLiteral("French"), QStringLiteral("fr-FR")},
        {QStringLiteral("German"), QStringLiteral("de-DE")},
        {QStringLiteral("Portuguese (BR)"), QStringLiteral("pt-BR")},
        {QStringLiteral("Portuguese"), QStringLiteral("pt-PT")},
        {QStringLiteral("Japanese"), QStringLiteral("ja-JP")},
        {QStringLiteral("Chinese (Simplified)"), QStringLiteral("zh-CN")},
    };
    return table;
}

std::optional<QString> identifier(const QString &languageName)
{
    // Example: "  French " gives "fr-FR", while "french" gives nothing because the map compares
    // strings exactly.
    const QString trimmed = languageName.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto &table = identifiersByLanguageName();
    const auto it = table.find(trimmed);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace solvane::SpeechLocale
