/*
 * Unit tests for SupabaseBillingService over FakeHttpClient, which hands out queued replies in
 * order and records every request sent. The fixture pairs a scripted token provider, which records
 * each force flag, with a fixed user-id provider. Tests can then check URLs, headers, bodies, the
 * 401 retry, error mapping and the decoding of replies. A snapshot takes two replies, the
 * subscription read and then the quota call, while the other operations take one. Tests queue only
 * the replies they expect to be used and check the request count to show where the service
 * stopped.
 */
#include "Account/AccountProviders.h"
#include "Billing/SupabaseBillingService.h"
#include "Foundation/RecordingLogSink.h"
#include "Platform/Http/FakeHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <deque>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::await;

namespace {

// The user id that FixedUserID returns by default; it must show up in the subscription filter and
// in the quota body.
const QString kUserID = QStringLiteral("0B5A2C1E-7A4D-4C2B-9E51-6F3B2A9D8C70");

// Gives scripted tokens (or failures) and records each force flag.
struct ScriptedTokens final : AccountTokenProvider
{
    // Scripted answers are used front first; once they run out, each call makes a token from the
    // call count.
    std::deque<Result<QString, AccountError>> answers;
    std::vector<bool> asked;

    QCoro::Task<Result<QString, AccountError>> accessToken(bool forceRefresh) override
    {
        asked.push_back(forceRefresh);
        // The default token is numbered by call, so the third request made without a scripted
        // answer carries "token-3". This lets tests tell which request held which token.
        Result<QString, AccountError> answer = QStringLiteral("token-%1").arg(asked.size());
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

struct FixedUserID final : AccountUserIDProvider
{
    // Tests set this to nullopt or to an empty string to stand for a signed-out user.
    std::optional<QString> id = kUserID;
    QCoro::Task<std::optional<QString>> userID() override
    {
        std::optional<QString> copy = id;
        co_return copy;
    }
};

// Builds a reply whose opening fails with the given code, before any status or body arrives.
FakeHttpClient::Reply failing(HttpError::Code code)
{
    FakeHttpClient::Reply reply;
    reply.openError = HttpError{code, QStringLiteral("test")};
    return reply;
}

struct BillingServiceTest : ::testing::Test
{
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>();
    std::shared_ptr<FixedUserID> user = std::make_shared<FixedUserID>();
    // The base URL ends in a slash, yet the requests below go to "/rest/v1/...", so paths are
    // joined without a doubled slash; the decoding test uses a base with no slash.
    SupabaseBillingService service{http, QUrl(QStringLiteral("http://127.0.0.1:54421/")),
                                   QStringLiteral("sb_publishable_test"), tokens, user};

    void replySubscription(const QByteArray &body) { http->enqueueStatus(200, body); }
    // The default quota reply is 475 used of 1000 with no reset date.
    void replyQuota(const QByteArray &body = R"([{"allowed":true,"words_used":475,"word_limit":1000,"reset_at":null}])")
    {
        http->enqueueStatus(200, body);
    }
    Result<BillingSnapshot, BillingError> snapshot() { return await(service.snapshot()); }
};

// Copies the headers in the order they were sent, so a list comparison checks both which headers
// were sent and their order.
QList<std::pair<QByteArray, QByteArray>> headers(const HttpRequest &request)
{
    return QList<std::pair<QByteArray, QByteArray>>(request.headers.begin(), request.headers.end());
}

} // namespace

TEST_F(BillingServiceTest, SnapshotReadsTheSubscriptionThenTheQuota)
{
    replySubscription(R"([{"plan_id":"pro","status":"trialing","current_period_end":"2027-01-10T08:00:00.000Z"}])");
    // Usage of 1200 over a limit of 1000 must floor the remaining words at 0, not go negative; the
    // "+00:00" offset parses to the same UTC midnight.
    replyQuota(R"([{"allowed":true,"words_used":1200,"word_limit":1000,"reset_at":"2026-12-14T00:00:00+00:00","plan_id":"pro"}])");
    const auto result = snapshot();
    ASSERT_TRUE(result) << result.error().debugDescription().toStdString();
    EXPECT_EQ(result->plan, PlanID::pro);
    EXPECT_EQ(result->status, SubscriptionStatus::trialing);
    EXPECT_EQ(result->wordsUsed, 1200);
    EXPECT_EQ(result->wordsRemaining(), 0);
    EXPECT_EQ(result->resetAt, QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(result->currentPeriodEnd, QDateTime(QDate(2027, 1, 10), QTime(8, 0), Qt::UTC));

    ASSERT_EQ(http->requests().size(), 2u);
    const HttpRequest &get = http->requests()[0];
    EXPECT_EQ(get.method, "GET");
    // The query is removed so the path is checked on its own and the parameters are checked
    // decoded below.
    EXPECT_EQ(get.url.adjusted(QUrl::RemoveQuery).toString(), "http://127.0.0.1:54421/rest/v1/subscriptions");
    const QList<std::pair<QString, QString>> items = QUrlQuery(get.url).queryItems(QUrl::FullyDecoded);
    // The filter selects three columns, matches the user with "eq.", caps the result at one row,
    // and keeps that order.
    EXPECT_EQ(items, (QList<std::pair<QString, QString>>{{"select", "plan_id,status,current_period_end"},
                                                         {"user_id", "eq." + kUserID},
                                                         {"limit", "1"}}));
    // The GET carries exactly these three headers in this order, with no Content-Type, since it
    // has no body.
    EXPECT_EQ(headers(get), (QList<std::pair<QByteArray, QByteArray>>{{"Accept", "application/json"},
                                                                      {"apikey", "sb_publishable_test"},
                                                                      {"Authorization", "Bearer token-1"}}));
    EXPECT_TRUE(get.body.isEmpty());
    EXPECT_EQ(get.transferTimeout, std::chrono::seconds(60));

    const HttpRequest &quota = http->requests()[1];
    EXPECT_EQ(quota.method, "POST");
    EXPECT_EQ(quota.url, QUrl("http://127.0.0.1:54421/rest/v1/rpc/check_quota"));
    // The quota body is compact JSON holding only p_user_id.
    EXPECT_EQ(quota.body, "{\"p_user_id\":\"" + kUserID.toUtf8() + "\"}");
    EXPECT_EQ(quota.header("Content-Type"), "application/json");
    // Content-Type is added after the shared headers, so it is the last one sent.
    EXPECT_EQ(headers(quota).last().first, "Content-Type");
}

TEST_F(BillingServiceTest, NoSubscriptionRowIsFreeAndActiveAndTheQuotaIsStillRead)
{
    // An empty list means no subscription row, which gives free and active with no period end
    // instead of an error.
    replySubscription("[]");
    // A reset_at that cannot be parsed becomes an absent date rather than a failure, and a missing
    // word_limit makes the plan unlimited.
    replyQuota(R"([{"allowed":true,"words_used":0,"reset_at":"not a date"}])");
    const auto result = snapshot();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (BillingSnapshot{PlanID::free, SubscriptionStatus::active, 0, std::nullopt, std::nullopt,
                                        std::nullopt}));
    EXPECT_TRUE(result->isUnlimited());
    // The quota is still asked for even though there is no subscription row.
    EXPECT_EQ(http->requests().size(), 2u);
}

TEST_F(BillingServiceTest, PlanAndStatusTexts)
{
    auto sink = std::make_shared<RecordingLogSink>();
    // Log records go to a recording sink during the loop, and the previous sink is put back
    // afterwards.
    const auto previous = Log::setSink(sink);
    struct Case
    {
        const char *plan;
        const char *status;
        PlanID expectedPlan;
        SubscriptionStatus expectedStatus;
    };
    // Plan text outside the known values, including a different case, falls back to free. Status
    // text outside the known values becomes incomplete. Three rows carry unknown statuses:
    // "paused" twice and "Active" once. The count of 2 below shows that a repeated text is logged
    // only on its first occurrence.
    const Case cases[] = {
        {"pro", "past_due", PlanID::pro, SubscriptionStatus::pastDue},
        {"Pro", "active", PlanID::free, SubscriptionStatus::active},
        {"enterprise", "canceled", PlanID::free, SubscriptionStatus::canceled},
        // Unknown statuses are never entitled.
        {"pro", "paused", PlanID::pro, SubscriptionStatus::incomplete},
        {"pro", "Active", PlanID::pro, SubscriptionStatus::incomplete},
        {"pro", "paused", PlanID::pro, SubscriptionStatus::incomplete},
    };
    for (const Case &c : cases) {
        // Each row queues one subscription reply and one quota reply, and its single snapshot uses
        // both.
        replySubscription(QStringLiteral(R"([{"plan_id":"%1","status":"%2"}])").arg(c.plan, c.status).toUtf8());
        replyQuota();
        const auto result = snapshot();
        ASSERT_TRUE(result) << c.plan << c.status;
        EXPECT_EQ(result->plan, c.expectedPlan) << c.plan;
        EXPECT_EQ(result->status, c.expectedStatus) << c.status;
        EXPECT_EQ(result->currentPeriodEnd, std::nullopt);
    }
    Log::setSink(previous);
    // Each unknown text is logged once, at default level.
    const auto records = sink->records();
    QStringList unknown;
    for (const LogRecord &record : records) {
        // Only messages that start with this prefix are counted, and each of them must be at
        // Default level.
        if (record.message.startsWith(QStringLiteral("Unknown subscription status"))) {
            unknown << record.message;
            EXPECT_EQ(record.level, LogLevel::Default);
        }
    }
    EXPECT_EQ(unknown.size(), 2) << unknown.join('\n').toStdString();
}

TEST_F(BillingServiceTest, RepliesWithoutTheExpectedShapeAreDecodingFailures)
{
    struct Case
    {
        const char *name;
        QByteArray subscription;
        QByteArray quota; // empty: the quota is not reached
    };
    // A failed subscription shape ends the snapshot after the first request. The subscription
    // reply must be a list whose row has a text plan_id, a status and a text date if one is given.
    // The quota reply must be a non-empty list whose first object has allowed and a whole-number
    // words_used. A word_limit, when present, must be a number.
    const Case cases[] = {
        {"subscription not a list", R"({"plan_id":"pro","status":"active"})", {}},
        {"subscription without status", R"([{"plan_id":"pro"}])", {}},
        {"subscription plan null", R"([{"plan_id":null,"status":"active"}])", {}},
        {"period end a number", R"([{"plan_id":"pro","status":"active","current_period_end":5}])", {}},
        {"subscription not JSON", "<html>", {}},
        {"quota empty list", "[]", "[]"},
        {"quota one object", "[]", R"({"allowed":true,"words_used":1})"},
        {"quota without words_used", "[]", R"([{"allowed":true,"word_limit":10}])"},
        {"quota without allowed", "[]", R"([{"words_used":1,"word_limit":10}])"},
        {"words_used a fraction", "[]", R"([{"allowed":true,"words_used":1.5}])"},
        {"words_used text", "[]", R"([{"allowed":true,"words_used":"1"}])"},
        {"word_limit text", "[]", R"([{"allowed":true,"words_used":1,"word_limit":"10"}])"},
    };
    for (const Case &c : cases) {
        // Each case gets a new client and service, so no queued reply and no request count carries
        // over from the cases before it.
        http = std::make_shared<FakeHttpClient>();
        SupabaseBillingService fresh(http, QUrl(QStringLiteral("http://127.0.0.1:54421")), QStringLiteral("key"), tokens,
                                     user);
        http->enqueueStatus(200, c.subscription);
        if (!c.quota.isEmpty())
            http->enqueueStatus(200, c.quota);
        const auto result = await(fresh.snapshot());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), BillingError::decoding()) << c.name;
        // The request count shows where decoding stopped: 1 when the subscription reply failed, 2
        // when the quota reply did.
        EXPECT_EQ(http->requests().size(), c.quota.isEmpty() ? 1u : 2u) << c.name;
    }
}

