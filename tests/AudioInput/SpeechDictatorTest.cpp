/*
 * Drives SpeechDictator against a fake recognizer, a fake permission requester, a test clock and
 * in-memory defaults. It covers the order of start, how failed starts map to errors, the silence
 * timings, stop and terminal events, cancelling a start, destroying the dictator, the switched
 * factory, and LivePermissionRequester. The fixture's fakes stay in the test's hands so it can
 * feed partials, levels and ends and move time. queued() drains the event stream without waiting
 * and finished() checks that it ended. A test that replaces a fake must do so before make(), which
 * captures the pointers as they are then.
 */
#include "AudioInput/FakePermissionRequester.h"
#include "AudioInput/FakeSpeechRecognizer.h"
#include "AudioInput/OnDeviceDictationFactory.h"
#include "AudioInput/SpeechDictator.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "Fence.h"
#include "Platform/Audio/AudioDeviceListWait.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Preferences/AudioInputPreferences.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;

namespace {

// The fixture's shared fakes are handed to each dictator it builds, so later changes to them reach
// that dictator.
class SpeechDictatorTest : public testing::Test
{
public:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<FakePermissionRequester> permissions = std::make_shared<FakePermissionRequester>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();

    // Every test begins with en-US chosen. The cases that change it reset it themselves.
    void SetUp() override { AudioInputPreferences(defaults).setLocaleIdentifier(QStringLiteral("en-US")); }

    std::unique_ptr<SpeechDictator> make(bool autoStop)
    {
        // The lambda copies the shared pointer instead of capturing the fixture. Each call builds
        // AudioInputPreferences anew, so it sees whatever the test wrote into defaults after
        // make().
        auto store = defaults;
        return std::make_unique<SpeechDictator>(clock, recognizer, permissions,
                                                [store] { return AudioInputPreferences(store); }, autoStop);
    }
    std::unique_ptr<SpeechDictator> started(bool autoStop)
    {
        auto dictator = make(autoStop);
        const auto result = awaitWithin(dictator->start());
        // EXPECT rather than ASSERT, so the dictator is still returned to the test even when the
        // start fails.
        EXPECT_TRUE(result.ok());
        return dictator;
    }

