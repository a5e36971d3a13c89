/*
 * Unit tests for the account value types and for how AccountConfig picks and vets backend
 * addresses. AccountSession and AccountError are checked for memberwise equality, and the session
 * also for a debug text that hides private fields. AccountConfig is checked for which config is
 * the default and for the fixed local development address. It is also checked for reading the
 * publishable key from a backend's config.json and for accepting a local-backend setting only when
 * it names a loopback URL, directly or through a config folder. A last check covers allowing plain
 * http only to loopback hosts. Checks that must know whether a host is this machine use
 * LocalListeners::isLocalButNotLoopback.
 */
#include "Account/AccountConfig.h"
#include "Account/AccountError.h"
#include "Account/AccountSession.h"
#include "Platform/Http/LocalListeners.h"
#include "Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHostInfo>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// This computer's own addresses and names, as the application tells them.
const AccountConfig::LocalButNotLoopback localButNotLoopback = &LocalListeners::isLocalButNotLoopback;

// A session with its optional members set, so each single change in the equality test alters a
// present value.
AccountSession sampleSession()
{
    return AccountSession{QStringLiteral("0B5A2C1E-7A4D-4C2B-9E51-6F3B2A9D8C70"), QStringLiteral("ada@example.com"),
                          true, QStringLiteral("eyJ.secret.sig"), QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC), {}};
}

TEST(AccountSessionTest, EqualityIsMemberwiseIncludingOptionalFields)
{
    const AccountSession base = sampleSession();
    EXPECT_EQ(base, sampleSession());

    // Clearing one optional makes the sessions differ, but two sessions with the same field
    // cleared still compare equal.
    AccountSession noExpiry = base;
    noExpiry.expiresAt.reset();
    EXPECT_NE(base, noExpiry);
    AccountSession otherNoExpiry = base;
    otherNoExpiry.expiresAt.reset();
    EXPECT_EQ(noExpiry, otherNoExpiry);

    const std::vector<std::function<void(AccountSession &)>> changes = {
        [](AccountSession &s) { s.userID = QStringLiteral("X"); },
        [](AccountSession &s) { s.email.reset(); },
        [](AccountSession &s) { s.email = QStringLiteral("other@example.com"); },
        [](AccountSession &s) { s.emailConfirmed = false; },
        [](AccountSession &s) { s.accessToken = QStringLiteral("other"); },
        [](AccountSession &s) { s.expiresAt = s.expiresAt->addSecs(1); },
    };
    // Each change edits one member of a fresh copy; the index in the message names the lambda that
    // failed to alter equality.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        AccountSession changed = base;
        changes[i](changed);
        EXPECT_NE(base, changed) << "change " << i;
    }
}

TEST(AccountSessionTest, DescriptionNeverShowsTheTokenOrAddress)
{
    // Neither the token nor the address's local part may appear; the placeholder marks where they
    // were hidden.
    const QString text = sampleSession().debugDescription();
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("ada@")));
    EXPECT_TRUE(text.contains(QStringLiteral("<private>")));
}

TEST(AccountErrorTest, EqualityComparesKindAndUnknownCode)
{
    EXPECT_EQ(AccountError::notAuthenticated(), AccountError::notAuthenticated());
    EXPECT_EQ(AccountError::unknown(QStringLiteral("auth_error")), AccountError::unknown(QStringLiteral("auth_error")));
    EXPECT_NE(AccountError::unknown(QStringLiteral("auth_error")), AccountError::unknown(QStringLiteral("account_error")));
    // network() differs from unknown with any code, including an empty one and the code "network"
    // itself, so the kind is compared and not just the code text.
    for (const QString &code : {QString(), QStringLiteral("network"), QStringLiteral("auth_error")})
        EXPECT_NE(AccountError::network(), AccountError::unknown(code));

    const std::vector<AccountError> all = {AccountError::unknown(QStringLiteral("x")), AccountError::notAuthenticated(),
                                           AccountError::invalidCredentials(), AccountError::emailNotConfirmed(),
                                           AccountError::emailAlreadyRegistered(), AccountError::network()};
    // Pairwise, each of the six errors equals only itself.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(all[i] == all[j], i == j) << i << " vs " << j;
}

TEST(AccountConfigTest, DefaultIsHostedWhenBuiltWithOneElseLocal)
{
    // hosted() is empty when the build carries no hosted config, and the default then falls back
    // to localDev.
    if (AccountConfig::hosted()) {
        EXPECT_EQ(AccountConfig::defaultConfig(localButNotLoopback), *AccountConfig::hosted());
        EXPECT_NE(AccountConfig::defaultConfig(localButNotLoopback), AccountConfig::localDev());
        EXPECT_EQ(AccountConfig::hosted()->url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(AccountConfig::hosted()->publishableKey.size(), 46);
    } else {
        EXPECT_EQ(AccountConfig::defaultConfig(localButNotLoopback), AccountConfig::localDev());
    }
}

TEST(AccountConfigTest, LocalDevIsPlainHttpOnLoopbackPort54421)
{
    const QUrl url = AccountConfig::localDev().url;
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.port(), 54421);
    // The plain-http local address must itself pass the transport rule.
    EXPECT_TRUE(AccountConfig::transportAllowed(url));
}

