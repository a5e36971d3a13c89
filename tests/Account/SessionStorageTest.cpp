/*
 * Tests session storage at two levels. SupabaseSessionStore stores each key as the account
 * prefix.key under one service, through KeychainSessionStore over a fake keychain, and keeps the
 * bytes as base64. A missing or undecodable item reads as nothing, bytes that are not UTF-8 are a
 * conversion error, and keychain errors pass through unchanged. InMemorySessionKeychain is checked
 * under concurrent writes and through its SessionKeychain interface.
 */
#include "Account/KeychainSessionStore.h"
#include "Account/SupabaseSessionStore.h"
#include "Account/InMemorySessionKeychain.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Printers.h"
#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace solvane;
using solvane::test::await;

namespace {

const QString kService = QStringLiteral("io.solvane.app");

struct KeychainStorage : ::testing::Test
{
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::shared_ptr<KeychainSessionStore> sessionKeychain = std::make_shared<KeychainSessionStore>(kService, keychain);
    SupabaseSessionStore store{sessionKeychain, QStringLiteral("supabase-session")};
};

TEST_F(KeychainStorage, KeyBecomesPrefixedAccountHoldingBase64)
{
    // The explicit length keeps the embedded NUL and the 0xff byte, showing binary data survives
    // the base64 round trip.
    const QByteArray bytes("{\"access_token\":\"a\"}\x00\xff", 22);
    ASSERT_TRUE(await(store.store(QStringLiteral("abc"), bytes)));
    // The account joins the store's prefix and the key with a dot.
    EXPECT_EQ(keychain->item(kService, QStringLiteral("supabase-session.abc")), bytes.toBase64());
    EXPECT_EQ(keychain->itemCount(), 1);
    EXPECT_EQ(await(store.retrieve(QStringLiteral("abc"))).value(), bytes);
}

TEST_F(KeychainStorage, MissingEntryIsNothingAndDeletingItIsNoError)
{
    EXPECT_EQ(await(store.retrieve(QStringLiteral("absent"))).value(), std::nullopt);
    EXPECT_TRUE(await(store.remove(QStringLiteral("absent"))));
}

TEST_F(KeychainStorage, SecondWriteReplacesTheFirstAndRemoveDeletes)
{
    ASSERT_TRUE(await(store.store(QStringLiteral("k"), "first")));
    ASSERT_TRUE(await(store.store(QStringLiteral("k"), "second")));
    EXPECT_EQ(keychain->itemCount(), 1);
    EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))).value(), QByteArray("second"));
    ASSERT_TRUE(await(store.remove(QStringLiteral("k"))));
    EXPECT_EQ(keychain->itemCount(), 0);
    EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))).value(), std::nullopt);
}

TEST_F(KeychainStorage, DamagedItemsReadAsNothing)
{
    const QString account = QStringLiteral("supabase-session.k");
    // Each value is readable text that is not valid base64, so the read succeeds with nothing
    // rather than failing.
    for (const QByteArray &damaged : {QByteArray("not base64!"), QByteArray("YWJj$"), QByteArray("\xc3\xa9t\xc3\xa9")}) {
        keychain->setItem(kService, account, damaged);
        EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))).value(), std::nullopt) << damaged.constData();
    }
    // Bytes that are not UTF-8 are a conversion failure of the keychain item itself.
    keychain->setItem(kService, account, QByteArray("\xff\xfe"));
    // Unlike the bad base64 above, these bytes fail before base64 decoding and surface as an
    // error.
    EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))).error(), KeychainError::dataConversionFailed());
}

TEST_F(KeychainStorage, KeychainFailuresPassThroughUnchanged)
{
    // The injected failure applies to every keychain call, so read, write and delete all report
    // the same error.
    keychain->setFailure(KeychainError::unexpectedStatus(7));
    EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))).error(), KeychainError::unexpectedStatus(7));
    EXPECT_EQ(await(store.store(QStringLiteral("k"), "x")).error(), KeychainError::unexpectedStatus(7));
    EXPECT_EQ(await(store.remove(QStringLiteral("k"))).error(), KeychainError::unexpectedStatus(7));
}

TEST(InMemorySessionKeychainTest, ManyThreadsLoseNoWriteAndSeeNoPartialEntry)
{
    auto keychain = std::make_shared<InMemorySessionKeychain>();
    constexpr int kThreads = 8;
    constexpr int kWrites = 200;
    // Atomic because any thread may set it while the others run.
    std::atomic<bool> torn = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so each thread writes its own letter; everything else is shared
        // by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                keychain->setEntry(QStringLiteral("own-%1-%2").arg(t).arg(i), QByteArray(64, char('a' + t)));
                // Everyone writes the shared entry with a uniform pattern; a
                // torn entry would mix two patterns.
                keychain->setEntry(QStringLiteral("shared"), QByteArray(4096, char('a' + t)));
                const auto shared = keychain->entry(QStringLiteral("shared"));
                // Each read must be the full 4096 bytes of a single letter; a mix of letters or a
                // short entry means a write was seen half done.
                if (!shared || shared->size() != 4096 || shared->count(shared->front()) != 4096)
                    torn = true;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    // Each thread writes 200 distinct own entries and all share one key: 8 × 200 + 1 = 1601.
    EXPECT_EQ(keychain->size(), std::size_t(kThreads * kWrites + 1));
}

TEST(InMemorySessionKeychainTest, ReadWriteRemoveThroughTheInterface)
{
    InMemorySessionKeychain keychain;
    SessionKeychain &store = keychain;
    EXPECT_EQ(await(store.read(QStringLiteral("a"))).value(), std::nullopt);
    ASSERT_TRUE(await(store.write("one", QStringLiteral("a"))));
    // The second write replaces the first under the same key.
    ASSERT_TRUE(await(store.write("two", QStringLiteral("a"))));
    EXPECT_EQ(await(store.read(QStringLiteral("a"))).value(), QByteArray("two"));
    EXPECT_TRUE(await(store.remove(QStringLiteral("a"))));
    // Removing an entry that is already gone still succeeds.
    EXPECT_TRUE(await(store.remove(QStringLiteral("a"))));
    EXPECT_EQ(await(store.read(QStringLiteral("a"))).value(), std::nullopt);
}

} // namespace
