// The local pages: what answers only to the person running the backend, and
// what stays open to a browser.
#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

using namespace backendtest;

namespace {

class BackendLocalPages : public BackendWithUser {
protected:
    QString emailQuery() const { return "?email=" + QUrl::toPercentEncoding(user->email); }
};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

TEST_F(BackendLocalPages, MailboxAndRequestLogAnswerOnlyToTheAdminKey)
{
    ASSERT_FALSE(backend.adminKey().isEmpty());
    ASSERT_EQ(stream(backend, {{"mode", "quick_rewrite"}, {"intent", "tidy"}, {"selection", "a secret draft"}},
                     user->accessToken)
                  .status,
              200);
    // Another local user knows the port, the publishable key from any build,
    // and can hold a session of its own: none of them opens these pages.
    const std::vector<std::pair<std::string, QList<QPair<QByteArray, QByteArray>>>> refused = {
        {"no key", {}},
        {"wrong key", {{"Authorization", "Bearer not-the-admin-key-but-just-as-long-as-it-0123"}}},
        {"publishable key", {{"Authorization", "Bearer " + backend.publishableKey().toUtf8()}}},
        {"a user's access token", {{"Authorization", "Bearer " + user->accessToken.toUtf8()}}},
        {"key without scheme", {{"Authorization", backend.adminKey().toUtf8()}}},
        {"key as apikey", {{"apikey", backend.adminKey().toUtf8()}}},
        {"key in the query", {}},
    };
    for (const QString &path : {QStringLiteral("/_local/mailbox"), QStringLiteral("/_local/ai-proxy/requests")}) {
        for (const auto &[what, headers] : refused) {
            QString target = path + emailQuery();
            if (what == "key in the query")
                target += "&key=" + QUrl::toPercentEncoding(backend.adminKey());
            const auto reply = backend.send("GET", target, {}, {}, headers);
            EXPECT_EQ(reply.status, 401) << path.toStdString() << ": " << what;
            EXPECT_EQ(body(reply)["code"], "no_authorization") << what;
            EXPECT_FALSE(reply.body.contains(user->email.toUtf8())) << what;
            EXPECT_FALSE(reply.body.contains("secret draft")) << what;
        }
        const auto allowed = backend.send("GET", path + emailQuery(), {}, backend.adminKey());
        EXPECT_EQ(allowed.status, 200) << path.toStdString();
        EXPECT_TRUE(body(allowed).is_array() && !body(allowed).empty()) << allowed.body.toStdString();
    }

    // The browser pages carry no key and stay open: an unknown page is
    // "expired", not refused.
    EXPECT_EQ(backend.send("GET", "/_local/checkout?session=nothing", {}, {}, {{"apikey", ""}}).status, 404);
    EXPECT_EQ(backend.send("GET", "/_local/google-consent?state=nothing", {}, {}, {{"apikey", ""}}).status, 400);
    EXPECT_FALSE(backend.log().contains(backend.adminKey())) << "the key is never logged";
}

TEST(BackendAdminKey, PrivateFilesAndTheSameKeyAfterARestart)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString data = parent.filePath("data");
    QString firstKey;
    {
        LocalBackend backend({"--data", data});
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        firstKey = backend.adminKey();
        EXPECT_GE(firstKey.size(), 32);
    }
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data + "/admin-key"), 0600u);

    // A folder loosened by hand is made private again; the key stays.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data + "/admin-key").constData(), 0644), 0);
    LocalBackend again({"--data", data});
    ASSERT_TRUE(again.isRunning()) << again.log().toStdString();
    EXPECT_EQ(again.adminKey(), firstKey);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data + "/admin-key"), 0600u);
}

TEST_F(BackendLocalPages, MailboxScriptPrintsTheLastCode)
{
    const QString script = QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/mailbox");
    const QString address = "script-" + user->email;
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", address.toStdString()}, {"password", "secret-123"}}).status, 200);
    const QString code = backend.mailbox(address).last().toObject().value("code").toString();
    ASSERT_EQ(code.size(), 6);

    QProcess process;
    process.start(script, {"--data", backend.dataDir(), address});
    ASSERT_TRUE(process.waitForFinished(20000)) << process.errorString().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), code);

    process.start(script, {"--data", backend.dataDir(), "nobody@example.com"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("no mail")) << "said, not an empty line";
}

