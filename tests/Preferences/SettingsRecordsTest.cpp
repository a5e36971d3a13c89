// JSON forms of the stored settings records: what an old or damaged stored
// value turns into decides whether the user's settings survive an update.
#include "Preferences/PrivacyPreferences.h"
#include "Preferences/ShortcutBindings.h"
#include "Preferences/StylePreferences.h"
#include "Preferences/SystemPreferences.h"
#include "Preferences/UserProfile.h"
#include "Printers.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <QJsonObject>

using namespace solvane;

namespace {

// Parses the text and returns its top-level object. A syntax error is recorded as a non-fatal
// failure that shows the text, and the result is then an empty object, because
// QJsonDocument::fromJson returns a null document on error.
QJsonObject parse(const char *json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Three slot entries with no surrounding braces and no trailing comma, so withSlots can append
// more keys. Each slot kind appears once, and the custom combo's key code 15 and modifiers 7 are
// checked literally by the parameterized test.
const char *const slotsJson = R"("instantRewrite": {"kind": "useDefault"},
                             "popupPrompt": {"kind": "disabled"},
                             "screenshotPopup": {"kind": "custom", "combo": {"keyCode": 15, "modifiers": 7}})";

// Wraps slotsJson and extra in braces. A non-empty extra must begin with a comma: withSlots(",
// \"x\": 1") gives {<three slots>, "x": 1}.
std::string withSlots(const char *extra)
{
    return std::string("{") + slotsJson + extra + "}";
}

// Builds expected gesture bindings in the order modifiers, quickRewrite, audio, text, which every
// case below follows.
GestureBindings gestures(int64_t modifiers, bool quickRewrite, bool audio, bool text)
{
    return GestureBindings{GestureModifiers(modifiers), quickRewrite, audio, text};
}

} // namespace

// One decoding case. Its name becomes the test's name suffix, so each name must be unique and made
// only of letters, digits and underscores.
struct BindingsCase
{
    const char *name;
    std::string json;
    std::optional<GestureBindings> expectedGestures; // nothing: the record fails
};