    // What the stream holds now, without waiting.
    static std::vector<DictationEvent> queued(SpeechDictator &dictator)
    {
        test::fence();
        std::vector<DictationEvent> events;
        // tryNext yields nothing once the queue is empty, which ends the loop without waiting for
        // later events.
        while (auto event = dictator.events().tryNext())
            events.push_back(*event);
        return events;
    }
    // Whether the stream has finished (after the queued events).
    static bool finished(SpeechDictator &dictator)
    {
        // Meant to be called after queued(). The stream counts as finished when next() yields no
        // event instead of a further one.
        return !awaitWithin(dictator.events().next(), 2000).has_value();
    }
    static std::vector<DictationEvent> withoutLevels(std::vector<DictationEvent> events)
    {
        // Removes level events so that only the partial and terminal events are compared.
        std::erase_if(events, [](const DictationEvent &e) { return e.kind == DictationEvent::Kind::level; });
        return events;
    }
};

using Events = std::vector<DictationEvent>;

TEST_F(SpeechDictatorTest, StartAsksBothPermissionsThenResolvesTheLocaleThenStartsOneSession)
{
    // The selected input UID must reach startSession unchanged, as the expected call text shows.
    AudioInputPreferences(defaults).setSelectedInputUID(QStringLiteral("usb-mic"));
    auto dictator = started(true);
    EXPECT_EQ(permissions->microphoneRequests(), 1);
    // resolveLocale comes strictly before startSession, and each is called once. The true in both
    // mirrors the on-device preference.
    EXPECT_EQ(recognizer->calls(),
              (QStringList{"resolveLocale(en-US, true)", "startSession(en-US, true, usb-mic)"}));
    EXPECT_TRUE(queued(*dictator).empty()) << "nothing is yielded at the start";

    // A second start while active changes nothing.
    EXPECT_TRUE(awaitWithin(dictator->start()).ok());
    // Still two calls, so the second start reached neither the locale lookup nor the session.
    EXPECT_EQ(recognizer->calls().size(), 2);
}

TEST_F(SpeechDictatorTest, FailedStartsThrowTheirErrorYieldNothingAndLeaveNoSession)
{
    struct Case
    {
        const char *name;
        std::function<void(SpeechDictatorTest &)> arrange;
        DictationError expected;
    };
    // Each case arranges one fault and names the DictationError the start must fail with. Denied
    // and restricted speech both map to speechDenied.
    const Case cases[] = {
        {"speech refused", [](auto &t) { t.permissions->setSpeechStatus(SpeechAuthStatus::denied); },
         DictationError::speechDenied()},
        {"speech restricted", [](auto &t) { t.permissions->setSpeechStatus(SpeechAuthStatus::restricted); },
         DictationError::speechDenied()},
        {"microphone refused", [](auto &t) { t.permissions->setMicrophoneGranted(false); },
         DictationError::micDenied()},
        {"no recogniser for Japanese",
         [](auto &t) { AudioInputPreferences(t.defaults).setLocaleIdentifier(QStringLiteral("ja-JP")); },
         DictationError::languageUnavailable("Japanese", true)},
        {"on-device setting off",
         [](auto &t) {
             // German with the on-device setting off expects languageUnavailable("German", false).
             // The flag follows the preference, while the Japanese case keeps it true.
             AudioInputPreferences(t.defaults).setLocaleIdentifier(QStringLiteral("de_DE"));
             AudioInputPreferences(t.defaults).setPreferOnDevice(false);
         },
         DictationError::languageUnavailable("German", false)},
        {"engine cannot start", [](auto &t) { t.recognizer->setStartFailure("no input"); },
         DictationError::audioEngine("no input")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes and default preferences each time, because earlier cases left a refusal or
        // failure set. This has to happen before make(), which captures the current pointers.
        permissions = std::make_shared<FakePermissionRequester>();
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        AudioInputPreferences(defaults).setLocaleIdentifier(QStringLiteral("en-US"));
        AudioInputPreferences(defaults).setPreferOnDevice(true);
        c.arrange(*this);
        auto dictator = make(true);
        const auto result = awaitWithin(dictator->start());
        ASSERT_FALSE(result.ok());
        // error().error is optional, so a cancelled or otherwise untyped failure would not compare
        // equal here.
        EXPECT_EQ(result.error().error, std::optional<DictationError>(c.expected));
        EXPECT_FALSE(recognizer->isRunning());
        EXPECT_TRUE(queued(*dictator).empty());
        // No pending sleep means a failed start armed no watchdog.
        EXPECT_EQ(clock->pendingSleeps(), 0) << "no timer after a failed start";
    }
}

// Both "-" and "_" separators are accepted. An unknown identifier, and the empty one, come back
// unchanged.
TEST_F(SpeechDictatorTest, DisplayNameIsTheLanguageNameOrTheIdentifier)
{
    EXPECT_EQ(SpeechDictator::displayName("ja-JP"), "Japanese");
    EXPECT_EQ(SpeechDictator::displayName("en_GB"), "English");
    EXPECT_EQ(SpeechDictator::displayName("el"), "Greek");
    EXPECT_EQ(SpeechDictator::displayName("zz-Unknown"), "zz-Unknown");
    EXPECT_EQ(SpeechDictator::displayName(""), "");
}

TEST_F(SpeechDictatorTest, WithoutAChosenLocaleTheSystemsIsRecognisedAndTheCLocaleIsUSEnglish)
{
    // The C locale is special-cased to en-US. The others come back with an underscore separator.
    EXPECT_EQ(SpeechDictator::systemLocaleIdentifier(QLocale::c()), "en-US");
    EXPECT_EQ(SpeechDictator::systemLocaleIdentifier(QLocale(QLocale::German, QLocale::Germany)), "de_DE");
    EXPECT_EQ(SpeechDictator::systemLocaleIdentifier(QLocale(QLocale::English, QLocale::UnitedKingdom)), "en_GB");
}

TEST_F(SpeechDictatorTest, WithNothingRecognisedTheWatchdogEndsTheDictationAfterEightSeconds)
{
    auto dictator = started(true);
    // At 7.9 s nothing has happened. The extra 0.1 s reaches exactly eight seconds, when the
    // watchdog yields silenceStopped with empty text and ends the stream.
    clock->advance(seconds(7.9));
    EXPECT_TRUE(queued(*dictator).empty());
    clock->advance(seconds(0.1));
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::silenceStopped("")}));
    EXPECT_TRUE(finished(*dictator));
    EXPECT_FALSE(recognizer->isRunning());
}

