/*
 * Tests the on-device recognizer, which opens an audio capture, feeds its samples to a
 * SpeechDecoder over a fake engine, and reports partials, finals, errors, unavailability and
 * levels through SpeechSessionHandlers. The fixture builds fresh fakes for each test and drives
 * time with a manual clock. start() runs startSession to completion with a Heard's handlers, and
 * speak() pushes tone buffers. The tests cover decoding off the calling thread in whole steps,
 * capture running while the model loads, and unloading sixty seconds after the last session. They
 * also cover undoing a failed start, reporting a failure once, the level scale, microphone choice,
 * device removal and locale resolution.
 */
#include "AudioInput/PocketSphinxRecognizer.h"
#include "AudioInput/SpeechDecoder.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "Platform/Audio/FakeAudioCapture.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/Speech/FakeSpeechEngine.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <thread>

using namespace solvane;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

// What one session reported.
struct Heard
{
    QStringList partials;
    QStringList finals;
    QStringList errors;
    int unavailable = 0;
    std::vector<float> levels;

    // Each handler captures this object by pointer, so a Heard must outlive the session it was
    // handed to.
    SpeechSessionHandlers handlers()
    {
        SpeechSessionHandlers h;
        h.onPartial = [this](const QString &text) { partials.append(text); };
        h.onFinal = [this](const QString &text) { finals.append(text); };
        h.onError = [this](const QString &text) { errors.append(text); };
        h.onUnavailable = [this] { ++unavailable; };
        h.onLevel = [this](float level) { levels.push_back(level); };
        return h;
    }
    // True when no text, error or unavailability arrived; levels are left out of the check.
    bool silent() const { return partials.isEmpty() && finals.isEmpty() && errors.isEmpty() && unavailable == 0; }
};

class PocketSphinxRecognizerTest : public testing::Test
{
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Points into the engine the decoder owns, so it is valid only while that decoder lives. SetUp
    // reassigns it whenever a new decoder is built.
    FakeSpeechEngine *engine = nullptr; // owned by the decoder
    std::shared_ptr<SpeechDecoder> decoder;
    std::shared_ptr<FakeAudioCapture> capture = std::make_shared<FakeAudioCapture>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>(
        std::vector<AudioInputDevice>{FakeAudioDevices::device("usb", "USB Microphone")});
    std::shared_ptr<PocketSphinxRecognizer> recognizer;

    void SetUp() override
    {
        auto fake = std::make_unique<FakeSpeechEngine>();
        engine = fake.get();
        decoder = std::make_shared<SpeechDecoder>(std::move(fake), clock);
        recognizer = std::make_shared<PocketSphinxRecognizer>(decoder, capture, devices, devices);
    }

    Result<Unit, QString> start(Heard &heard, std::optional<QString> uid = std::nullopt,
                                QString locale = QStringLiteral("en-US"))
    {
        return awaitWithin(recognizer->startSession(locale, true, uid, heard.handlers()));
    }
    // `chunks` buffers of 50 ms of a quiet tone.
    void speak(int chunks)
    {
        // Each buffer is 800 samples, which is 50 ms at the 16 kHz the comment above implies.
        // Twenty chunks therefore give 16000 samples, the count the scripted texts are set
        // against.
        for (int i = 0; i < chunks; ++i)
            capture->pushTone(300, 800);
    }
};