// Prints only the name, so a failure names the case instead of dumping its JSON.
void PrintTo(const BindingsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShortcutBindingsDecodingTest : public ::testing::TestWithParam<BindingsCase>
{
};

// Every succeeding case carries the same three slots from withSlots, so only the gestures differ
// between them. A failing case checks only that the result is an error, not which field caused it.
TEST_P(ShortcutBindingsDecodingTest, DecodesOrFailsTheWholeRecord)
{
    const BindingsCase &c = GetParam();
    // parse turns a syntax error into an empty object, so a typo in a case's JSON shows up as a
    // parse failure and not as a decoding failure.
    const auto decoded = ShortcutBindings::fromJson(parse(c.json.c_str()));
    if (!c.expectedGestures) {
        EXPECT_FALSE(decoded.ok()) << c.json;
        return;
    }
    // ASSERT stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->gestures, *c.expectedGestures);
    EXPECT_EQ(decoded->instantRewrite, BindingSlot::useDefault());
    EXPECT_EQ(decoded->popupPrompt, BindingSlot::disabled());
    EXPECT_EQ(decoded->screenshotPopup, BindingSlot::custom(KeyCombo{15, KeyCombo::Modifiers(7)}));
}

// With no gestures object, whether absent or null, the legacy doubleTapControlEnabled key sets
// only quickRewrite, and a null or non-boolean legacy value reads as true; modifiers 1 with audio
// and text on fill the rest. A gestures object overrides the legacy key and keeps unknown modifier
// bits such as 97. It must hold all four fields with the right types. Any missing, null, wrongly
// cased or combo-less slot fails the whole record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutBindingsDecodingTest,
    ::testing::Values(
        BindingsCase{"LegacyWithoutGestures", withSlots(""), gestures(1, true, true, true)},
        BindingsCase{"LegacyDoubleTapOff", withSlots(R"(, "doubleTapControlEnabled": false)"),
                     gestures(1, false, true, true)},
        BindingsCase{"LegacyDoubleTapNotBoolean", withSlots(R"(, "doubleTapControlEnabled": "no")"),
                     gestures(1, true, true, true)},
        BindingsCase{"LegacyDoubleTapNull", withSlots(R"(, "doubleTapControlEnabled": null)"),
                     gestures(1, true, true, true)},
        BindingsCase{"NullGesturesTakeTheLegacyPath",
                     withSlots(R"(, "gestures": null, "doubleTapControlEnabled": false)"),
                     gestures(1, false, true, true)},
        BindingsCase{"GesturesWinOverTheLegacyKey",
                     withSlots(R"(, "doubleTapControlEnabled": false,
                        "gestures": {"modifiers": 5, "quickRewrite": true, "audio": false, "text": true})"),
                     gestures(5, true, false, true)},
        BindingsCase{"UnknownModifierBitsSurvive",
                     withSlots(R"(, "gestures": {"modifiers": 97, "quickRewrite": true, "audio": true, "text": true})"),
                     gestures(97, true, true, true)},
        BindingsCase{"GesturesWithoutText",
                     withSlots(R"(, "gestures": {"modifiers": 1, "quickRewrite": true, "audio": true})"), std::nullopt},
        BindingsCase{"GesturesModifiersNotInteger",
                     withSlots(R"(, "gestures": {"modifiers": 1.5, "quickRewrite": true, "audio": true, "text": true})"),
                     std::nullopt},
        BindingsCase{"GesturesFlagNotBoolean",
                     withSlots(R"(, "gestures": {"modifiers": 1, "quickRewrite": 1, "audio": true, "text": true})"),
                     std::nullopt},
        BindingsCase{"GesturesNotObject", withSlots(R"(, "gestures": true)"), std::nullopt},
        BindingsCase{"MissingPopupPrompt",
                     R"({"instantRewrite": {"kind": "useDefault"}, "screenshotPopup": {"kind": "disabled"}})",
                     std::nullopt},
        BindingsCase{"NullSlot",
                     R"({"instantRewrite": {"kind": "useDefault"}, "popupPrompt": null,
                         "screenshotPopup": {"kind": "disabled"}})",
                     std::nullopt},
        BindingsCase{"KindInWrongCase",
                     R"({"instantRewrite": {"kind": "useDefault"}, "popupPrompt": {"kind": "Custom",
                         "combo": {"keyCode": 1, "modifiers": 0}}, "screenshotPopup": {"kind": "disabled"}})",
                     std::nullopt},
        BindingsCase{"CustomWithoutCombo",
                     R"({"instantRewrite": {"kind": "custom"}, "popupPrompt": {"kind": "disabled"},
                         "screenshotPopup": {"kind": "disabled"}})",
                     std::nullopt},
        BindingsCase{"KindMissing",
                     R"({"instantRewrite": {}, "popupPrompt": {"kind": "disabled"},
                         "screenshotPopup": {"kind": "disabled"}})",
                     std::nullopt}),
    [](const ::testing::TestParamInfo<BindingsCase> &info) { return std::string(info.param.name); });

// A combo is read only for the custom kind. A valid combo beside disabled is dropped, a non-object
// combo beside useDefault is no error, and encoding such a slot writes no combo key.
TEST(ShortcutBindingsTest, ComboIsIgnoredForNonCustomKinds)
{
    const auto slot = BindingSlot::fromJson(parse(R"({"kind": "disabled", "combo": {"keyCode": 1, "modifiers": 0}})"));
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ(*slot, BindingSlot::disabled());
    // Even a broken combo does not matter when it is not read.
    const auto useDefault = BindingSlot::fromJson(parse(R"({"kind": "useDefault", "combo": "junk"})"));
    ASSERT_TRUE(useDefault.ok());
    EXPECT_EQ(*useDefault, BindingSlot::useDefault());
    EXPECT_FALSE(useDefault->toJson().contains("combo"));
}

TEST(ShortcutBindingsTest, ALegacyValueIsRewrittenWithGesturesAndWithoutTheOldKey)
{
    // The legacy key set to false is the input, so the output shows whether that value is carried
    // into gestures.
    const auto decoded = ShortcutBindings::fromJson(parse(withSlots(R"(, "doubleTapControlEnabled": false)").c_str()));
    ASSERT_TRUE(decoded.ok());
    const QJsonObject written = decoded->toJson();
    // QJsonObject::keys returns its keys sorted, so this alphabetical list checks the exact key
    // set. The legacy key is gone and gestures is now written.
    EXPECT_EQ(written.keys(), (QStringList{"gestures", "instantRewrite", "popupPrompt", "screenshotPopup"}));
    // Reading the output back takes the gestures path, not the legacy one, and quickRewrite must
    // still be false after it.
    const auto reread = ShortcutBindings::fromJson(written);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, *decoded);
    EXPECT_FALSE(reread->gestures.quickRewrite);
}

