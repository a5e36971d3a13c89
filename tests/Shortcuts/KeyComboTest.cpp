/*
 * Checks how a stored key combination is decoded from JSON, shown as text and encoded back, and
 * checks the fixed table of shortcut actions with their names and default combinations. Each test
 * builds combos directly or from JSON text through the local parse helper, then compares them with
 * literal expectations.
 */
#include "Shortcuts/KeyCombo.h"
#include "Shortcuts/ShortcutAction.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

using namespace solvane;

namespace {
// Returns the top-level object of the JSON text. Text that does not parse, or is not an object,
// gives an empty object. Callers that need an object for comparison call toObject on the result.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

TEST(KeyComboTest, DefaultQuickRewriteRoundTripsThroughItsStoredForm)
{
    // Key code 15 with modifiers 7 is the instantRewrite default, so decoding, display and
    // re-encoding must all agree with that one value.
    const auto decoded = KeyCombo::fromJson(parse(R"({"keyCode": 15, "modifiers": 7})"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, ShortcutActions::defaultCombo(ShortcutAction::instantRewrite));
    EXPECT_EQ(decoded->displayString(), QStringLiteral("Ctrl+Alt+Super+R"));
    EXPECT_EQ(decoded->toJson(), parse(R"({"keyCode": 15, "modifiers": 7})").toObject());
}

TEST(KeyComboTest, DisplayStrings)
{
    // Each row pairs a raw key code and modifier bits with the expected text. From the rows, 15
    // prints all four names, 8|16 prints only Shift and 4|16 only Ctrl, so bit 16 shows no name.
    // Codes with no letter print as # followed by the number, negatives included.
    const struct
    {
        int64_t code;
        uint32_t modifiers;
        QString expected;
    } cases[] = {
        {0, 15, QStringLiteral("Ctrl+Alt+Shift+Super+A")},
        {0, 0, QStringLiteral("A")},
        {18, 0, QStringLiteral("#18")},
        {10, 0, QStringLiteral("#10")},
        {47, 0, QStringLiteral("#47")},
        {-1, 0, QStringLiteral("#-1")},
        {40, 7, QStringLiteral("Ctrl+Alt+Super+K")},
        {1, 7, QStringLiteral("Ctrl+Alt+Super+S")},
        {46, 8 | 16, QStringLiteral("Shift+M")},
        {15, 4 | 16, QStringLiteral("Ctrl+R")},
    };
    // The key code is streamed on failure so the failing row can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(KeyCombo({c.code, KeyCombo::Modifiers(c.modifiers)}).displayString(), c.expected) << c.code;
}

TEST(KeyComboTest, DecodingFailures)
{
    // These inputs are refused: a missing field, a key code given as a string or a fraction, and
    // modifiers that are negative, above 32 bits or an object. Key codes past the signed 64-bit
    // range are also refused, whether written as 1e19 or as 2^63.
    for (const char *json : {R"({"keyCode": 15})", R"({"modifiers": 7})", R"({"keyCode": "15", "modifiers": 7})",
                             R"({"keyCode": 1.5, "modifiers": 7})", R"({"keyCode": 15, "modifiers": -1})",
                             R"({"keyCode": 15, "modifiers": 4294967296})", R"({"keyCode": 15, "modifiers": {"rawValue": 7}})",
                             R"({"keyCode": 1e19, "modifiers": 7})", R"({"keyCode": 9223372036854775808, "modifiers": 7})"}) {
        EXPECT_FALSE(KeyCombo::fromJson(parse(json)).ok()) << json;
    }
    // All 32 modifier bits set is accepted and kept unchanged, so decoding keeps bits that have no
    // name.
    const auto unknownBits = KeyCombo::fromJson(parse(R"({"keyCode": 15, "modifiers": 4294967295})"));
    ASSERT_TRUE(unknownBits.ok());
    EXPECT_EQ(unknownBits->modifiers.rawValue, 4294967295u);
    // Key codes at -2^53 and at both ends of the signed 64-bit range must decode exactly. A round
    // trip through double could not return the maximum unchanged.
    for (int64_t code : {int64_t(-9007199254740992), std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
        const QByteArray json = "{\"keyCode\": " + QByteArray::number(code) + ", \"modifiers\": 0}";
        const auto decoded = KeyCombo::fromJson(parse(json.constData()));
        ASSERT_TRUE(decoded.ok()) << code;
        EXPECT_EQ(decoded->keyCode, code);
    }
}

TEST(KeyComboTest, EqualityNeedsBothFields)
{
    // Combos that differ only in modifiers, or only in key code, compare unequal.
    EXPECT_NE((KeyCombo{15, KeyCombo::Modifiers(7)}), (KeyCombo{15, KeyCombo::Modifiers(5)}));
    EXPECT_NE((KeyCombo{15, KeyCombo::Modifiers(7)}), (KeyCombo{16, KeyCombo::Modifiers(7)}));
}

TEST(ShortcutActionTest, RawValuesNamesAndDefaults)
{
    // Exactly three actions exist, and each raw value maps back to its action. Near misses in
    // spelling, letter case or a trailing space, and the empty string, map to nothing.
    ASSERT_EQ(ShortcutActions::allCases.size(), 3u);
    EXPECT_EQ(ShortcutActions::rawValue(ShortcutAction::popupPrompt), "popupPrompt");
    EXPECT_EQ(ShortcutActions::displayName(ShortcutAction::screenshotPopup), "Contextual writing (Audio)");
    EXPECT_EQ(ShortcutActions::defaultCombo(ShortcutAction::popupPrompt).displayString(), QStringLiteral("Ctrl+Alt+Super+K"));
    for (auto action : ShortcutActions::allCases)
        EXPECT_EQ(ShortcutActions::fromRawValue(ShortcutActions::rawValue(action)), action);
    for (const char *other : {"quickRewrite", "InstantRewrite", "", "instantRewrite "})
        EXPECT_EQ(ShortcutActions::fromRawValue(other), std::nullopt) << other;
}