TEST_F(PocketSphinxRecognizerTest, DecodesOffTheMainThreadInTenthsOfASecondAndEndsWithTheFinalText)
{
    // The first arguments are sample counts; 3200 is four 800-sample chunks. A partial is reported
    // only when the text changes, so the 4000 entry adds nothing and three partials result.
    engine->hear(3200, "please");
    engine->hear(4000, "please"); // no change: no second partial
    engine->hear(9600, "please call");
    engine->hear(16000, "please call me");
    Heard heard;
    ASSERT_TRUE(start(heard).ok());
    speak(20);
    ASSERT_TRUE(waitUntil([&] { return heard.partials.size() == 3; }));
    EXPECT_EQ(heard.partials, (QStringList{"please", "please call", "please call me"}));
    // One level per pushed buffer: 20 buffers give 20 levels.
    EXPECT_EQ(heard.levels.size(), 20u);

    const auto final = awaitWithin(recognizer->stopSession());
    EXPECT_EQ(final, std::optional<QString>("please call me"));
    EXPECT_FALSE(capture->isCapturing());
    // All 16000 samples were decoded, every engine call took at least stepSamples, and no call ran
    // on the test's own thread.
    EXPECT_EQ(engine->processedSamples(), 16000);
    for (qsizetype size : engine->processSizes())
        EXPECT_GE(size, SpeechDecoder::stepSamples);
    for (auto thread : engine->workThreads())
        EXPECT_NE(thread, std::this_thread::get_id()) << "the main (and here capture) thread never decodes";
    EXPECT_TRUE(heard.finals.isEmpty() && heard.errors.isEmpty());

    // Nothing after the stop, and a second stop gives nothing.
    EXPECT_FALSE(capture->pushTone(300, 800));
    EXPECT_EQ(awaitWithin(recognizer->stopSession()), std::nullopt);
}

TEST_F(PocketSphinxRecognizerTest, CaptureRunsWhileTheModelLoadsAndItsSamplesWait)
{
    engine->hear(1600, "hello");
    // holdLoad stalls the model load. The scope guard releases it even if an assertion returns
    // early, so the worker is never left blocked.
    engine->holdLoad();
    auto release = qScopeGuard([&] { engine->releaseLoad(); });
    Heard heard;
    ASSERT_TRUE(start(heard).ok());
    EXPECT_TRUE(capture->isCapturing());
    ASSERT_TRUE(waitUntil([&] { return engine->isLoading(); }));
    speak(10);
    // Runs queued events so that any partial delivered too early would show up; none may appear
    // while loading.
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.partials.isEmpty());
    engine->releaseLoad();
    ASSERT_TRUE(waitUntil([&] { return heard.partials == QStringList{"hello"}; }));
    EXPECT_EQ(awaitWithin(recognizer->stopSession()), std::optional<QString>("hello"));
    // 10 chunks × 800 = 8000: buffers pushed during the load are decoded after it finishes.
    EXPECT_EQ(engine->processedSamples(), 8000) << "no sample lost while loading";

    // Warm: the next session loads nothing.
    Heard again;
    ASSERT_TRUE(start(again).ok());
    awaitWithin(recognizer->stopSession());
    // The second session reuses the loaded model, so there is one load call in total.
    EXPECT_EQ(engine->loadCalls(), 1);
}

TEST_F(PocketSphinxRecognizerTest, TheModelIsFreedSixtySecondsAfterTheLastSession)
{
    Heard first;
    ASSERT_TRUE(start(first).ok());
    speak(2);
    awaitWithin(recognizer->stopSession());
    ASSERT_TRUE(waitUntil([&] { return decoder->isLoaded(); }));

    // The idle period counts from the last session's end. 59 s, then a session, then 59 s more
    // keeps the model. One more second reaches 60 s since that stop and unloads it exactly once,
    // and the next session loads again.
    clock->advance(seconds(59));
    Heard second; // a session within the minute keeps it
    ASSERT_TRUE(start(second).ok());
    awaitWithin(recognizer->stopSession());
    clock->advance(seconds(59));
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->isLoaded());

    clock->advance(seconds(1));
    ASSERT_TRUE(waitUntil([&] { return !engine->isLoaded(); }));
    EXPECT_TRUE(waitUntil([&] { return !decoder->isLoaded(); }));
    EXPECT_EQ(engine->unloadCalls(), 1);

    Heard third;
    ASSERT_TRUE(start(third).ok());
    awaitWithin(recognizer->stopSession());
    EXPECT_TRUE(waitUntil([&] { return engine->loadCalls() == 2; }));
}

