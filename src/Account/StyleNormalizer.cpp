/*
 * Translates writing-style fields between the application's display words and the backend's column
 * values. toServer lower-cases each optional field, keeps it only if the column accepts it, and
 * otherwise uses that column's default. toApp capitalises the stored values and renames the two
 * that differ on each side ("premium_polished" and emoji "normal").
 */
#include "Account/StyleNormalizer.h"

#include <initializer_list>

namespace solvane::StyleNormalizer {

namespace {

// Compares the lower-cased text, so "Casual" and "CASUAL" both return "casual". An unset value
// becomes an empty string and gets the fallback.
QString oneOf(const std::optional<QString> &value, std::initializer_list<const char *> accepted, const char *fallback)
{
    const QString lowered = value.value_or(QString()).toLower();
    for (const char *option : accepted) {
        if (lowered == QLatin1String(option))
            return lowered;
    }
    return QString::fromLatin1(fallback);
}

// "Super Polished" lower-cases to "super polished" and becomes "premium_polished". Any other
// unknown or unset value becomes "polished".
QString mapPolish(const std::optional<QString> &value)
{
    const QString lowered = value.value_or(QString()).toLower();
    if (lowered == QLatin1String("natural"))
        return QStringLiteral("natural");
    if (lowered == QLatin1String("super polished"))
        return QStringLiteral("premium_polished");
    return QStringLiteral("polished");
}

// Both "balanced" and "normal" map to the column's "normal", so the "Balanced" that toApp produces
// round-trips.
QString mapEmoji(const std::optional<QString> &value)
{
    const QString lowered = value.value_or(QString()).toLower();
    if (lowered == QLatin1String("light") || lowered == QLatin1String("heavy"))
        return lowered;
    if (lowered == QLatin1String("balanced") || lowered == QLatin1String("normal"))
        return QStringLiteral("normal");
    return QStringLiteral("none");
}

QString capitalised(const QString &value)
{
    if (value.isEmpty())
        return value;
    // Upper-casing can lengthen a character ("ß" → "SS"), so it works on
    // the first character as text.
    const qsizetype first = value.at(0).isHighSurrogate() && value.size() > 1 ? 2 : 1;
    // A leading surrogate pair is upper-cased as one unit instead of being split; for example,
    // "casual" becomes "Casual".
    return value.left(first).toUpper() + value.mid(first);
}

} // namespace

WritingPrefsRow::Values toServer(const StylePreferences &style)
{
    // The initializer follows the member order of WritingPrefsRow::Values: tone, length,
    // directness, grammar level, emoji use.
    return WritingPrefsRow::Values{
        oneOf(style.tone, {"casual", "professional", "friendly", "executive", "sharp"}, "professional"),
        oneOf(style.length, {"short", "medium", "detailed"}, "medium"),
        oneOf(style.directness, {"soft", "balanced", "straightforward"}, "balanced"),
        mapPolish(style.polish),
        mapEmoji(style.emoji),
    };
}

StylePreferences toApp(const WritingPrefsRow::Values &values)
{
    StylePreferences style;
    style.tone = capitalised(values.tone);
    style.length = capitalised(values.length);
    style.directness = capitalised(values.directness);
    // Checked before capitalising. capitalised("premium_polished") would give "Premium_polished",
    // which mapPolish turns into "polished" on the way back.
    style.polish = values.grammarLevel == QLatin1String("premium_polished") ? QStringLiteral("Super Polished")
                                                                             : capitalised(values.grammarLevel);
    style.emoji = values.emojiUse == QLatin1String("normal") ? QStringLiteral("Balanced") : capitalised(values.emojiUse);
    return style;
}

} // namespace solvane::StyleNormalizer