// Default bindings leave every action on useDefault, so combo() falls back to that action's
// default combo. The default gestures are control with all three switches on.
TEST(ShortcutBindingsTest, DefaultsAndDerivedValues)
{
    ShortcutBindings bindings = ShortcutBindings::defaultValue();
    for (ShortcutAction action : ShortcutActions::allCases) {
        EXPECT_EQ(bindings.slot(action), BindingSlot::useDefault());
        EXPECT_EQ(bindings.combo(action), ShortcutActions::defaultCombo(action));
    }
    EXPECT_EQ(bindings.gestures, gestures(GestureModifiers::control, true, true, true));
    EXPECT_TRUE(bindings.doubleTapControlEnabled());

    // The setter writes through to gestures.quickRewrite, which the getter above reads as true by
    // default.
    bindings.setDoubleTapControlEnabled(false);
    EXPECT_FALSE(bindings.gestures.quickRewrite);

    const KeyCombo recorded{3, KeyCombo::Modifiers(KeyCombo::Modifiers::control)};
    bindings.instantRewrite = BindingSlot::custom(recorded);
    bindings.popupPrompt = BindingSlot::disabled();
    // combo() gives the recorded combo for a custom slot and nothing for a disabled one. Slots
    // that are not assigned keep useDefault.
    EXPECT_EQ(bindings.combo(ShortcutAction::instantRewrite), recorded);
    EXPECT_EQ(bindings.combo(ShortcutAction::popupPrompt), std::nullopt);
    EXPECT_EQ(bindings.slot(ShortcutAction::screenshotPopup), BindingSlot::useDefault());
}

// An expected value of nothing means decoding must fail.
struct SystemCase
{
    const char *json;
    std::optional<SystemPreferences> expected;
};

// The field order is showSidebar, showInDock, showFieldIcon, and {} shows the defaults true,
// false, false. A null value reads as the default and an unknown key is ignored. A number or a
// string where a boolean belongs fails the record.
TEST(SystemPreferencesTest, EveryKeyIsOptionalButMustHaveTheRightType)
{
    const SystemCase cases[] = {
        {"{}", SystemPreferences{true, false, false}},
        {R"({"showInDock": true})", SystemPreferences{true, true, false}},
        {R"({"showSidebar": null, "showFieldIcon": true, "unknown": 3})", SystemPreferences{true, false, true}},
        {R"({"showSidebar": false, "showInDock": true, "showFieldIcon": true})", SystemPreferences{false, true, true}},
        {R"({"showInDock": 1})", std::nullopt},
        {R"({"showFieldIcon": "true"})", std::nullopt},
    };
    for (const SystemCase &c : cases) {
        const auto decoded = SystemPreferences::fromJson(parse(c.json));
        // ASSERT keeps a failed decode from being dereferenced. Each succeeding case must also
        // survive a toJson and fromJson round trip unchanged.
        ASSERT_EQ(decoded.ok(), c.expected.has_value()) << c.json;
        if (c.expected) {
            EXPECT_EQ(*decoded, *c.expected) << c.json;
            EXPECT_EQ(SystemPreferences::fromJson(decoded->toJson()).value(), *c.expected) << c.json;
        }
    }
}

