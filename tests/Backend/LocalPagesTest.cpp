// The local pages: what answers only to the person running the backend, and
// what stays open to a browser.
#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

using namespace backendtest;

namespace {

class BackendLocalPages : public ::testing::Test {
protected:
    LocalBackend backend;
    std::optional<LocalBackend::User> user;

    void SetUp() override
    {
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        user = backend.createConfirmedUser();
        ASSERT_TRUE(user);
    }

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
    for (const QString path : {QStringLiteral("/_local/mailbox"), QStringLiteral("/_local/ai-proxy/requests")}) {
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
    for (const char *file : {"admin-key", "config.json", "jwt-secret"})
        EXPECT_EQ(modeOf(data + "/" + file), 0600u) << file;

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
