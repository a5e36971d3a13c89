// The pocketsphinx engine with the installed US-English model, fed a phrase
// spoken by espeak-ng in 100 ms buffers, as the microphone would.

#include "AudioInput/PocketSphinxRecognizer.h"
#include "AudioInput/SpeechDecoder.h"
#include "Foundation/TestClock.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/Speech/PocketSphinxEngine.h"
#include "SpokenPhrase.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

TEST(RealSpeechTest, ThePhraseIsRecognisedWithPartialsOnTheWay)
{
    ASSERT_TRUE(PocketSphinxEngine::isModelInstalled(PocketSphinxEngine::defaultModelDirectory()));
    const std::vector<qint16> phrase = test::spokenPhrase(QStringLiteral("please call me tomorrow morning"));
    ASSERT_GT(phrase.size(), 16000u);

    auto clock = std::make_shared<TestClock>();
    auto decoder = std::make_shared<SpeechDecoder>(std::make_unique<PocketSphinxEngine>(), clock);
    auto capture = std::make_shared<FakeAudioCapture>();
    auto devices = std::make_shared<FakeAudioDevices>();
    PocketSphinxRecognizer recognizer(decoder, capture, devices, devices);

    QStringList partials;
    QStringList errors;
    SpeechSessionHandlers handlers;
    handlers.onPartial = [&](const QString &text) { partials.append(text); };
    handlers.onError = [&](const QString &text) { errors.append(text); };
    ASSERT_TRUE(awaitWithin(recognizer.startSession("en-US", true, std::nullopt, handlers)).ok());

    const size_t chunk = 1600;
    for (size_t at = 0; at < phrase.size(); at += chunk) {
        const size_t end = std::min(phrase.size(), at + chunk);
        ASSERT_TRUE(capture->push(std::vector<qint16>(phrase.begin() + qsizetype(at), phrase.begin() + qsizetype(end))));
    }
    // The decoder streams: words show up before the utterance is ended.
    ASSERT_TRUE(waitUntil([&] { return partials.size() >= 2; }, 30000)) << partials.join(" | ").toStdString();

    const std::optional<QString> final = awaitWithin(recognizer.stopSession(), 30000);
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->contains("tomorrow morning")) << final->toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

} // namespace
