#include "Foundation/CancellationToken.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(CancellationTokenTest, CallbacksRunOnceOnCancelAndAtOnceWhenAlreadyCancelled)
{
    CancellationSource source;
    auto token = source.token();
    int calls = 0;
    auto registration = token.onCancel([&] { ++calls; });
    EXPECT_FALSE(token.isCancelled());
    source.cancel();
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);

    bool late = false;
    auto lateRegistration = token.onCancel([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(CancellationTokenTest, RemovedOrDestroyedRegistrationsAreNotCalled)
{
    CancellationSource source;
    int calls = 0;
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
    CancellationRegistration registration;
    {
        CancellationSource source;
        registration = source.token().onCancel([] {});
    }
    registration.remove();
    SUCCEED();
}