TEST_F(SpeechDictatorTest, TheFirstPartialCancelsTheWatchdogEvenWhenEmpty)
{
    auto dictator = started(true);
    clock->advance(seconds(2));
    // An empty first partial at 2 s still cancels the watchdog. Since the text did not change, no
    // silence stop is armed either.
    recognizer->partial("");
    clock->advance(seconds(60));
    // An unchanged (empty) text arms no silence stop: it runs until stopped.
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("")}));
    dictator->stop();
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::final("")}));
    EXPECT_TRUE(finished(*dictator));
}

// The silence stop comes 1.5 s after the last changed partial. The second partial arrives at 1 s,
// at 2.4 s nothing has fired yet, and at 2.5 s it stops with "please call".
TEST_F(SpeechDictatorTest, SilenceAfterTheLastChangedPartialEndsWithItsText)
{
    auto dictator = started(true);
    recognizer->partial("please");
    clock->advance(seconds(1));
    recognizer->partial("please call");
    clock->advance(seconds(1.4));
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("please"), DictationEvent::partial("please call")}));
    clock->advance(seconds(0.1));
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::silenceStopped("please call")}));
    EXPECT_TRUE(finished(*dictator));
    // The silence stop closes the session itself, so stopSession is the recognizer's last call.
    EXPECT_EQ(recognizer->calls().back(), "stopSession");
}

TEST_F(SpeechDictatorTest, ARepeatedPartialDoesNotPushTheStopBackButLoudInputDoes)
{
    {
        SCOPED_TRACE("repeated text");
        auto dictator = started(true);
        // The repeated "hello" at 1 s does not re-arm the timer. It fires 1.5 s after the first
        // one, at 1.5 s.
        recognizer->partial("hello");
        clock->advance(seconds(1));
        recognizer->partial("hello");
        clock->advance(seconds(0.5));
        EXPECT_EQ(withoutLevels(queued(*dictator)),
                  (Events{DictationEvent::partial("hello"), DictationEvent::partial("hello"),
                          DictationEvent::silenceStopped("hello")}));
    }
    {
        SCOPED_TRACE("loud input");
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        auto dictator = started(true);
        recognizer->partial("hello");
        clock->advance(seconds(1));
        // 0.18 leaves the timer alone but 0.19 re-arms it at 1 s. So at 2.4 s there is still
        // nothing, and it stops at 2.5 s.
        recognizer->level(0.18f); // not loud enough
        recognizer->level(0.19f);
        clock->advance(seconds(1.4));
        EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("hello"), DictationEvent::levelOf(0.18f),
                                             DictationEvent::levelOf(0.19f)}));
        clock->advance(seconds(0.1));
        EXPECT_EQ(queued(*dictator), (Events{DictationEvent::silenceStopped("hello")}));
    }
    {
        SCOPED_TRACE("loud input without a pending stop arms nothing");
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        auto dictator = started(true);
        // With no changed text there is no pending stop, so even a 0.9 level starts none.
        recognizer->partial("");
        recognizer->level(0.9f);
        clock->advance(seconds(30));
        EXPECT_EQ(withoutLevels(queued(*dictator)), (Events{DictationEvent::partial("")}));
    }
}

TEST_F(SpeechDictatorTest, WithAutomaticStopOffNoTimerRunsAndStopGivesTheLatestText)
{
    auto dictator = started(false);
    // Automatic stop off arms no timer, either at the start or after partials.
    EXPECT_EQ(clock->pendingSleeps(), 0);
    recognizer->partial("call me");
    recognizer->partial("call me tomorrow");
    EXPECT_EQ(clock->pendingSleeps(), 0);
    clock->advance(seconds(60));
    // stop() turns the latest partial into the final, since no transcript was set.
    dictator->stop();
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("call me"), DictationEvent::partial("call me tomorrow"),
                                         DictationEvent::final("call me tomorrow")}));
    EXPECT_TRUE(finished(*dictator));

    // Stopped twice, or while idle: nothing more.
    dictator->stop();
    // A dictator that never started yields nothing on stop. The single startSession across both
    // dictators shows neither stop started anything.
    auto idle = make(false);
    idle->stop();
    EXPECT_TRUE(queued(*idle).empty());
    EXPECT_TRUE(recognizer->calls().filter("startSession").size() == 1);
}

