/*
 * Tests KeychainStore, which reads, writes and removes one UTF-8 text item per service and account
 * over a keychain backend. Here the backend is a fake that can hold raw bytes or be set to fail.
 * Every operation is awaited and yields either a value or a KeychainError.
 */
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/KeychainStore.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {
const QString service = QStringLiteral("io.solvane.app");
const QString account = QStringLiteral("openrouter-api-key");
} // namespace

TEST(KeychainStoreTest, WritesOverwritesReadsAndDeletesOneItem)
{
    auto keychain = std::make_shared<FakeKeychain>();
    const KeychainStore store(service, account, keychain);
    // Same service under another account is a separate item, so writes to one leave the other
    // alone.
    const KeychainStore other(service, QStringLiteral("supabase-session.sb"), keychain);

    EXPECT_EQ(test::await(store.read()).value(), std::nullopt);
    ASSERT_TRUE(test::await(store.write(QStringLiteral("sk-first ✓"))).ok());
    ASSERT_TRUE(test::await(store.write(QStringLiteral("sk-second"))).ok());
    ASSERT_TRUE(test::await(other.write(QStringLiteral("session"))).ok());
    EXPECT_EQ(test::await(store.read()).value(), QStringLiteral("sk-second"));
    // Two items, not three: the second write replaced the first.
    EXPECT_EQ(keychain->itemCount(), 2);

    ASSERT_TRUE(test::await(store.remove()).ok());
    EXPECT_EQ(test::await(store.read()).value(), std::nullopt);
    EXPECT_TRUE(test::await(store.remove()).ok()) << "a missing item deletes without error";
    EXPECT_EQ(test::await(other.read()).value(), QStringLiteral("session"));
}

TEST(KeychainStoreTest, ContentThatIsNotUtf8TextFails)
{
    auto keychain = std::make_shared<FakeKeychain>();
    const KeychainStore store(service, account, keychain);

    // Six bytes that are not valid UTF-8; reading them fails with a conversion error.
    keychain->setItem(service, account, QByteArray("\xff\xfe key", 6));
    EXPECT_EQ(test::await(store.read()).error(), KeychainError::dataConversionFailed());

    // A byte-order mark is content, not decoration.
    keychain->setItem(service, account, QByteArray("\xef\xbb\xbfkey"));
    EXPECT_EQ(test::await(store.read()).value(), QString(QChar(0xFEFF)) + "key");

    // A lone high surrogate has no UTF-8 form, so the write fails and the item stored before stays
    // as it was.
    const QString loneSurrogate = QStringLiteral("key") + QChar(0xD800);
    EXPECT_EQ(test::await(store.write(loneSurrogate)).error(), KeychainError::dataConversionFailed());
    EXPECT_EQ(keychain->item(service, account), QByteArray("\xef\xbb\xbfkey")) << "nothing was written";
}

TEST(KeychainStoreTest, BackendFailuresPassThrough)
{
    auto keychain = std::make_shared<FakeKeychain>();
    const KeychainStore store(service, account, keychain);
    // Each of the three operations returns the backend's error unchanged, for both kinds of error.
    for (const KeychainError error : {KeychainError::noSecretService(), KeychainError::unexpectedStatus(7)}) {
        keychain->setFailure(error);
        EXPECT_EQ(test::await(store.read()).error(), error);
        EXPECT_EQ(test::await(store.write(QStringLiteral("k"))).error(), error);
        EXPECT_EQ(test::await(store.remove()).error(), error);
    }
    // Errors compare by kind and by status code.
    EXPECT_NE(KeychainError::unexpectedStatus(7), KeychainError::unexpectedStatus(2));
    EXPECT_NE(KeychainError::noSecretService(), KeychainError::unexpectedStatus(0));
}