TEST_F(PocketSphinxRecognizerTest, AFailedStartIsUndoneAndReportsNothingLater)
{
    {
        SCOPED_TRACE("no model for the locale");
        Heard heard;
        // No installed model matches ja-JP, so start fails before the capture is ever started.
        const auto result = start(heard, std::nullopt, QStringLiteral("ja-JP"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "No recognizer for locale");
        EXPECT_EQ(capture->startCalls(), 0);
    }
    {
        SCOPED_TRACE("the input cannot be opened");
        // The scripted text would be reported if the started utterance kept running. The test
        // waits until every started utterance has ended, lets timers fire, and expects nothing to
        // reach the handlers.
        engine->hear(1, "ghost");
        capture->setStartFailure("no input device");
        Heard heard;
        const auto result = start(heard);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "no input device");
        EXPECT_FALSE(capture->isCapturing());
        ASSERT_TRUE(waitUntil([&] { return engine->utterancesEnded() == engine->utterancesStarted(); }));
        // Advancing the clock lets any pending timer fire, so a late report would show up in
        // heard.
        clock->advance(seconds(5));
        QCoreApplication::processEvents();
        EXPECT_TRUE(heard.silent());
        EXPECT_EQ(awaitWithin(recognizer->stopSession()), std::nullopt);
    }
}