TEST_F(SpeechDictatorTest, StopPrefersTheTranscriptOfEverythingHeard)
{
    auto dictator = started(false);
    recognizer->partial("call me");
    // A transcript set on the recognizer wins over the last partial when stop builds the final.
    recognizer->setFinalTranscript(QStringLiteral("call me tomorrow morning"));
    dictator->stop();
    EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("call me"),
                                         DictationEvent::final("call me tomorrow morning")}));
}

TEST_F(SpeechDictatorTest, EachOtherEndYieldsOneTerminalEventAndNothingAfterIt)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeSpeechRecognizer &)> end;
        DictationEvent expected;
    };
    // Each way the recognizer can end maps to exactly one terminal event. A final result ends
    // cleanly, while an error or unavailability becomes failed.
    const Case cases[] = {
        {"final result", [](auto &r) { r.final("see you"); }, DictationEvent::final("see you")},
        {"recognition error", [](auto &r) { r.error("decoder broke"); },
         DictationEvent::failed(DictationError::recognition("decoder broke"))},
        {"input gone", [](auto &r) { r.unavailable(); },
         DictationEvent::failed(DictationError::recognizerUnavailable())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        auto dictator = started(true);
        recognizer->partial("see");
        c.end(*recognizer);
        // Late deliveries: an error after the final, another final, levels.
        recognizer->error("late");
        recognizer->final("late");
        recognizer->unavailable();
        recognizer->level(0.5f);
        dictator->stop();
        clock->advance(seconds(20));
        EXPECT_EQ(queued(*dictator), (Events{DictationEvent::partial("see"), c.expected}));
        EXPECT_TRUE(finished(*dictator));
        EXPECT_FALSE(recognizer->isRunning());
        // No sleeps remain, so the terminal event also cancelled the silence timers.
        EXPECT_EQ(clock->pendingSleeps(), 0);
    }
}

TEST_F(SpeechDictatorTest, StopDuringStartCancelsItAndTheMicrophoneIsNeverLeftOn)
{
    {
        SCOPED_TRACE("while asking for the microphone");
        // The permission answer is held, so stop() lands while start() is still waiting on it.
        permissions->hold();
        auto dictator = make(false);
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator->start(), result);
        dictator->stop();
        permissions->answer();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
        // The start resolves as cancelled and never reaches startSession, so the microphone is
        // never opened.
        EXPECT_TRUE(recognizer->calls().filter("startSession").isEmpty()) << "capture never started";
        recognizer->level(0.5f);
        EXPECT_TRUE(queued(*dictator).empty());
    }
    {
        SCOPED_TRACE("while the session starts");
        permissions = std::make_shared<FakePermissionRequester>();
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        // The session start is held instead, so this time stop() arrives while startSession is in
        // progress.
        recognizer->holdStart();
        auto dictator = make(true);
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator->start(), result);
        ASSERT_TRUE(test::waitUntil([&] { return recognizer->isStarting(); }));
        dictator->stop();
        recognizer->releaseStart();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
        // The session that finished opening after the stop is closed at once. Late partials,
        // levels and time then yield nothing.
        EXPECT_FALSE(recognizer->isRunning()) << "stopped before start returned";
        recognizer->partial("late");
        recognizer->level(0.5f);
        clock->advance(seconds(20));
        EXPECT_TRUE(queued(*dictator).empty());
        EXPECT_EQ(clock->pendingSleeps(), 0);
    }
    {
        SCOPED_TRACE("the caller's token");
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->holdStart();
        auto dictator = make(true);
        // Cancelling the caller's token has the same effect as stop() during the session start.
        CancellationSource cancel;
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator->start(cancel.token()), result);
        ASSERT_TRUE(test::waitUntil([&] { return recognizer->isStarting(); }));
        cancel.cancel();
        recognizer->releaseStart();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
        EXPECT_FALSE(recognizer->isRunning());
    }
}