TEST_F(BackendLocalPages, RequestLogKeepsOnlyAcceptedRequestsAndNoScreenshot)
{
    auto logged = [&] {
        return body(backend.send("GET", "/_local/ai-proxy/requests" + emailQuery(), {}, backend.adminKey()));
    };
    auto send = [&](const json &payload) {
        return backend.send("POST", "/functions/v1/ai-proxy", QByteArray::fromStdString(payload.dump()), user->accessToken);
    };
    EXPECT_EQ(logged(), json::array()) << "an empty log reads as an empty list";

    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20000, 'j');
    ASSERT_EQ(stream(backend,
                     {{"mode", "ask_text"},
                      {"intent", "what is on screen"},
                      {"screenshot", jpeg.toBase64().toStdString()},
                      {"screenshot_title", "notes.txt"}},
                     user->accessToken)
                  .status,
              200);
    // Refused: malformed, too large, and (after a request that uses up the
    // week's words) over the quota.
    EXPECT_EQ(backend.send("POST", "/functions/v1/ai-proxy", R"({"mode":"ask_text",)", user->accessToken).status, 400);
    EXPECT_EQ(send({{"mode", "ask_text"}, {"intent", "x"}, {"selection", std::string(100001, 'a')}}).status, 413);
    std::string filler;
    for (int i = 0; i < 2000; ++i)
        filler += "word ";
    ASSERT_EQ(stream(backend, {{"mode", "ask_text"}, {"intent", filler}}, user->accessToken).status, 200);
    EXPECT_EQ(send({{"mode", "quick_rewrite"}, {"intent", "over the limit"}}).status, 429);

    const json entries = logged();
    ASSERT_EQ(entries.size(), 2u) << entries.dump().substr(0, 300);
    const json &first = entries[0]["body"];
    EXPECT_EQ(first["intent"], "what is on screen");
    EXPECT_EQ(first["screenshot_title"], "notes.txt");
    EXPECT_FALSE(first.contains("screenshot"));
    EXPECT_EQ(first["screenshot_bytes"], jpeg.size());
    EXPECT_EQ(first["screenshot_sha256"], QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(entries[1]["body"]["intent"], filler);
}

TEST_F(BackendLocalPages, RequestLogKeepsAHundredRequestsPerUser)
{
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(stream(backend, {{"mode", "quick_rewrite"}, {"intent", "request " + std::to_string(i)}}, user->accessToken)
                      .status,
                  200)
            << i;
    const auto entries = backend.aiProxyRequests(user->email);
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries.first().toObject().value("body").toObject().value("intent").toString(), "request 1");
    EXPECT_EQ(entries.last().toObject().value("body").toObject().value("intent").toString(), "request 100");
}

TEST_F(BackendLocalPages, FailNextGivesThatUsersNextRequestToThatPathTheStatus)
{
    const auto other = backend.createConfirmedUser();
    ASSERT_TRUE(other);
    auto failNext = [&](const json &payload, const QString &key) {
        return backend.send("POST", "/_local/fail-next", QByteArray::fromStdString(payload.dump()), key);
    };
    const json price = {{"email", user->email.toUpper().toStdString()}, {"path", "/functions/v1/stripe-price"}, {"status", 503}};
    EXPECT_EQ(failNext(price, {}).status, 401);
    EXPECT_EQ(failNext(price, user->accessToken).status, 401);
    for (const json &bad : {json{{"email", "a@example.com"}, {"path", "/x"}, {"status", 200}},
                            json{{"email", "a@example.com"}, {"status", 500}},
                            json{{"email", "a@example.com"}, {"path", "x"}, {"status", 500}},
                            json{{"path", "/x"}, {"status", 500}}})
        EXPECT_EQ(failNext(bad, backend.adminKey()).status, 400) << bad.dump();
    ASSERT_EQ(failNext(price, backend.adminKey()).status, 200);

    auto call = [&](const LocalBackend::User &who, const QString &path) {
        return backend.send("POST", path, "{}", who.accessToken, kVersioned);
    };
    EXPECT_EQ(call(*other, "/functions/v1/stripe-price").status, 200) << "another user";
    EXPECT_EQ(call(*user, "/functions/v1/stripe-checkout").status, 200) << "another path";
    const auto failed = call(*user, "/functions/v1/stripe-price");
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(body(failed)["error"], "local_failure");
    EXPECT_EQ(call(*user, "/functions/v1/stripe-price").status, 200) << "only the next one";

    // Each API fails in its own error shape.
    ASSERT_EQ(failNext({{"email", user->email.toStdString()}, {"path", "/rest/v1/profiles"}, {"status", 500}}, backend.adminKey())
                  .status,
              200);
    const auto rest = backend.send("GET", "/rest/v1/profiles?select=id", {}, user->accessToken);
    EXPECT_EQ(rest.status, 500);
    EXPECT_TRUE(body(rest).contains("hint") && body(rest).contains("details")) << rest.body.toStdString();
    ASSERT_EQ(failNext({{"email", user->email.toStdString()}, {"path", "/auth/v1/user"}, {"status", 422}}, backend.adminKey())
                  .status,
              200);
    const auto auth = backend.send("PUT", "/auth/v1/user", R"({"data":{"name":"x"}})", user->accessToken, kVersioned);
    EXPECT_EQ(auth.status, 422);
    EXPECT_EQ(errorCode(auth), "unexpected_failure");
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, user->accessToken).status, 200);
}

TEST(BackendFailNext, OnlyWithTheTestOption)
{
    LocalBackend backend({}, LocalBackend::FailureForms::Off);
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    EXPECT_EQ(backend.send("POST", "/_local/fail-next", R"({"email":"a@example.com","path":"/x","status":500})",
                           backend.adminKey())
                  .status,
              404);
    EXPECT_EQ(backend.send("POST", "/_local/clock", R"({"advance_ms":1000})", backend.adminKey()).status, 404)
        << "nor the clock without --test-clock";
}