TEST_F(PocketSphinxRecognizerTest, AFailureIsReportedOnceAndNoFinalFollowsIt)
{
    {
        SCOPED_TRACE("decoding fails");
        // The decoder fault is reported once even though more audio follows, and stop then returns
        // no final text.
        engine->setProcessFailure("decoder fault");
        Heard heard;
        ASSERT_TRUE(start(heard).ok());
        speak(10);
        ASSERT_TRUE(waitUntil([&] { return !heard.errors.isEmpty(); }));
        speak(10);
        EXPECT_EQ(awaitWithin(recognizer->stopSession()), std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(heard.errors, QStringList{"decoder fault"});
        EXPECT_TRUE(heard.finals.isEmpty());
    }
    {
        SCOPED_TRACE("the model cannot load");
        engine->setProcessFailure({});
        // Rebuilds the decoder, engine and recognizer and points engine at the new fake; capture
        // is kept from before.
        SetUp();
        // The load failure arrives as a session error after start has already returned ok.
        engine->setLoadFailure("model files damaged");
        Heard heard;
        ASSERT_TRUE(start(heard).ok());
        speak(4);
        ASSERT_TRUE(waitUntil([&] { return !heard.errors.isEmpty(); }));
        EXPECT_EQ(heard.errors, QStringList{"model files damaged"});
        EXPECT_EQ(awaitWithin(recognizer->stopSession()), std::nullopt);
    }
}

TEST_F(PocketSphinxRecognizerTest, LevelIsTheDecibelScaleOfEachBuffer)
{
    // Silence and an empty buffer both give 0.
    const std::vector<qint16> zeros(1024, 0);
    EXPECT_EQ(PocketSphinxRecognizer::level(zeros.data(), qsizetype(zeros.size())), 0.0f);
    EXPECT_EQ(PocketSphinxRecognizer::level(nullptr, 0), 0.0f);

    // rms 0.01 is -40 dBFS: 10/42.
    const auto quiet = FakeAudioCapture::tone(328, 1024);
    EXPECT_NEAR(PocketSphinxRecognizer::level(quiet.data(), 1024), 10.0 / 42.0, 1e-3);
    const auto full = FakeAudioCapture::tone(32767, 1024);
    // A full-scale tone gives exactly 1.
    EXPECT_EQ(PocketSphinxRecognizer::level(full.data(), 1024), 1.0f);
    // -50 dBFS and below give 0.
    const auto faint = FakeAudioCapture::tone(100, 1024);
    EXPECT_EQ(PocketSphinxRecognizer::level(faint.data(), 1024), 0.0f);
}

TEST_F(PocketSphinxRecognizerTest, TheMicrophoneRulesAndTheirLogLine)
{
    // Swaps in a recording log sink for this test and puts the previous one back on exit.
    auto sink = std::make_shared<RecordingLogSink>();
    auto previous = Log::setSink(sink);
    auto restore = qScopeGuard([&] { Log::setSink(previous); });

    struct Case
    {
        const char *name;
        std::optional<QString> uid;
        std::optional<QString> fallback;
        std::optional<QByteArray> device;
        int logLines;
    };
    // With no choice, the system default, or an unplugged uid, no device is named to the capture.
    // Only an attached uid maps to its device id. In the last row the fake refuses that device
    // with the fallback reason; start still succeeds and exactly one log line names the id and the
    // reason.
    const Case cases[] = {
        {"no choice", std::nullopt, std::nullopt, std::nullopt, 0},
        {"the default", AudioDeviceEnumerating::systemDefaultUID, std::nullopt, std::nullopt, 0},
        {"unplugged device", QStringLiteral("gone"), std::nullopt, std::nullopt, 0},
        {"attached device", QStringLiteral("usb"), std::nullopt, QByteArray("id-usb"), 0},
        {"device refuses to open", QStringLiteral("usb"), QStringLiteral("busy"), QByteArray("id-usb"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        // Each row gets a fresh capture and recognizer so its fallback and lastDevice do not carry
        // over; the decoder is shared across rows.
        capture = std::make_shared<FakeAudioCapture>();
        if (c.fallback)
            capture->setFallback(*c.fallback);
        recognizer = std::make_shared<PocketSphinxRecognizer>(decoder, capture, devices, devices);
        Heard heard;
        ASSERT_TRUE(start(heard, c.uid).ok());
        ASSERT_EQ(capture->lastDevice().has_value(), c.device.has_value());
        if (c.device) {
            EXPECT_EQ(capture->lastDevice()->value, *c.device);
        }
        const QStringList lines = sink->messages();
        ASSERT_EQ(lines.size(), c.logLines);
        if (c.logLines) {
            EXPECT_TRUE(lines.first().contains("could not open input id-usb — busy")) << lines.first().toStdString();
        }
        awaitWithin(recognizer->stopSession());
    }
}

TEST_F(PocketSphinxRecognizerTest, TheInputLeavingTheDeviceListMakesTheSessionUnavailable)
{
    {
        SCOPED_TRACE("the chosen device is unplugged");
        Heard heard;
        ASSERT_TRUE(start(heard, QStringLiteral("usb")).ok());
        // Plugging another device is no loss. Only removing the chosen uid reports unavailable,
        // exactly once, and nothing is reported after stop.
        devices->plug(FakeAudioDevices::device("webcam", "Webcam"));
        EXPECT_EQ(heard.unavailable, 0) << "another device changing is no loss";
        devices->unplug("usb");
        EXPECT_EQ(heard.unavailable, 1);
        awaitWithin(recognizer->stopSession());
        devices->unplug("webcam");
        EXPECT_EQ(heard.unavailable, 1) << "nothing after the stop";
    }
    {
        SCOPED_TRACE("recording from the default, the last input goes");
        // usb was unplugged above, so it is plugged back as the only input. With no device chosen,
        // removing it reports unavailable.
        devices->plug(FakeAudioDevices::device("usb", "USB Microphone"));
        Heard heard;
        ASSERT_TRUE(start(heard).ok());
        devices->unplug("usb");
        EXPECT_EQ(heard.unavailable, 1);
        awaitWithin(recognizer->stopSession());
    }
}

TEST_F(PocketSphinxRecognizerTest, LocalesResolveToAnInstalledModelOfTheSameLanguage)
{
    const QStringList us{"en-US"};
    const QStringList two{"en-US", "en-GB"};
    struct Case
    {
        const char *preferred;
        QStringList installed;
        std::optional<QString> expected;
    };
    // Underscore separators are accepted. A bare language or another region falls back to an
    // installed model of the same language, with en-AU picking en-GB when both are installed.
    // Another language, empty, C, or an empty installed list give no locale.
    const Case cases[] = {
        {"en-US", us, "en-US"}, {"en_US", us, "en-US"},   {"en-GB", us, "en-US"},
        {"en", us, "en-US"},    {"en-AU", two, "en-GB"},  {"ja-JP", us, std::nullopt},
        {"", us, std::nullopt}, {"C", us, std::nullopt},  {"en-US", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preferred);
        EXPECT_EQ(PocketSphinxRecognizer::resolveLocale(c.preferred, c.installed), c.expected);
    }
    // The member overload, called with true, resolves en-GB to en-US.
    EXPECT_EQ(recognizer->resolveLocale("en-GB", true), std::optional<QString>("en-US"));
}

} // namespace