TEST_F(SpeechDictatorTest, DestroyingTheDictatorEndsEverythingQuietly)
{
    {
        SCOPED_TRACE("while active");
        auto dictator = started(true);
        recognizer->partial("half a");
        EXPECT_GT(clock->pendingSleeps(), 0);
        // Destroying mid-utterance, with a silence timer pending, stops the session and cancels
        // every timer.
        dictator.reset();
        test::fence();
        EXPECT_FALSE(recognizer->isRunning());
        EXPECT_EQ(clock->pendingSleeps(), 0) << "timers cancelled";
        // Late deliveries reach nobody.
        recognizer->partial("half a sentence");
        recognizer->level(0.9f);
        recognizer->error("late");
        clock->advance(seconds(20));
    }
    {
        SCOPED_TRACE("while starting");
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->holdStart();
        auto dictator = make(true);
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator->start(), result);
        ASSERT_TRUE(test::waitUntil([&] { return recognizer->isStarting(); }));
        // The start still resolves, as cancelled. The session that opened afterwards is shut, with
        // stopSession as the last call.
        dictator.reset();
        recognizer->releaseStart();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
        EXPECT_FALSE(recognizer->isRunning()) << "the session that opened after all is closed";
        EXPECT_EQ(recognizer->calls().back(), "stopSession");
    }
}

TEST_F(SpeechDictatorTest, TheSwitchPicksTheFactoryAtEveryDictation)
{
    QStringList built;
    // Both factories return nullptr, since only which one gets called is checked.
    auto cloud = [&](bool) -> std::shared_ptr<SpeechDictating> {
        built.append("cloud");
        return nullptr;
    };
    auto local = [&](bool) -> std::shared_ptr<SpeechDictating> {
        built.append("on-device");
        return nullptr;
    };
    // The key is read at each call, not when the factory is built, so the same factory gives
    // cloud, on-device, cloud.
    auto factory = switchedDictationFactory(defaults, cloud, local);
    factory(false);
    defaults->setBool(AudioInputPreferences::onDeviceDictationKey, true);
    factory(false);
    defaults->setBool(AudioInputPreferences::onDeviceDictationKey, false);
    factory(false);
    EXPECT_EQ(built, (QStringList{"cloud", "on-device", "cloud"}));
}

} // namespace

namespace {

TEST(LivePermissionRequesterTest, SpeechIsGrantedWhileTheModelIsInstalled)
{
    bool installed = true;
    // With no device source, speech follows the model check at every request and the microphone is
    // granted.
    LivePermissionRequester permissions(nullptr, [&] { return installed; });
    EXPECT_EQ(test::await(permissions.requestSpeechAuthorization()), SpeechAuthStatus::granted);
    installed = false;
    EXPECT_EQ(test::await(permissions.requestSpeechAuthorization()), SpeechAuthStatus::denied);
    EXPECT_TRUE(test::await(permissions.requestMicrophone()));
}

TEST(LivePermissionRequesterTest, TheMicrophoneIsJudgedOnceTheDeviceListIsKnown)
{
    // Just after start the list is empty because it is not read yet.
    auto devices = std::make_shared<FakeAudioDevices>();
    devices->plug(FakeAudioDevices::device("usb", "USB Microphone"));
    // A device is plugged in, but the list counts as not read yet, as just after start.
    devices->setListKnown(false);
    auto clock = std::make_shared<TestClock>();
    LivePermissionRequester permissions(devices, nullptr,
                                        [devices, clock] { return waitForDeviceList(devices, devices, clock, seconds(3)); });
    std::optional<bool> granted;
    auto asking = [](LivePermissionRequester *p, std::optional<bool> *out) -> QCoro::Task<void> {
        *out = co_await p->requestMicrophone();
    }(&permissions, &granted);
    test::fence();
    // After the fence the request is still pending: no answer is given while the list is unread.
    EXPECT_EQ(granted, std::nullopt) << "decided on a list not read yet";
    devices->setListKnown(true);
    EXPECT_TRUE(test::waitUntil([&] { return granted.has_value(); }, 2000));
    // Once the list is known and holds the USB device, the pending request resolves true.
    EXPECT_EQ(granted, std::optional<bool>(true));

    // Read and empty: no microphone.
    devices->unplug("usb");
    // A list that has been read and is empty gives an immediate false.
    EXPECT_FALSE(test::await(permissions.requestMicrophone()));
}

} // namespace
