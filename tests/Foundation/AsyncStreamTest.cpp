/*
 * Tests AsyncStream, whose create() returns a stream and a copyable producer-side continuation.
 * Values pushed are buffered and read in order by co_awaiting next(), which yields an empty
 * optional once the stream has ended. The tests end a stream by finish(), by dropping every
 * continuation copy, by dropping the stream itself, and by cancelling a waiting next(). They also
 * check termination callbacks and a producer running on another thread.
 */
#include "Foundation/AsyncStream.h"
#include "Fence.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QThread>
#include <vector>

using namespace solvane;

namespace {
// Reads values until next() yields an empty optional, then returns them all. The default token is
// one that is never cancelled.
QCoro::Task<std::vector<int>> drain(AsyncStream<int> &stream, CancellationToken token = {})
{
    std::vector<int> values;
    while (auto value = co_await stream.next(token))
        values.push_back(*value);
    co_return values;
}
} // namespace

TEST(AsyncStreamTest, BufferedValuesAreReadInOrderThenTheStreamEnds)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    EXPECT_TRUE(continuation.push(1));
    EXPECT_TRUE(continuation.push(2));
    continuation.finish();
    // After finish() a push returns false, and the 3 is never delivered.
    EXPECT_FALSE(continuation.push(3));
    EXPECT_EQ(test::await(drain(stream)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(stream.isFinished());
}

TEST(AsyncStreamTest, WaitingConsumerResumesOnPushAndOnFinish)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    std::vector<int> seen;
    bool ended = false;
    auto consumer = [&]() -> QCoro::Task<void> {
        while (auto v = co_await stream.next())
            seen.push_back(*v);
        ended = true;
    };
    // The task runs until its first co_await and suspends there, because nothing is buffered yet.
    auto task = consumer();
    EXPECT_TRUE(seen.empty());
    continuation.push(7);
    // Resumption after a push can happen later than the push itself, so the test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    continuation.push(8);
    continuation.finish();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

TEST(AsyncStreamTest, DroppingTheLastContinuationFinishesTheStream)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    {
        // The copy pushes 5 and is destroyed, but the stream stays open because the original
        // continuation still exists.
        auto copy = continuation;
        copy.push(5);
    }
    // Dropping the last continuation ends the stream; the buffered 5 is still read before next()
    // yields nothing.
    continuation = {};
    EXPECT_EQ(test::await(drain(stream)), (std::vector<int>{5}));
}

TEST(AsyncStreamTest, DroppingTheConsumerTerminatesOnceAndRefusesPushes)
{
    int terminations = 0;
    AsyncStream<int>::Continuation continuation;
    {
        // Leaving this scope destroys the stream, which runs the termination callback even though
        // the continuation copy lives on.
        auto [stream, c] = AsyncStream<int>::create();
        continuation = c;
        continuation.setOnTermination([&] { ++terminations; });
        continuation.push(1);
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(continuation.isTerminated());
    EXPECT_FALSE(continuation.push(2));
    // Finishing an already terminated continuation does not run the callback a second time.
    continuation.finish();
    EXPECT_EQ(terminations, 1);
}

TEST(AsyncStreamTest, DroppingTheStreamEndsAWaitingNextWithNothing)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    // Holding the stream in a unique_ptr lets the test destroy it while next() is still awaited.
    auto owned = std::make_unique<AsyncStream<int>>(std::move(stream));
    std::optional<std::optional<int>> result;
    // The outer optional is set once next() completes; an empty inner optional means the stream
    // ended.
    auto waiting = test::storeResult(owned->next(), result);
    test::fence();
    ASSERT_FALSE(result.has_value());

    owned.reset();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 500)) << "the consumer was left waiting";
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(continuation.push(1));
}

TEST(AsyncStreamTest, TerminationCallbackSetAfterTheEndRunsAtOnce)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    continuation.finish();
    bool ran = false;
    // A callback registered after the end is run within setOnTermination itself.
    continuation.setOnTermination([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(AsyncStreamTest, CancellingAWaitingNextEndsItWithNothing)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    CancellationSource source;
    std::optional<std::optional<int>> result;
    auto consumer = [&]() -> QCoro::Task<void> { result = co_await stream.next(source.token()); };
    auto task = consumer();
    test::fence();
    EXPECT_FALSE(result.has_value());
    source.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    // The stream itself still works after a cancelled wait.
    continuation.push(4);
    // The 4 is already buffered, so this next() completes at once.
    EXPECT_EQ(test::await(stream.next()), std::optional<int>(4));
}

TEST(AsyncStreamTest, ProducerOnAnotherThreadResumesTheConsumerOnItsOwnThread)
{
    auto [stream, continuation] = AsyncStream<int>::create();
    QThread *consumerThread = nullptr;
    std::vector<int> seen;
    bool ended = false;
    auto consumer = [&]() -> QCoro::Task<void> {
        while (auto v = co_await stream.next()) {
            seen.push_back(*v);
            consumerThread = QThread::currentThread();
        }
        ended = true;
    };
    auto task = consumer();
    // The producer thread holds its own copy of the continuation.
    std::unique_ptr<QThread> producer(QThread::create([c = continuation]() mutable {
        for (int i = 0; i < 1000; ++i)
            c.push(i);
        c.finish();
    }));
    // Drops the test's copy, so the producer's copy is the only one left.
    continuation = {};
    producer->start();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    producer->wait();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(seen[i], i);
    // Pushes came from the producer thread, but the consumer must resume on the thread that
    // awaited.
    EXPECT_EQ(consumerThread, QThread::currentThread());
}
