/*
 * Drives the profile sync through a signed-in account whose HTTP client replays scripted replies.
 * SetUp signs in with one scripted session reply and remembers how many requests that took, and
 * sent() returns only the requests made afterwards. Each test then queues replies and checks what
 * the service sent or how each failure is turned into an AccountError. The last test checks that a
 * save counts only when the server returns an array holding a row, and that only a successful save
 * stores a speech locale.
 */
#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Preferences/AudioInputPreferences.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

// The test that checks the URL filter expects this id in upper case.
const QString kUserID = QStringLiteral("0b5a2c1e-7a4d-4c2b-9e51-6f3b2a9d8c70");

QByteArray session(const QString &access)
{
    // Expiry is set an hour ahead so the session never looks expired during a test.
    const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    return QJsonDocument(QJsonObject{{"access_token", access},
                                     {"token_type", "bearer"},
                                     {"expires_in", 3600},
                                     {"expires_at", double(expiresAt)},
                                     {"refresh_token", "refresh-" + access},
                                     {"user", QJsonObject{{"id", kUserID}, {"email", "ada@example.com"},
                                                          {"email_confirmed_at", "2026-12-01T10:00:00Z"}}}})
        .toJson(QJsonDocument::Compact);
}

FakeHttpClient::Reply reply(int status, const QByteArray &body = {})
{
    FakeHttpClient::Reply r;
    r.status = status;
    // With an empty body no chunk is queued at all, so reply(401) or reply(-1) has no body.
    if (!body.isEmpty())
        r.chunks = {body};
    return r;
}

// The backend profile sync over a signed-in account whose every request
// goes to a scripted HTTP client.
struct ProfileSyncErrors : ::testing::Test
{
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<SupabaseAccountService> account;
    std::unique_ptr<SupabaseProfileSyncService> sync;
    size_t signedInRequests = 0;

    void SetUp() override
    {
        SupabaseAuthOptions options;
        // Auto refresh is off so no background refresh adds requests to the counts the tests
        // check.
        options.autoRefresh = false;
        options.clock = Clock::system();
        options.wallClock = std::make_shared<SystemWallClock>();
        account = std::make_shared<SupabaseAccountService>(
            AccountConfig{QUrl(QStringLiteral("http://127.0.0.1:54421")), QStringLiteral("sb_publishable_test")}, http,
            std::make_shared<InMemorySessionKeychain>(), options);
        // This reply is used up by the sign-in; every reply queued afterwards goes to the sync
        // service.
        http->enqueueStatus(200, session("access-1"));
        ASSERT_TRUE(await(account->signInEmail("ada@example.com", "pw")));
        signedInRequests = http->requests().size();
        sync = std::make_unique<SupabaseProfileSyncService>(account, defaults);
    }

    std::vector<HttpRequest> sent() const
    {
        // Skips the sign-in traffic, so counts and indexes refer only to the sync service's
        // requests.
        return {http->requests().begin() + qsizetype(signedInRequests), http->requests().end()};
    }
};

} // namespace

