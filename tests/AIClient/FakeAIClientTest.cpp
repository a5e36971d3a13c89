/*
 * Checks that FakeAIClient replays scripted replies in order, one per complete() call, and records
 * each request and whether its reply was cancelled. The first test drains two scripted replies
 * through collect(). The second drops a reply mid-stream to show that destroying it cancels it and
 * that later pushes are refused.
 */
#include "AIClient/FakeAIClient.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(FakeAIClientTest, ScriptedRepliesEndNormallyOrWithTheirFailure)
{
    FakeAIClient client;
    client.enqueuePieces({QStringLiteral("Hel"), QStringLiteral("lo")});
    // The failure's partial pieces are delivered before its error.
    client.enqueueFailure(AIClientError::http(500), {QStringLiteral("partial")});

    auto first = client.complete({ProxyMode::quickRewrite, QStringLiteral("hi")});
    auto collected = test::await(first.collect());
    EXPECT_EQ(collected.text, QStringLiteral("Hello"));
    EXPECT_FALSE(collected.error);

    auto second = client.complete({ProxyMode::askText, QStringLiteral("q"), QStringLiteral("sel")});
    collected = test::await(second.collect());
    EXPECT_EQ(collected.pieces, QStringList{QStringLiteral("partial")});
    EXPECT_EQ(collected.error, AIClientError::http(500));

    ASSERT_EQ(client.completionCount(), 2);
    // Index 1 is the second request, the only one given a selection.
    EXPECT_EQ(client.requests()[1].selection, QStringLiteral("sel"));
    EXPECT_FALSE(client.wasCancelled(0));
}

TEST(FakeAIClientTest, DroppingAnOpenReplyCancelsIt)
{
    FakeAIClient client;
    // One piece is scripted with the last flag set; the reply is read once and still open when the
    // inner scope ends.
    client.enqueue({{QStringLiteral("a")}, std::nullopt, true});
    {
        auto reply = client.complete({ProxyMode::askText, QStringLiteral("q")});
        EXPECT_EQ(test::await(reply.next()), QStringLiteral("a"));
    }
    EXPECT_TRUE(client.wasCancelled(0));
    // Once cancelled, pushing to reply 0 returns false.
    EXPECT_FALSE(client.push(0, QStringLiteral("late")));
}
