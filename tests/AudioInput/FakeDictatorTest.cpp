/*
 * Pins the behaviour of FakeDictator, the double other tests use in place of a SpeechDictating.
 * Each test drives start, send, stop and the hold and release of start, then reads the event
 * stream and the state. drain returns only once the stream ends or stays quiet for the whole wait.
 * That lets a test compare the full ordered list of events at once.
 */
#include "AudioInput/FakeDictator.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;

namespace {

// Stops at the first empty result from awaitWithin, which comes when the stream finishes or 2000
// ms pass with no event. A stream that never ends therefore costs the full timeout per call.
std::vector<DictationEvent> drain(SpeechDictating &dictator)
{
    std::vector<DictationEvent> events;
    while (auto event = awaitWithin(dictator.events().next(), 2000))
        events.push_back(*event);
    return events;
}

// The popup's tests lean on this double behaving like a real dictator.
TEST(FakeDictatorTest, StopYieldsTheScriptOnceAndFinishes)
{
    FakeDictator dictator;
    dictator.setEventsOnStop({DictationEvent::levelOf(0.5f), DictationEvent::final("hello")});
    ASSERT_TRUE(awaitWithin(dictator.start()).ok());
    dictator.send(DictationEvent::levelOf(0.1f));
    dictator.stop();
    // The second stop must not replay the script; the drained list holds it just once.
    dictator.stop();
    // Events sent while recording come first, then the script from setEventsOnStop in its given
    // order.
    EXPECT_EQ(drain(dictator), (std::vector<DictationEvent>{DictationEvent::levelOf(0.1f), DictationEvent::levelOf(0.5f),
                                                            DictationEvent::final("hello")}));
    EXPECT_EQ(dictator.state(), FakeDictator::State::ended);
}

TEST(FakeDictatorTest, StopBeforeStartDoesNothing)
{
    FakeDictator dictator;
    // With no start, stop leaves the state idle and queues no event.
    dictator.stop();
    EXPECT_EQ(dictator.state(), FakeDictator::State::idle);
    EXPECT_FALSE(dictator.events().tryNext());
}

TEST(FakeDictatorTest, HeldStartEndsCancelledOnStopOrToken)
{
    {
        FakeDictator dictator;
        // holdStart keeps start pending in the starting state. The three blocks end it by stop, by
        // cancelling the token, or by releaseStart. Only release gives an ok result and reaches
        // recording; the other two give a cancelled error.
        dictator.holdStart();
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator.start(), result);
        EXPECT_EQ(dictator.state(), FakeDictator::State::starting);
        dictator.stop();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
        EXPECT_EQ(dictator.state(), FakeDictator::State::idle);
    }
    {
        FakeDictator dictator;
        dictator.holdStart();
        CancellationSource source;
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator.start(source.token()), result);
        source.cancel();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->error().isCancelled());
    }
    {
        FakeDictator dictator;
        dictator.holdStart();
        std::optional<DictationStartResult> result;
        auto running = test::storeResult(dictator.start(), result);
        dictator.releaseStart();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->ok());
        EXPECT_EQ(dictator.state(), FakeDictator::State::recording);
    }
}

TEST(FakeDictatorTest, StartFailureYieldsNothing)
{
    FakeDictator dictator;
    // A configured start failure comes back as the start result's error, and no event is queued.
    dictator.setStartFailure(DictationError::micDenied());
    auto result = awaitWithin(dictator.start());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().error, DictationError::micDenied());
    EXPECT_FALSE(dictator.events().tryNext());
}

TEST(FakeDictatorTest, FactoryKeepsEachDictatorWithItsFlag)
{
    auto made = std::make_shared<std::vector<std::shared_ptr<FakeDictator>>>();
    // The factory appends each dictator it makes to the shared vector and runs the configure
    // callback on it. Its bool argument becomes autoStopOnSilence, so each stored dictator keeps
    // the flag it was made with.
    auto factory = FakeDictator::factory(made, [](FakeDictator &d) { d.setEventsOnStop({DictationEvent::final("x")}); });
    auto first = factory(false);
    auto second = factory(true);
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ(made->at(0).get(), first.get());
    EXPECT_FALSE(made->at(0)->autoStopOnSilence());
    EXPECT_TRUE(made->at(1)->autoStopOnSilence());
    EXPECT_NE(first.get(), second.get());
}

} // namespace
