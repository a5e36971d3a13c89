/*
 * Tests the audio input preferences over in-memory user defaults. The two switches read as on
 * unless a boolean false is stored. Device and locale texts are stored as strings and removed when
 * cleared. A second group checks how spoken language names map to locale identifiers.
 */
#include "Foundation/InMemoryUserDefaults.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/SpeechLocale.h"
#include "Printers.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(AudioInputPreferencesTest, SwitchesReadOnUnlessStoredOff)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AudioInputPreferences audio(defaults);
    EXPECT_TRUE(audio.lowerMusicWhileSpeaking());
    EXPECT_TRUE(audio.preferOnDevice());

    // A string "false" and an integer 0 are not a boolean false, so both switches still read as
    // on.
    defaults->setString(AudioInputPreferences::lowerMusicWhileSpeakingKey, "false");
    defaults->setInteger(AudioInputPreferences::preferOnDeviceKey, 0);
    EXPECT_TRUE(audio.lowerMusicWhileSpeaking());
    EXPECT_TRUE(audio.preferOnDevice());

    // The setters store real booleans, which optionalBool reads back as false under the full key
    // names.
    audio.setLowerMusicWhileSpeaking(false);
    audio.setPreferOnDevice(false);
    EXPECT_EQ(defaults->optionalBool("io.solvane.app.audio.lowerMusicWhileSpeaking"), false);
    EXPECT_EQ(defaults->optionalBool("io.solvane.app.audio.preferOnDevice"), false);
    // Read at the moment of use: a second view sees the same values.
    EXPECT_FALSE(AudioInputPreferences(defaults).lowerMusicWhileSpeaking());
}

TEST(AudioInputPreferencesTest, TextsAreStoredAsStringsAndRemovedWhenCleared)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AudioInputPreferences audio(defaults);
    EXPECT_EQ(audio.selectedInputUID(), std::nullopt);

    audio.setSelectedInputUID(QStringLiteral("alsa_input.usb-mic"));
    EXPECT_EQ(defaults->string("io.solvane.app.audio.inputDeviceUID"), "alsa_input.usb-mic");
    audio.setSelectedInputUID(std::nullopt);
    EXPECT_FALSE(defaults->contains("io.solvane.app.audio.inputDeviceUID"));

    // resolvedLocaleIdentifier prefers the locale identifier and falls back to the profile locale,
    // giving nullopt when neither is stored. The two live under separate keys, so clearing the
    // locale brings "fr-FR" back.
    EXPECT_EQ(audio.resolvedLocaleIdentifier(), std::nullopt);
    audio.setProfileLocaleIdentifier(QStringLiteral("fr-FR"));
    EXPECT_EQ(audio.resolvedLocaleIdentifier(), "fr-FR");
    audio.setLocaleIdentifier(QStringLiteral("de-DE"));
    EXPECT_EQ(audio.resolvedLocaleIdentifier(), "de-DE");
    EXPECT_EQ(defaults->string("io.solvane.app.audio.profileLocaleIdentifier"), "fr-FR");
    EXPECT_EQ(defaults->string("io.solvane.app.audio.localeIdentifier"), "de-DE");
    audio.setLocaleIdentifier(std::nullopt);
    EXPECT_EQ(audio.resolvedLocaleIdentifier(), "fr-FR");
}

TEST(SpeechLocaleTest, LooksUpTrimmedNamesExactly)
{
    // Names are trimmed of whitespace, a newline included, then matched case-sensitively. So
    // "german" fails, and text that is blank after trimming finds nothing.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"  Portuguese (BR)\n", "pt-BR"},
        {"Portuguese", "pt-PT"},
        {"Chinese (Simplified)", "zh-CN"},
        {"German", "de-DE"},
        {"german", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"Klingon", std::nullopt},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(SpeechLocale::identifier(name), expected) << name.toStdString();
    // The table holds nine names in all.
    EXPECT_EQ(SpeechLocale::identifiersByLanguageName().size(), 9u);
}