TEST(AccountConfigTest, LocalKeyComesFromTheBackendsConfigFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    // The file does not exist yet, which yields an empty key rather than an error.
    EXPECT_EQ(AccountConfig::readLocalPublishableKey(path), QString());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"url":"http://127.0.0.1:54421","publishable_key":"sb_publishable_abc"})");
    file.close();
    EXPECT_EQ(AccountConfig::readLocalPublishableKey(path), QStringLiteral("sb_publishable_abc"));

    // Truncate so the old JSON is replaced; unparseable content again yields an empty key.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    EXPECT_EQ(AccountConfig::readLocalPublishableKey(path), QString());
}

TEST(AccountConfigTest, TheEnvironmentNamesOnlyALoopbackLocalBackend)
{
    QTemporaryDir dir;
    // Writes config.json into a subfolder of the temporary directory; the QFile closes when the
    // lambda returns.
    const auto writeConfig = [&](const QString &folder, const QByteArray &json) {
        QDir().mkpath(dir.filePath(folder));
        QFile file(dir.filePath(folder + QStringLiteral("/config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    writeConfig(QStringLiteral("local"), R"({"url":"http://127.0.0.1:40123","publishable_key":"sb_publishable_abc"})");
    writeConfig(QStringLiteral("remote"), R"({"url":"http://203.0.113.5:40123","publishable_key":"sb_publishable_abc"})");
    writeConfig(QStringLiteral("broken"), "not json");

    // A folder setting is resolved through its config.json, taking both its URL and its key.
    const auto local = AccountConfig::fromLocalBackendSetting(dir.filePath(QStringLiteral("local")), localButNotLoopback);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->url, QUrl(QStringLiteral("http://127.0.0.1:40123")));
    EXPECT_EQ(local->publishableKey, QStringLiteral("sb_publishable_abc"));

    // Each setting is paired with the URL text its config should carry, or nullopt for a refusal.
    // Loopback IPv4, localhost and [::1] pass, with a trailing slash dropped. Other hosts, https,
    // look-alike names, user info, a path, a folder with a remote URL, broken or missing config,
    // and an empty string are all refused.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("http://127.0.0.1:40999"), QStringLiteral("http://127.0.0.1:40999")},
        {QStringLiteral("http://localhost:40999/"), QStringLiteral("http://localhost:40999")},
        {QStringLiteral("http://[::1]:40999"), QStringLiteral("http://[::1]:40999")},
        {QStringLiteral("http://203.0.113.5:40999"), std::nullopt},
        {QStringLiteral("https://project.example.co"), std::nullopt},
        {QStringLiteral("http://127.0.0.1.evil.example"), std::nullopt},
        {QStringLiteral("http://user@127.0.0.1:40999"), std::nullopt},
        {QStringLiteral("http://127.0.0.1:40999/elsewhere"), std::nullopt},
        {dir.filePath(QStringLiteral("remote")), std::nullopt},
        {dir.filePath(QStringLiteral("broken")), std::nullopt},
        {dir.filePath(QStringLiteral("missing")), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[value, url] : cases) {
        const auto config = AccountConfig::fromLocalBackendSetting(value, localButNotLoopback);
        // Comparing the URL string puts both a refusal and a wrong URL into the failure message,
        // next to the setting.
        EXPECT_EQ(config ? std::optional<QString>(config->url.toString()) : std::nullopt, url) << value.toStdString();
    }

    // Addresses that reach this computer, but where who listens is not
    // looked up, are refused with why.
    for (const QString &host : {QStringLiteral("0.0.0.0"), QStringLiteral("[::]"), QStringLiteral("localhost."),
                                QHostInfo::localHostName()}) {
        // Filled by fromLocalBackendSetting with the reason for the refusal.
        QString refusal;
        const QString value = QStringLiteral("http://%1:40999").arg(host);
        EXPECT_FALSE(AccountConfig::fromLocalBackendSetting(value, localButNotLoopback, &refusal)) << value.toStdString();
        EXPECT_TRUE(refusal.contains(QLatin1String("is this computer but not a loopback address")))
            << value.toStdString() << ": " << refusal.toStdString();
    }
}

TEST(AccountConfigTest, PlainHttpOnlyToLoopbackHosts)
{
    // https is allowed to any host, while plain http is allowed only to the 127 range, localhost
    // or [::1]. Other schemes and an https URL without a host are refused.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://project.example.co", true},  {"http://127.0.0.1:54421", true},   {"http://127.8.0.1", true},
        {"http://localhost:9999", true},       {"http://[::1]:80", true},          {"http://project.example.co", false},
        {"http://192.168.1.10:54421", false}, {"http://127.0.0.1.evil.example", false},
        {"ftp://127.0.0.1", false},            {"https://", false},
    };
    for (const auto &[text, allowed] : cases)
        EXPECT_EQ(AccountConfig::transportAllowed(QUrl(QString::fromLatin1(text))), allowed) << text;
}

} // namespace
