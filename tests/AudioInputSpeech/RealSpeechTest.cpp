// The pocketsphinx engine with the installed US-English model, fed a phrase
// spoken by espeak-ng in 100 ms buffers, as the microphone would; the model's
// memory goes back once the decoder frees it.

#include "AudioInput/PocketSphinxRecognizer.h"
#include "AudioInput/SpeechDecoder.h"
#include "Foundation/TestClock.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/Speech/PocketSphinxEngine.h"
#include "SpokenPhrase.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

// This process's resident memory, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

TEST(RealSpeechTest, ThePhraseIsRecognisedWithPartialsOnTheWayAndTheModelsMemoryGoesBackOnceFreed)
{
    ASSERT_TRUE(PocketSphinxEngine::isModelInstalled(PocketSphinxEngine::defaultModelDirectory()));
    const std::vector<qint16> phrase = test::spokenPhrase(QStringLiteral("please call me tomorrow morning"));
    ASSERT_GT(phrase.size(), 16000u);

    auto clock = std::make_shared<TestClock>();
    auto decoder = std::make_shared<SpeechDecoder>(std::make_unique<PocketSphinxEngine>(), clock);
    auto capture = std::make_shared<FakeAudioCapture>();
    auto devices = std::make_shared<FakeAudioDevices>();
    PocketSphinxRecognizer recognizer(decoder, capture, devices, devices);
    const double before = residentMiB();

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

    // The model (tens of MiB) is freed a minute after the last utterance,
    // and what it took is given back to the system: at most a few MiB stay
    // (the decoder's thread, the allocator's own bookkeeping).
    const double loaded = residentMiB();
    ASSERT_TRUE(decoder->isLoaded());
    ASSERT_GT(loaded - before, 30) << "the model took less memory than expected: " << before << " -> " << loaded << " MiB";
    clock->advance(seconds(SpeechDecoder::keepLoadedSeconds));
    ASSERT_TRUE(waitUntil([&] { return !decoder->isLoaded(); }, 10000)) << "the model was not freed";
    const double freed = residentMiB();
    std::printf("[memory] resident %.1f MiB before, %.1f with the model, %.1f once it was freed\n", before, loaded, freed);
    EXPECT_LT(freed - before, 8) << "resident " << before << " MiB before, " << loaded << " with the model, " << freed
                                 << " once it was freed";
}

} // namespace