TEST_F(BillingServiceTest, SignedOutOrWithoutATokenSendsNothing)
{
    // Both a missing id and an empty id count as signed out.
    for (std::optional<QString> id : {std::optional<QString>(), std::optional<QString>(QString())}) {
        user->id = id;
        const auto result = snapshot();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), BillingError::notAuthenticated());
    }
    EXPECT_TRUE(http->requests().empty());
    // Nothing is sent and no token is asked for, so the user id is checked before a token is
    // requested.
    EXPECT_TRUE(tokens->asked.empty());

    user->id = kUserID;
    // One answer is used per call below, in order. The not-authenticated account error and the
    // unknown one both map to notAuthenticated.
    tokens->answers = {AccountError::notAuthenticated(), AccountError::unknown("auth_error"), AccountError::network()};
    EXPECT_EQ(snapshot().error(), BillingError::notAuthenticated());
    EXPECT_EQ(await(service.startProCheckout()).error(), BillingError::notAuthenticated());
    // A token that could not be had because the network is down is no sign-out.
    EXPECT_EQ(await(service.proPricing()).error(), BillingError::network());
    // A token failure always ends the call before anything is sent.
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(BillingServiceTest, A401IsRetriedOnceWithARefreshedToken)
{
    // The first attempt is refused; the service then asks for a forced token and sends again,
    // which uses the second reply.
    http->enqueueStatus(401, R"({"code":"PGRST303","message":"JWT expired"})");
    http->enqueueStatus(200, R"({"currency":"usd"})");
    const auto pricing = await(service.proPricing());
    ASSERT_TRUE(pricing);
    // Only currency is present, so the other pricing fields are optional and come back empty.
    EXPECT_EQ(*pricing, (PlanPricing{std::nullopt, std::nullopt, QStringLiteral("usd"), std::nullopt}));
    EXPECT_EQ(tokens->asked, (std::vector<bool>{false, true}));
    ASSERT_EQ(http->requests().size(), 2u);
    EXPECT_EQ(http->requests()[1].header("Authorization"), "Bearer token-2");
    // The pricing call posts an empty JSON object as its body.
    EXPECT_EQ(http->requests()[1].body, "{}");

    // 401 twice: the second status is the answer; no third request.
    tokens->asked.clear();
    http->enqueueStatus(401);
    http->enqueueStatus(401);
    EXPECT_EQ(await(service.proPricing()).error(), BillingError::http(401));
    // Two more requests bring the total to 4, so a second 401 is not retried again.
    EXPECT_EQ(http->requests().size(), 4u);

    // 401, then the refresh fails.
    http->enqueueStatus(401);
    // "old" serves the first attempt; the forced refresh then fails, and that account error is
    // returned after only one more request, 5 in all.
    tokens->answers = {QStringLiteral("old"), AccountError::notAuthenticated()};
    EXPECT_EQ(await(service.proPricing()).error(), BillingError::notAuthenticated());
    EXPECT_EQ(http->requests().size(), 5u);

    // Other statuses are not retried, and their bodies are not read.
    http->enqueueStatus(500, "not json");
    EXPECT_EQ(await(service.proPricing()).error(), BillingError::http(500));
    http->enqueueStatus(402, R"({"url":"https://pay.example.com"})");
    EXPECT_EQ(await(service.startProCheckout()).error(), BillingError::http(402));
    // The 500 and the 402 each cost one request, 7 in all, and map to http with their status
    // whatever their body holds.
    EXPECT_EQ(http->requests().size(), 7u);
}

TEST_F(BillingServiceTest, TransportFailures)
{
    // Losing connectivity maps to offline. Every other transport failure, cancellation included,
    // maps to network.
    const std::pair<HttpError::Code, BillingError> cases[] = {
        {HttpError::Code::notConnectedToInternet, BillingError::offline()},
        {HttpError::Code::networkConnectionLost, BillingError::offline()},
        {HttpError::Code::timedOut, BillingError::network()},
        {HttpError::Code::cannotFindHost, BillingError::network()},
        {HttpError::Code::cannotConnectToHost, BillingError::network()},
        {HttpError::Code::secureConnectionFailed, BillingError::network()},
        {HttpError::Code::cancelled, BillingError::network()},
    };
    for (const auto &[code, expected] : cases) {
        http->enqueue(failing(code));
        // The code's name is printed so a failing row can be identified.
        EXPECT_EQ(await(service.openBillingPortal()).error(), expected) << httpErrorCodeName(code).toStdString();
    }
    // A body cut off mid-reply.
    FakeHttpClient::Reply cut;
    cut.chunks = {R"({"url":"https://)"};
    cut.bodyError = HttpError{HttpError::Code::networkConnectionLost, {}};
    http->enqueue(cut);
    // A connection lost partway through the body maps to offline, the same as a loss while
    // opening.
    EXPECT_EQ(await(service.startProCheckout()).error(), BillingError::offline());
    // A reply that is not HTTP.
    FakeHttpClient::Reply notHttp;
    // A status of -1 means no HTTP status was received, and it maps to network.
    notHttp.status = -1;
    http->enqueue(notHttp);
    EXPECT_EQ(await(service.startProCheckout()).error(), BillingError::network());
}

TEST_F(BillingServiceTest, OnlyWebPagesAreGivenBackForCheckoutAndPortal)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://checkout.example.com/c/pay/cs_test_123#fragment", true},
        {"http://127.0.0.1:54421/_local/checkout?session=abc", true},
        {"http://localhost:54421/_local/portal?session=abc", true},
        {"http://[::1]:54421/_local/portal", true},
        {"http://checkout.example.com/pay", false},
        {"file:///etc/passwd", false},
        {"io.solvane.app://billing/success", false},
        {"javascript:alert(1)", false},
        {"mailto:billing@example.com", false},
        {"ssh://host", false},
        {"https://", false},
        {"/relative/page", false},
        {"https://exa mple.com", false},
        {"", false},
    };
    for (const auto &[text, accepted] : cases) {
        QJsonObject reply{{"url", QString::fromLatin1(text)}};
        http->enqueueStatus(200, QJsonDocument(reply).toJson());
        const auto url = await(service.startProCheckout());
        if (accepted) {
            ASSERT_TRUE(url) << text;
            // An accepted URL comes back unchanged, with its query and fragment kept.
            EXPECT_EQ(url->toString(), QString::fromLatin1(text));
        } else {
            ASSERT_FALSE(url) << text;
            EXPECT_EQ(url.error(), BillingError::decoding()) << text;
        }
    }
    // A missing url key, a null url or an array body are each decoding failures for the portal as
    // well.
    for (const QByteArray &body : {QByteArray(R"({"link":"https://a.example"})"), QByteArray(R"({"url":null})"),
                                  QByteArray(R"(["https://a.example"])")}) {
        http->enqueueStatus(200, body);
        EXPECT_EQ(await(service.openBillingPortal()).error(), BillingError::decoding()) << body.constData();
    }
    // The portal call posts to its own function path, separate from checkout and pricing.
    EXPECT_EQ(http->requests().back().url.path(), "/functions/v1/stripe-portal");
}

TEST_F(BillingServiceTest, PricingIsTakenAsReceived)
{
    // Unknown keys such as "x" are ignored.
    http->enqueueStatus(200, R"({"name":"Solvane Pro","amount_cents":1200,"currency":"usd","interval":"month","x":1})");
    EXPECT_EQ(*await(service.proPricing()),
              (PlanPricing{QStringLiteral("Solvane Pro"), 1200, QStringLiteral("usd"), QStringLiteral("month")}));
    EXPECT_EQ(http->requests().back().url.path(), "/functions/v1/stripe-price");
    // Currency is required and must be text, as the null case shows. The other fields are optional
    // but must have the right type when present, so a text amount fails. A body that is not an
    // object fails too.
    for (const QByteArray &body : {QByteArray(R"({"name":"Pro","amount_cents":1200})"), QByteArray(R"({"currency":null})"),
                                  QByteArray(R"({"currency":"usd","amount_cents":"12"})"), QByteArray("[]")}) {
        http->enqueueStatus(200, body);
        EXPECT_EQ(await(service.proPricing()).error(), BillingError::decoding()) << body.constData();
    }
}

TEST_F(BillingServiceTest, PlainHttpToAnotherHostIsNeverSent)
{
    SupabaseBillingService remote(http, QUrl(QStringLiteral("http://billing.example.com")), QStringLiteral("key"),
                                  tokens, user);
    // A plain http base on a non-loopback host is refused as a network error before any token is
    // asked for or any request is sent.
    EXPECT_EQ(await(remote.proPricing()).error(), BillingError::network());
    EXPECT_TRUE(http->requests().empty());
}