TEST_F(ProfileSyncErrors, RequestsCarryTheKeyTheTokenAndTheUserFilter)
{
    // The reply holds one row, which is what makes the save succeed.
    http->enqueueStatus(200, R"([{"id":"x","tone":"casual"}])");
    ASSERT_TRUE(await(sync->saveStyle(StylePreferences{})));
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest &patch = requests.front();
    EXPECT_EQ(patch.method, "PATCH");
    // The row filter uses the signed-in user's id, upper-cased as this expected URL shows.
    EXPECT_EQ(patch.url.toString(), "http://127.0.0.1:54421/rest/v1/writing_prefs?user_id=eq." + kUserID.toUpper());
    EXPECT_EQ(patch.header("apikey"), "sb_publishable_test");
    EXPECT_EQ(patch.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(patch.header("Prefer"), "return=representation");
    EXPECT_EQ(patch.header("Content-Type"), "application/json");
    // Table requests are given a sixty second transfer timeout.
    EXPECT_EQ(patch.transferTimeout, std::chrono::seconds(60));
}

TEST_F(ProfileSyncErrors, FailuresBecomeAccountErrors)
{
    struct Case
    {
        const char *name;
        std::vector<FakeHttpClient::Reply> replies;
        AccountError expected;
    };
    FakeHttpClient::Reply offline;
    // Transport failures map by code: no internet is a plain network error, while a refused host
    // or a stopped local server also say how the backend could not be reached.
    offline.openError = HttpError{HttpError::Code::notConnectedToInternet, {}};
    FakeHttpClient::Reply cut = reply(200, R"({"name":)");
    // The body starts arriving and then the connection drops, which is still a network error.
    cut.bodyError = HttpError{HttpError::Code::networkConnectionLost, {}};
    FakeHttpClient::Reply refused;
    refused.openError = HttpError{HttpError::Code::cannotConnectToHost, {}};
    FakeHttpClient::Reply stopped;
    stopped.openError = HttpError{HttpError::Code::localServerNotRunning, {}};
    // All cases run in order on the same account, each using up its own queued replies.
    const Case cases[] = {
        {"offline", {offline}, AccountError::network()},
        {"refused", {refused}, AccountError::network(BackendReach::backendNotAnswering)},
        {"local backend stopped", {stopped}, AccountError::network(BackendReach::localBackendStopped)},
        {"cut off", {cut}, AccountError::network()},
        {"not HTTP", {reply(-1)}, AccountError::network()},
        {"no row", {reply(406, R"({"code":"PGRST116","message":"Cannot coerce"})")}, AccountError::unknown("PGRST116")},
        {"gateway without a code", {reply(502, "<html>")}, AccountError::unknown("http_502")},
        {"not JSON", {reply(200, "<html>")}, AccountError::unknown("decoding")},
        {"a list instead of one row", {reply(200, "[]")}, AccountError::unknown("decoding")},
        {"a number for a name", {reply(200, R"({"name":5})")}, AccountError::unknown("decoding")},
        {"refused twice", {reply(401), reply(200, session("access-2")), reply(401)}, AccountError::notAuthenticated()},
    };
    for (const Case &c : cases) {
        for (const auto &r : c.replies)
            http->enqueue(r);
        const auto result = await(sync->fetchProfile());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // No failed fetch stored a locale.
    EXPECT_EQ(AudioInputPreferences(defaults).profileLocaleIdentifier(), std::nullopt);
    // One request per reply: the only refresh is the one after the first 401.
    const auto requests = sent();
    // Ten cases take one reply each and the last takes three, giving thirteen requests.
    EXPECT_EQ(requests.size(), 13u);
    const auto refreshes = std::count_if(requests.begin(), requests.end(), [](const HttpRequest &r) {
        return r.url.query().contains(QStringLiteral("grant_type=refresh_token"));
    });
    EXPECT_EQ(refreshes, 1);
    // The final retry used the refreshed token, so the refreshed session remained in use.
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer access-2");
}

TEST_F(ProfileSyncErrors, ASaveIsDoneOnlyWhenARowCameBack)
{
    // Only an array holding a row counts as saved; an empty array is no_row_saved, while an empty
    // 204 body or a single object are decoding errors.
    const std::pair<QByteArray, std::optional<AccountError>> cases[] = {
        {R"([{"id":"x"}])", std::nullopt},
        {"[]", AccountError::unknown("no_row_saved")},
        {"", AccountError::unknown("decoding")},
        {R"({"id":"x"})", AccountError::unknown("decoding")},
    };
    for (const auto &[body, expected] : cases) {
        http->enqueue(reply(body.isEmpty() ? 204 : 200, body));
        const auto saved = await(sync->saveProfile(UserProfile{"", "", "", "", "German"}));
        EXPECT_EQ(saved.ok(), !expected.has_value()) << body.constData();
        if (expected) {
            EXPECT_EQ(saved.error(), *expected) << body.constData();
            EXPECT_EQ(AudioInputPreferences(defaults).profileLocaleIdentifier(), std::nullopt) << body.constData();
        } else {
            // German is the only language in the profile, so a successful save stores de-DE.
            EXPECT_EQ(AudioInputPreferences(defaults).profileLocaleIdentifier(), QStringLiteral("de-DE"));
            // Cleared so the following cases start with no stored locale and can check that
            // failures store none.
            AudioInputPreferences(defaults).setProfileLocaleIdentifier(std::nullopt);
        }
    }
}
