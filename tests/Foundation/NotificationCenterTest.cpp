/*
 * Tests name-based notification delivery. Observers get only posts of their own name, with the
 * post's user info. Removing or dropping a token stops delivery, even during a post already in
 * progress. Posts from a worker thread arrive on the thread that owns the center, and a
 * notification stream acts as an observer until it goes out of scope.
 */
#include "Foundation/NotificationCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QThread>

using namespace solvane;

TEST(NotificationCenterTest, ObserversReceiveOnlyTheirNameWithUserInfo)
{
    NotificationCenter center;
    QVariantMap received;
    int others = 0;
    auto token = center.addObserver("io.solvane.screenCapturePolicyChanged",
                                    [&](const Notification &n) { received = n.userInfo; });
    auto other = center.addObserver("io.solvane.dockPolicyChanged", [&](const Notification &) { ++others; });
    center.post("io.solvane.screenCapturePolicyChanged", {{"allowed", false}});
    EXPECT_EQ(received.value("allowed"), QVariant(false));
    EXPECT_EQ(others, 0);
}

TEST(NotificationCenterTest, RemovedTokensStopDeliveryEvenDuringAPost)
{
    NotificationCenter center;
    int first = 0, second = 0;
    ObserverToken secondToken;
    // The first observer removes the second within the same post. The second count staying at zero
    // shows that a token's state is checked at call time, not fixed when the post began.
    auto firstToken = center.addObserver("n", [&](const Notification &) {
        ++first;
        secondToken.remove();
    });
    secondToken = center.addObserver("n", [&](const Notification &) { ++second; });
    center.post("n");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    { ObserverToken scoped = center.addObserver("n", [&](const Notification &) { ++second; }); }
    center.post("n");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenterTest, PostsFromOtherThreadsAreDeliveredOnTheMainThread)
{
    NotificationCenter center;
    QThread *deliveredOn = nullptr;
    auto token = center.addObserver("n", [&](const Notification &) { deliveredOn = QThread::currentThread(); });
    // The post runs on the worker thread, but delivery is queued to the main thread. The observer
    // may not have run yet when wait returns, hence the waitUntil below.
    std::unique_ptr<QThread> thread(QThread::create([&] { center.post("n"); }));
    thread->start();
    thread->wait();
    ASSERT_TRUE(test::waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST(NotificationCenterTest, NotificationStreamDeliversUntilDropped)
{
    NotificationCenter center;
    {
        auto stream = center.notifications("io.solvane.app.usageDidChange");
        EXPECT_EQ(center.observerCount("io.solvane.app.usageDidChange"), 1);
        center.post("io.solvane.app.usageDidChange", {{"n", 1}});
        center.post("io.solvane.app.usageDidChange", {{"n", 2}});
        // The stream buffers both posts before the first next() and yields them in posting order.
        auto first = test::await(stream.next());
        auto second = test::await(stream.next());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->userInfo.value("n"), 1);
        EXPECT_EQ(second->userInfo.value("n"), 2);
    }
    // The dropped stream's observer is gone: posting again reaches nobody.
    ASSERT_TRUE(test::waitUntil([&] { return center.observerCount("io.solvane.app.usageDidChange") == 0; }, 2000));
    center.post("io.solvane.app.usageDidChange");
    EXPECT_EQ(center.observerCount("io.solvane.app.usageDidChange"), 0);
}
