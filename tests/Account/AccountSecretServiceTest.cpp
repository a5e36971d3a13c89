// The session in the real Secret Service of the headless session, with the
// account service signed in against the local backend.
#include "Account/KeychainSessionStore.h"
#include "Account/SupabaseAccountService.h"
#include "LocalBackend.h"
#include "Platform/Http/QtHttpClient.h"
#include "Platform/Keychain/SecretServiceKeychain.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::awaitWithin;

namespace {

// Service and account names the session item is stored under; itemCount and the direct keychain
// reads use them independently of the store.
const QString kService = QStringLiteral("io.solvane.app");
const QString kAccount = QStringLiteral("supabase-session.sb-127-auth-token");

// Items the Secret Service holds for our service and the session account,
// found through its own search call rather than through the code under test.
int itemCount()
{
    // Registers the string map type so it can be marshalled as the attributes argument.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("server"), kService}, {QStringLiteral("user"), kAccount}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // -1 marks a failed or malformed reply, so an assertion expecting 0 or 1 fails rather than
    // passes.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    // SearchItems returns unlocked and locked item paths as two lists, and both are counted.
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()
               + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
}

TEST(AccountSecretServiceTest, SessionItemIsWrittenReadBackAfterRestartAndRemovedOnSignOut)
{
    test::LocalBackend backend;
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    // A random part keeps the address unique across runs against the same backend.
    const auto user = backend.createConfirmedUser(
        QStringLiteral("keyring-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10)),
        QStringLiteral("keyring password"));
    ASSERT_TRUE(user);

    auto keychain = std::make_shared<SecretServiceKeychain>();
    // Clears any item left by an earlier run, so the counts below start at zero.
    ASSERT_TRUE(awaitWithin(keychain->remove(kService, kAccount)));
    ASSERT_EQ(itemCount(), 0);

    const AccountConfig config{QUrl(backend.url()), backend.publishableKey()};
    auto http = std::make_shared<QtHttpClient>();
    // Each call builds a new service over the same keychain, standing in for an application
    // restart.
    auto make = [&] {
        SupabaseAuthOptions options;
        options.clock = Clock::system();
        options.wallClock = std::make_shared<SystemWallClock>();
        return std::make_unique<SupabaseAccountService>(config, http,
                                                        std::make_shared<KeychainSessionStore>(kService, keychain), options);
    };

    auto service = make();
    ASSERT_TRUE(awaitWithin(service->signInEmail(user->email, user->password)));
    EXPECT_EQ(itemCount(), 1);
    const auto item = awaitWithin(keychain->read(kService, kAccount));
    ASSERT_TRUE(item && item.value());
    // The item is base64 of the session JSON; aborting on bad base64 makes any other content fail
    // here.
    const auto decoded = QByteArray::fromBase64Encoding(**item, QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded) << "the item holds base64 text";
    const QJsonObject stored = QJsonDocument::fromJson(*decoded).object();
    // The stored access token matches the one the service hands out, and a refresh token is saved
    // too.
    EXPECT_EQ(stored.value("access_token").toString(), awaitWithin(service->accessToken()).value());
    EXPECT_FALSE(stored.value("refresh_token").toString().isEmpty());

    service = make();
    const auto restored = awaitWithin(service->currentSession()).value();
    ASSERT_TRUE(restored);
    // The restored user ID is the backend's id in upper case.
    EXPECT_EQ(restored->userID, user->id.toUpper());

    // Sign-out deletes the item, so a fresh service then finds no session.
    ASSERT_TRUE(awaitWithin(service->signOut()));
    EXPECT_EQ(itemCount(), 0);
    service = make();
    EXPECT_EQ(awaitWithin(service->currentSession()).value(), std::nullopt);
}

} // namespace
