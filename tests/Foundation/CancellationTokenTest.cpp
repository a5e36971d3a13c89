/*
 * Tests CancellationSource, the tokens it hands out and the registrations that onCancel returns.
 * The checks cover callbacks running once on cancel or at once when the token is already
 * cancelled, removed and destroyed registrations, default tokens, a source dropped without
 * cancelling, and destruction racing with a running callback across threads. They also check
 * callbacks that remove their own registration or destroy their source.
 */
#include "Foundation/CancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace solvane;

TEST(CancellationTokenTest, CallbacksRunOnceOnCancelAndAtOnceWhenAlreadyCancelled)
{
    CancellationSource source;
    auto token = source.token();
    int calls = 0;
    auto registration = token.onCancel([&] { ++calls; });
    EXPECT_FALSE(token.isCancelled());
    source.cancel();
    // A second cancel must not call the callbacks again.
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);

    bool late = false;
    // Registering on an already cancelled token runs the callback inside onCancel.
    auto lateRegistration = token.onCancel([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(CancellationTokenTest, RemovedOrDestroyedRegistrationsAreNotCalled)
{
    CancellationSource source;
    int calls = 0;
    // The weights 1, 10 and 100 make the final sum show which callbacks ran: 1 means only the kept
    // one did.
    auto kept = source.token().onCancel([&] { calls += 1; });
    auto removed = source.token().onCancel([&] { calls += 10; });
    removed.remove();
    { auto scoped = source.token().onCancel([&] { calls += 100; }); }
    source.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CancellationTokenTest, DefaultTokenIsNeverCancelled)
{
    CancellationToken token;
    bool called = false;
    auto registration = token.onCancel([&] { called = true; });
    EXPECT_FALSE(token.isCancelled());
    EXPECT_FALSE(called);
}

TEST(CancellationTokenTest, RegistrationOutlivingItsSourceIsHarmless)
{
    bool called = false;
    CancellationRegistration registration;
    CancellationToken token;
    {
        CancellationSource source;
        token = source.token();
        registration = token.onCancel([&] { called = true; });
    }
    // A source that ends without cancelling calls nobody, and its tokens
    // stay uncancelled.
    EXPECT_FALSE(called);
    EXPECT_FALSE(token.isCancelled());
    // After the source is gone, removing the registration twice must be harmless.
    registration.remove();
    registration.remove();
    EXPECT_FALSE(called);
    auto late = token.onCancel([&] { called = true; });
    EXPECT_FALSE(called);
}

// Destroying a registration while its callback runs on another thread waits
// for the callback to return: afterwards it may own nothing it touches.
TEST(CancellationTokenTest, DestroyingARegistrationWaitsForItsRunningCallback)
{
    CancellationSource source;
    std::atomic<bool> started{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> ranAfterDestruction{false};
    // The registration is held on the heap so it can be destroyed at a chosen moment.
    auto registration = std::make_unique<CancellationRegistration>(source.token().onCancel([&] {
        started = true;
        // The sleep keeps the callback running while the main thread destroys the registration.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ranAfterDestruction = destroyed.load();
    }));
    std::thread canceller([&] { source.cancel(); });
    // Waiting until the callback has started makes the reset race against a callback that is
    // already running.
    while (!started.load())
        std::this_thread::yield();
    registration.reset();
    // This flag is set only after reset() returns, so the callback reads true only if it ran past
    // the destructor.
    destroyed = true;
    canceller.join();
    EXPECT_FALSE(ranAfterDestruction.load());
}

// The same race at every phase: cancel on one thread, destroy on another.
// Once the destructor has returned the callback must neither start nor still
// be running.
TEST(CancellationTokenTest, NoCallbackRunsAfterItsRegistrationIsDestroyed)
{
    int lateCalls = 0;
    // Many rounds, so the cancel and the destroy meet at varied points in each other's work.
    for (int round = 0; round < 2000; ++round) {
        CancellationSource source;
        std::atomic<bool> destroyed{false};
        std::atomic<bool> late{false};
        auto registration = std::make_unique<CancellationRegistration>(source.token().onCancel([&] {
            for (int spin = 0; spin < 20; ++spin)
                std::this_thread::yield();
            if (destroyed.load())
                late = true;
        }));
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            // The canceller spins until go is set, so cancel() starts close to the reset on the
            // main thread.
            while (!go.load()) {
            }
            source.cancel();
        });
        go = true;
        registration.reset();
        destroyed = true;
        canceller.join();
        lateCalls += late.load() ? 1 : 0;
    }
    EXPECT_EQ(lateCalls, 0);
}

TEST(CancellationTokenTest, ACallbackMayRemoveItsOwnRegistration)
{
    CancellationSource source;
    CancellationRegistration registration;
    int calls = 0;
    registration = source.token().onCancel([&] {
        ++calls;
        // The test completes only if removing the registration from inside its own callback
        // returns.
        registration.remove();
    });
    source.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CancellationTokenTest, ACallbackMayDestroyItsSource)
{
    auto source = std::make_unique<CancellationSource>();
    int calls = 0;
    auto first = source->token().onCancel([&] {
        ++calls;
        // Destroys the source in the middle of its own cancel(); calls reaching 2 shows that the
        // second callback still ran.
        source.reset();
    });
    auto second = source->token().onCancel([&] { ++calls; });
    source->cancel();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(source);
}