// decode keeps going past damaged fields. Each one is read as its default or filtered, and it is
// noted in problems. The result fails only when the top-level value is not an object.
TEST(PrivacyPreferencesTest, DecodesFieldByFieldAndReportsWhatItLeftOut)
{
    const auto clean = PrivacyPreferences::decode(parse("{}"));
    ASSERT_TRUE(clean.ok());
    EXPECT_EQ(clean->value, PrivacyPreferences::defaultValue());
    // An empty object reports no problems, so missing keys alone are not damage.
    EXPECT_TRUE(clean->problems.isEmpty());

    const auto duplicated = PrivacyPreferences::decode(parse(R"({"disabledCategories": ["email", "email"]})"));
    ASSERT_TRUE(duplicated.ok());
    // Duplicate categories collapse into the set and are not counted as a problem.
    EXPECT_EQ(duplicated->value.disabledCategories, MaskCategorySet{MaskCategory::email});
    EXPECT_TRUE(duplicated->problems.isEmpty());

    // Each damaged field beside a list of excluded applications: the list
    // survives, the damaged field reads as shown, and the damage is reported.
    struct Case
    {
        const char *field;
        std::function<void(PrivacyPreferences &)> expect;
    };
    // Each lambda edits a default record into the expected one, and an empty lambda means the
    // field fell back to its default. A wrongly cased or numeric level, a category list that is
    // not an array and non-boolean flags all fall back. Within a list, a null entry or a name not
    // accepted, such as address, is dropped and the valid entries are kept.
    const Case cases[] = {
        {R"("level": "Balanced")", [](PrivacyPreferences &) {}},
        {R"("level": 1)", [](PrivacyPreferences &) {}},
        {R"("forcedCategories": ["email", "address"])",
         [](PrivacyPreferences &p) { p.forcedCategories = {MaskCategory::email}; }},
        {R"("disabledCategories": "email")", [](PrivacyPreferences &) {}},
        {R"("disabledCategories": [null, "phone"])",
         [](PrivacyPreferences &p) { p.disabledCategories = {MaskCategory::phone}; }},
        {R"("maskingEnabled": "no")", [](PrivacyPreferences &) {}},
        {R"("allowScreenCapture": 0)", [](PrivacyPreferences &) {}},
    };
    for (const Case &c : cases) {
        // QString::arg places the field after the exclusion list, so each case is one valid object
        // with two keys.
        const QString json = QStringLiteral(R"({"excludedAppBundleIDs": ["org.gnome.Terminal"], %1})").arg(c.field);
        const auto decoded = PrivacyPreferences::decode(parse(json.toUtf8().constData()));
        ASSERT_TRUE(decoded.ok()) << c.field;
        // The expectation starts from a default-constructed record, so its defaults must match
        // what decode falls back to.
        PrivacyPreferences expected;
        expected.excludedAppBundleIDs = {"org.gnome.Terminal"};
        c.expect(expected);
        EXPECT_EQ(decoded->value, expected) << c.field;
        // Every case must report at least one problem even though decoding succeeds.
        EXPECT_FALSE(decoded->problems.isEmpty()) << c.field;
    }

    // A non-string entry is removed, the rest keep their order, and exactly one problem is
    // reported.
    const auto mixed = PrivacyPreferences::decode(parse(R"({"excludedAppBundleIDs": ["org.gnome.Terminal", 3, "firefox"]})"));
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed->value.excludedAppBundleIDs, (QStringList{"org.gnome.Terminal", "firefox"}));
    EXPECT_EQ(mixed->problems.size(), 1);

    // A top-level array fails decoding outright instead of being read field by field.
    EXPECT_FALSE(PrivacyPreferences::decode(QJsonValue(QJsonArray{"firefox"})).ok());
}

// Sets all six fields away from what the defaults would likely be, so a field that is not encoded
// would show as a mismatch after the round trip.
TEST(PrivacyPreferencesTest, EveryFieldSurvivesARoundTrip)
{
    PrivacyPreferences preferences;
    preferences.maskingEnabled = false;
    preferences.level = MaskingLevel::strict;
    preferences.disabledCategories = {MaskCategory::phone, MaskCategory::personName};
    preferences.forcedCategories = {MaskCategory::place, MaskCategory::secret};
    preferences.excludedAppBundleIDs = {"org.keepassxc.KeePassXC", "firefox", "1password"};
    preferences.allowScreenCapture = false;

    const QJsonObject json = preferences.toJson();
    // Exactly six keys, one for each field.
    EXPECT_EQ(json.size(), 6);
    // The level is written as a lowercase name, the only spelling decode accepts, since "Balanced"
    // falls back above.
    EXPECT_EQ(json.value("level").toString(), "strict");
    const auto decoded = PrivacyPreferences::fromJson(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, preferences);
    // Record equality might ignore order, so the list is compared directly to check that order is
    // kept.
    EXPECT_EQ(decoded->excludedAppBundleIDs, preferences.excludedAppBundleIDs); // order kept
}

