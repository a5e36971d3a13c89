/*
 * Checks the user-facing wording of each DictationError kind, how errors compare for equality, and
 * the inclusive floor of AudioLevels::isAudible. A parameterised suite builds one error per row
 * through its named factory. It compares the uiMessage() text with the row's sentence and expects
 * no settings link in every row. A plain test pins that two errors are equal only when both the
 * kind and the carried values match.
 */
#include "AudioInput/AudioLevels.h"
#include "AudioInput/DictationError.h"
#include "Printers.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

// One parameter row. The name becomes the gtest case name through the instantiation's name
// generator, so it must be a valid identifier and unique among the rows.
struct MessageCase
{
    const char *name;
    DictationError error;
    QString text;
};

// Prints only the row name, so a failing case is labelled by its row rather than by the error's
// contents.
void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.name;
}

class DictationErrorMessageTest : public testing::TestWithParam<MessageCase>
{
};

TEST_P(DictationErrorMessageTest, GivesTheSentenceWithoutALink)
{
    const auto message = GetParam().error.uiMessage();
    EXPECT_EQ(message.text, GetParam().text);
    // No consent dialogs or privacy panes to link to on this system.
    EXPECT_EQ(message.settingsURL, std::nullopt);
}

// The empty-language row shows the language is inserted verbatim, which leaves a leading space.
// The audioEngine, recognition and transcriptionFailed rows show that the detail string passed in
// never reaches the shown text.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, DictationErrorMessageTest,
    testing::Values(
        MessageCase{"languageOnComputer", DictationError::languageUnavailable("Greek", false),
                    "Greek dictation isn't available on this computer."},
        MessageCase{"languageOnDevice", DictationError::languageUnavailable("Greek", true),
                    "Greek dictation isn't available on-device. Only US English speech recognition is installed on "
                    "this computer."},
        MessageCase{"emptyLanguage", DictationError::languageUnavailable("", false),
                    " dictation isn't available on this computer."},
        MessageCase{"audioEngine", DictationError::audioEngine("no audio captured"), "Dictation failed. Try again."},
        MessageCase{"recognition", DictationError::recognition("kAFAssistantErrorDomain 1110"),
                    "Dictation failed. Try again."},
        MessageCase{"transcriptionFailed", DictationError::transcriptionFailed("HTTP 500: secret detail"),
                    "Voice dictation isn't available right now — type your prompt instead."},
        MessageCase{"micDenied", DictationError::micDenied(), "No microphone found. Connect one and try again."},
        MessageCase{"speechDenied", DictationError::speechDenied(), "Speech recognition needed."},
        MessageCase{"recognizerUnavailable", DictationError::recognizerUnavailable(),
                    "Dictation isn't available right now."},
        MessageCase{"onDeviceUnavailable", DictationError::onDeviceUnavailable(),
                    "On-device dictation isn't available for your locale."},
        MessageCase{"noSpeech", DictationError::noSpeech(), "Didn't catch anything. Try again."},
        MessageCase{"offline", DictationError::transcriptionOffline(), "You're offline — Solvane needs a connection."},
        MessageCase{"quota", DictationError::quotaExceeded(), "You've reached your weekly limit."},
        MessageCase{"planInactive", DictationError::planInactive(),
                    "Your plan is inactive. An active subscription is required to continue."}),
    [](const testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

// Same kind with the same arguments compares equal. A different flag, language or detail does not,
// and neither does a different kind carrying the same detail. of(Kind) builds the same value as
// the dedicated factory.
TEST(DictationErrorTest, EqualOnlyWhenKindAndValuesMatch)
{
    EXPECT_EQ(DictationError::languageUnavailable("Greek", true), DictationError::languageUnavailable("Greek", true));
    EXPECT_NE(DictationError::languageUnavailable("Greek", true), DictationError::languageUnavailable("Greek", false));
    EXPECT_NE(DictationError::languageUnavailable("Greek", true), DictationError::languageUnavailable("Dutch", true));
    EXPECT_NE(DictationError::transcriptionFailed("a"), DictationError::transcriptionFailed("b"));
    EXPECT_NE(DictationError::audioEngine("a"), DictationError::recognition("a"));
    EXPECT_EQ(DictationError::noSpeech(), DictationError::of(DictationError::Kind::noSpeech));
}

// 0.048 is the floor and counts as audible; 0.0479, just under it, does not.
TEST(AudioLevelsTest, FloorIsInclusive)
{
    EXPECT_TRUE(AudioLevels::isAudible(0.048f));
    EXPECT_FALSE(AudioLevels::isAudible(0.0479f));
}

} // namespace
