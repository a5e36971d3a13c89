// The quota check and its charge, in the server's own process: a request that
// reads the quota holds it until its words are counted.
#include "BackendContext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(BackendQuotaCharge, ASecondChargeWaitsForTheFirstToBeCounted)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    backend::BackendOptions options;
    options.dataDir = data.filePath("data").toStdString();
    backend::BackendContext context(options);
    const std::string userId = context.createUser("race@example.com", {}, nlohmann::json::object(), true, "email")["id"];
    backend::QuotaState state;
    ASSERT_TRUE(context.chargeWords(userId, backend::BackendContext::kFreeWeeklyWords - 5, state));

    // The first charge stops just before it counts its words and starts a
    // second one. That one either waits for the store (the first still holds
    // the quota it read) or gets as far as counting too (it read the same
    // quota: both would pass the limit).
    std::mutex mutex;
    std::condition_variable changed;
    bool secondWaits = false;
    bool secondCounts = false;
    bool paused = false;
    std::thread second;
    bool secondAllowed = false;
    context.store().setTestHooks({
        [&](const std::string &sql) {
            if (sql.rfind("INSERT INTO usage", 0) != 0)
                return;
            std::unique_lock lock(mutex);
            if (paused) {
                secondCounts = true;
                changed.notify_all();
                return;
            }
            paused = true;
            second = std::thread([&] {
                backend::QuotaState secondState;
                secondAllowed = context.chargeWords(userId, 5, secondState);
            });
            // A deadline only for a broken store that neither lets the second
            // one wait nor count.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return secondWaits || secondCounts; });
        },
        [&] {
            std::lock_guard lock(mutex);
            secondWaits = true;
            changed.notify_all();
        },
    });
    const bool firstAllowed = context.chargeWords(userId, 5, state);
    second.join();
    context.store().setTestHooks({});

    EXPECT_TRUE(firstAllowed);
    EXPECT_FALSE(secondAllowed) << "both charges read the quota before either counted";
    EXPECT_TRUE(secondWaits);
    EXPECT_FALSE(secondCounts);
    EXPECT_EQ(context.quota(userId).used, backend::BackendContext::kFreeWeeklyWords);
}

} // namespace
