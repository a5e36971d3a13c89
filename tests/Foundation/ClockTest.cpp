/*
 * Tests the Clock implementations. TestClock keeps virtual time and resumes due sleepers inside
 * advance(), in deadline order and with now() at each deadline. SystemClock sleeps in real time.
 * Both end a sleep early with false when its token is cancelled.
 */
#include "Foundation/Clock.h"
#include "Foundation/TestClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace solvane;
using namespace std::chrono_literals;

TEST(ClockTest, VirtualSleepsEndInDeadlineOrderAtTheirDeadlines)
{
    TestClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, double>> woke;
    auto sleeper = [&](int id, Duration d) -> QCoro::Task<void> {
        const bool elapsed = co_await clock.sleep(d);
        EXPECT_TRUE(elapsed);
        woke.emplace_back(id, toSeconds(clock.now() - start));
    };
    // The deadlines are 0.45, 0.09 and 0.6 s, started in that order; advancing 0.5 s must wake
    // sleeper 2 and then sleeper 1.
    auto a = sleeper(1, seconds(0.45));
    auto b = sleeper(2, seconds(0.09));
    auto c = sleeper(3, seconds(0.6));
    EXPECT_EQ(clock.pendingSleeps(), 3);
    clock.advance(seconds(0.5));
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_EQ(woke[0].first, 2);
    // now() reads the sleeper's own deadline and not the 0.5 target of advance().
    EXPECT_DOUBLE_EQ(woke[0].second, 0.09);
    EXPECT_EQ(woke[1].first, 1);
    EXPECT_DOUBLE_EQ(woke[1].second, 0.45);
    // This brings the total to 0.6 s, which reaches sleeper 3's deadline exactly.
    clock.advance(seconds(0.1));
    ASSERT_EQ(woke.size(), 3u);
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST(ClockTest, SleepsStartedByAResumedSleeperInsideTheSameAdvanceAlsoEnd)
{
    TestClock clock;
    int ticks = 0;
    auto poller = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 10; ++i) {
            co_await clock.sleep(50ms);
            ++ticks;
        }
    };
    auto task = poller();
    // Each resumed sleeper starts another 50 ms sleep within the same advance; ten of them add up
    // to exactly the 500 ms advanced.
    clock.advance(500ms);
    EXPECT_EQ(ticks, 10);
}

TEST(ClockTest, CancellationEndsASleepEarlyWithFalse)
{
    for (bool virtualTime : {true, false}) {
        SCOPED_TRACE(virtualTime ? "test clock" : "system clock");
        TestClock testClock;
        SystemClock systemClock;
        // The same checks run against both clocks through the base reference.
        Clock &clock = virtualTime ? static_cast<Clock &>(testClock) : systemClock;
        CancellationSource source;
        std::optional<bool> result;
        auto sleeper = [&]() -> QCoro::Task<void> { result = co_await clock.sleep(std::chrono::hours(1), source.token()); };
        auto task = sleeper();
        // One pass of the event loop so the sleeper reaches its suspended sleep.
        QCoreApplication::processEvents();
        EXPECT_FALSE(result.has_value());
        source.cancel();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        // An already cancelled token does not sleep at all.
        EXPECT_FALSE(test::await(clock.sleep(std::chrono::hours(1), source.token())));
    }
}

TEST(ClockTest, SystemClockSleepsForRealAndIsMonotonic)
{
    SystemClock clock;
    const auto before = clock.now();
    EXPECT_TRUE(test::await(clock.sleep(20ms)));
    // The time elapsed, as measured by the clock itself, covers at least the whole sleep.
    EXPECT_GE(clock.now() - before, 20ms);
}
