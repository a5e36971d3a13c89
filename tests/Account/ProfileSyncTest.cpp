/*
 * Tests StyleNormalizer, which maps between the app's optional display values in StylePreferences
 * and the lowercase server vocabulary in WritingPrefsRow::Values, and the stub profile sync
 * service. toServer matches each column ignoring case and falls back to that column's default when
 * a value is absent or unknown; toApp capitalises server values and renames two exact ones. The
 * helpers build both sides from C strings, with a null pointer meaning an absent app value.
 */
#include "Account/StubProfileSyncService.h"
#include "Account/StyleNormalizer.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

std::optional<QString> text(const char *value)
{
    // A null pointer gives an absent value, while "" gives a present empty text.
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

WritingPrefsRow::Values server(const char *tone, const char *length, const char *directness, const char *grammar,
                               const char *emoji)
{
    return {QString::fromUtf8(tone), QString::fromUtf8(length), QString::fromUtf8(directness), QString::fromUtf8(grammar),
            QString::fromUtf8(emoji)};
}

StylePreferences app(const char *tone, const char *length, const char *directness, const char *polish,
                     const char *emoji)
{
    return {text(tone), text(length), text(directness), text(polish), text(emoji)};
}

} // namespace

// Matching ignores case but not spaces, so " casual" falls back to professional; the app's
// premium_polished is not a display name and falls back to polished.
TEST(StyleNormalizerTest, ToServerMatchesIgnoringCaseAndFallsBackPerColumn)
{
    struct Case
    {
        StylePreferences style;
        WritingPrefsRow::Values expected;
    };
    const Case cases[] = {
        {StylePreferences{}, server("professional", "medium", "balanced", "polished", "none")},
        {app("CASUAL", "SHORT", "SOFT", "sUpEr PoLiShEd", "BALANCED"),
         server("casual", "short", "soft", "premium_polished", "normal")},
        {app("Sharp", "Detailed", "Straightforward", "Polished", "Normal"),
         server("sharp", "detailed", "straightforward", "polished", "normal")},
        {app("Witty", "Epic", "Blunt", "Baroque", "Lots"), server("professional", "medium", "balanced", "polished", "none")},
        {app("", "", "", "", ""), server("professional", "medium", "balanced", "polished", "none")},
        {app(" casual", "medium ", "soft", "natural", "light"), server("professional", "medium", "soft", "natural", "light")},
        {app("Executive", "Medium", "Balanced", "Natural", "Heavy"),
         server("executive", "medium", "balanced", "natural", "heavy")},
        {app("Friendly", nullptr, nullptr, "premium_polished", "None"),
         server("friendly", "medium", "balanced", "polished", "none")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StyleNormalizer::toServer(c.style), c.expected) << c.style.tone.value_or("<none>").toStdString();
}

// Every other value only gets its first letter capitalised: premium_polished becomes Super
// Polished and an emoji use of normal becomes Balanced.
TEST(StyleNormalizerTest, ToAppCapitalisesAndTranslatesTheTwoRenamedValues)
{
    struct Case
    {
        WritingPrefsRow::Values values;
        StylePreferences expected;
    };
    const Case cases[] = {
        {server("professional", "medium", "balanced", "polished", "none"),
         app("Professional", "Medium", "Balanced", "Polished", "None")},
        {server("sharp", "detailed", "straightforward", "premium_polished", "normal"),
         app("Sharp", "Detailed", "Straightforward", "Super Polished", "Balanced")},
        // Only the exact server values are renamed; others are just capitalised.
        {server("casual", "short", "soft", "Premium_Polished", "Normal"),
         app("Casual", "Short", "Soft", "Premium_Polished", "Normal")},
        {server("", "", "", "", ""), app("", "", "", "", "")},
        {server("éclair", "x", "ß", "natural", "heavy"), app("Éclair", "X", "SS", "Natural", "Heavy")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StyleNormalizer::toApp(c.values), c.expected) << c.values.tone.toStdString();
    // Empty values are present, not absent.
    EXPECT_TRUE(StyleNormalizer::toApp(server("", "", "", "", "")).tone.has_value());
}

TEST(StyleNormalizerTest, EveryOfferedOptionSurvivesTheRoundTrip)
{
    using Options = StylePreferences::Options;
    // Each offered option survives on its own column, with the other columns left absent and
    // defaulted.
    for (const QString &tone : Options::tone())
        EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer({tone, {}, {}, {}, {}})).tone, tone);
    for (const QString &length : Options::length())
        EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer({{}, length, {}, {}, {}})).length, length);
    for (const QString &directness : Options::directness())
        EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer({{}, {}, directness, {}, {}})).directness, directness);
    for (const QString &polish : Options::polish())
        EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer({{}, {}, {}, polish, {}})).polish, polish);
    for (const QString &emoji : Options::emoji())
        EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer({{}, {}, {}, {}, emoji})).emoji, emoji);
    // An all-absent style comes back as the capitalised defaults.
    EXPECT_EQ(StyleNormalizer::toApp(StyleNormalizer::toServer(StylePreferences{})),
              app("Professional", "Medium", "Balanced", "Polished", "None"));
}

TEST(StubProfileSyncServiceTest, GivesBackItsInitialRecordsThenWhatWasLastSaved)
{
    const UserProfile initial{"Ada", "Engineer", "Analytical", "English (UK)", "French"};
    const StylePreferences style = app("Casual", nullptr, nullptr, nullptr, "Light");
    StubProfileSyncService stub(initial, style);
    EXPECT_EQ(await(stub.fetchProfile()).value(), initial);
    EXPECT_EQ(await(stub.fetchStyle()).value(), style);

    const UserProfile saved{"Grace", "", "", "", "German"};
    ASSERT_TRUE(await(stub.saveProfile(saved)));
    // Only the communication language changes; the rest of the last saved profile is kept.
    ASSERT_TRUE(await(stub.saveCommunicationLanguage(QStringLiteral("Spanish"))));
    UserProfile expected = saved;
    expected.communicationLanguage = QStringLiteral("Spanish");
    EXPECT_EQ(await(stub.fetchProfile()).value(), expected);

    ASSERT_TRUE(await(stub.saveStyle(StylePreferences{})));
    EXPECT_EQ(await(stub.fetchStyle()).value(), StylePreferences{});
}