// tokenized and dropped are the sets resolvedPolicy is expected to produce from the switch, the
// level and the two adjustment sets.
struct PolicyCase
{
    const char *name;
    bool maskingEnabled;
    MaskingLevel level;
    MaskCategorySet disabled;
    MaskCategorySet forced;
    MaskCategorySet tokenized;
    MaskCategorySet dropped;
};

// From the cases: when masking or the level is off, nothing is masked and forced categories are
// ignored. Otherwise the level's preset is the start, disabled categories leave it, and forced
// ones join the tokenized set unless the preset drops them. Forcing beats disabling, so a disabled
// and forced card stays dropped. For example, balanced with email disabled and place and secret
// forced tokenizes {personName, organization, phone, place} and drops {secret, card}.
TEST(PrivacyPreferencesTest, ResolvedPolicyAdjustsThePresetOfTheLevel)
{
    using C = MaskCategory;
    // The balanced preset's two sets as these cases expect them.
    const MaskCategorySet balancedTokens{C::personName, C::organization, C::email, C::phone};
    const MaskCategorySet secrets{C::secret, C::card};
    const PolicyCase cases[] = {
        {"masking off ignores forced", false, MaskingLevel::strict, {}, {C::email, C::secret}, {}, {}},
        {"level off ignores forced", true, MaskingLevel::off, {}, {C::personName}, {}, {}},
        {"balanced preset", true, MaskingLevel::balanced, {}, {}, balancedTokens, secrets},
        {"disabled removed, forced added, secret stays dropped",
         true,
         MaskingLevel::balanced,
         {C::email},
         {C::place, C::secret},
         {C::personName, C::organization, C::phone, C::place},
         secrets},
        {"disabled card is neither", true, MaskingLevel::balanced, {C::card}, {}, balancedTokens, {C::secret}},
        {"disabled and forced card is dropped", true, MaskingLevel::balanced, {C::card}, {C::card}, balancedTokens,
         secrets},
        {"disabled and forced name is tokenized", true, MaskingLevel::balanced, {C::personName}, {C::personName},
         balancedTokens, secrets},
        {"strict with forced name equals strict", true, MaskingLevel::strict, {}, {C::personName},
         MaskingPolicy::strict().tokenized(), MaskingPolicy::strict().dropped()},
    };
    for (const PolicyCase &c : cases) {
        PrivacyPreferences preferences;
        preferences.maskingEnabled = c.maskingEnabled;
        preferences.level = c.level;
        preferences.disabledCategories = c.disabled;
        preferences.forcedCategories = c.forced;
        const MaskingPolicy policy = preferences.resolvedPolicy();
        EXPECT_EQ(policy.tokenized(), c.tokenized) << c.name;
        EXPECT_EQ(policy.dropped(), c.dropped) << c.name;
    }
    // Default preferences resolve to exactly the balanced preset.
    EXPECT_EQ(PrivacyPreferences::defaultValue().resolvedPolicy(), MaskingPolicy::balanced());
}

TEST(StyleAndProfileTest, JsonForms)
{
    // A default style writes no keys, while one with tone and emoji set writes exactly those two,
    // in sorted order, and reads back equal. A numeric tone fails.
    EXPECT_TRUE(StylePreferences::defaultValue().toJson().isEmpty());
    StylePreferences style;
    style.tone = "Friendly";
    style.emoji = "None";
    EXPECT_EQ(style.toJson().keys(), (QStringList{"emoji", "tone"}));
    EXPECT_EQ(StylePreferences::fromJson(style.toJson()).value(), style);
    EXPECT_FALSE(StylePreferences::fromJson(parse(R"({"tone": 2})")).ok());
    // The polish options are an ordered list, so a change in their order fails here.
    EXPECT_EQ(StylePreferences::Options::polish(), (QStringList{"Natural", "Polished", "Super Polished"}));

    const UserProfile profile{"Ada", "Engineer", "Analytical Engines", "English (UK)", "French"};
    EXPECT_EQ(UserProfile::fromJson(profile.toJson()).value(), profile);
    // An object holding only four of the profile's five keys fails to decode.
    EXPECT_FALSE(UserProfile::fromJson(parse(R"({"name": "Ada", "role": "", "nativeLanguage": "",
                                                  "communicationLanguage": ""})"))
                     .ok());
    // The default profile has all five fields empty.
    EXPECT_EQ(UserProfile::defaultValue(), (UserProfile{"", "", "", "", ""}));
}
