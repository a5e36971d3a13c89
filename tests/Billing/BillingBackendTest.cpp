// The backend billing service against the local backend over real HTTP.
#include "Account/AccountProviders.h"
#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "Billing/SupabaseBillingService.h"
#include "SignedInBackend.h"
#include "Platform/Http/QtHttpClient.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::LocalBackend;
using solvane::test::awaitWithin;

namespace {

// The first token asked for without a refresh is one the server refuses,
// so the service has to go through the account's refresh.
class StaleFirstToken final : public AccountTokenProvider
{
public:
    // Wraps the real provider. Only the very first request, when it is unforced, gets the refused
    // token; every other request goes to the wrapped provider.
    explicit StaleFirstToken(std::shared_ptr<AccountTokenProvider> inner)
        : m_inner(std::move(inner))
    {
    }

    QCoro::Task<Result<QString, AccountError>> accessToken(bool forceRefresh) override
    {
        // The flag is recorded before any answer is chosen, so `asked` lists every request in call
        // order, including the one answered with the stale value.
        asked.push_back(forceRefresh);
        if (!forceRefresh && asked.size() == 1)
            co_return QStringLiteral("stale.token.value");
        // The wrapped provider is held through a local shared pointer, so the coroutine keeps its
        // own reference to it while it waits.
        const auto inner = m_inner;
        Result<QString, AccountError> token = co_await inner->accessToken(forceRefresh);
        co_return token;
    }

    std::vector<bool> asked;

private:
    std::shared_ptr<AccountTokenProvider> m_inner;
};

// Each test starts a signed-in local backend through SignedInBackend over a real Qt HTTP client.
// The account, backend and user used below come from SignedInBackend.
struct BillingBackend : ::testing::Test, test::SignedInBackend
{
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<AccountServiceProviders> providers;
    std::unique_ptr<SupabaseBillingService> billing;

    void SetUp() override
    {
        // If the backend fails to start, this fatal failure ends SetUp before providers and
        // billing are built, and gtest then skips the test body.
        ASSERT_TRUE(start(http));
        // The providers built from the signed-in account serve both as the token source and,
        // through make, as the user-id source.
        providers = std::make_shared<AccountServiceProviders>(account);
        billing = make(providers);
    }

    // Builds a service against the running backend with the given token source. It always passes
    // the fixture's providers as the last argument, so a test can replace only the tokens.
    std::unique_ptr<SupabaseBillingService> make(std::shared_ptr<AccountTokenProvider> tokens)
    {
        return std::make_unique<SupabaseBillingService>(http, QUrl(backend->url()), backend->publishableKey(),
                                                        std::move(tokens), providers);
    }

    BillingSnapshot snapshot()
    {
        const auto result = awaitWithin(billing->snapshot());
        // On an error, a non-fatal failure is recorded with the error's description and an empty
        // snapshot is returned, so the test goes on and its field checks fail where they stand.
        if (!result) {
            ADD_FAILURE() << result.error().debugDescription().toStdString();
            return {};
        }
        return result.value();
    }

    // Opens the page as a browser would and submits its form with the
    // button whose value is `action`; gives the address it was sent to.
    QByteArray submitPage(const QUrl &page, const QString &action)
    {
        // Only the path and the fully encoded query are sent to the backend's own sender, so the
        // session parameter arrives exactly as the service encoded it.
        const auto shown = backend->send("GET", page.path() + "?" + page.query(QUrl::FullyEncoded));
        EXPECT_EQ(shown.status, 200) << shown.body.constData();
        const QString html = QString::fromUtf8(shown.body);
        // The first form's action and the hidden session value are taken from the page's markup.
        const auto form = QRegularExpression(R"re(<form method="post" action="([^"]+)">)re").match(html);
        const auto session = QRegularExpression(R"re(name="session" value="([^"]*)")re").match(html);
        EXPECT_TRUE(form.hasMatch() && session.hasMatch()) << html.toStdString();
        // The page must offer a button with this value, so a missing action fails here rather than
        // as a puzzling redirect.
        EXPECT_TRUE(html.contains(QStringLiteral("value=\"%1\"").arg(action))) << html.toStdString();
        QUrlQuery fields;
        fields.addQueryItem(QStringLiteral("session"), session.captured(1));
        fields.addQueryItem(QStringLiteral("action"), action);
        // The form is posted url-encoded with only session and action; the empty argument is where
        // the AI request below passes the user's access token.
        const auto posted = backend->send("POST", form.captured(1), fields.toString(QUrl::FullyEncoded).toUtf8(), {},
                                          {{"Content-Type", "application/x-www-form-urlencoded"}});
        // Any 3xx status counts as the redirect, for example 303 / 100 = 3, and its Location
        // header is what the tests compare.
        EXPECT_EQ(posted.status / 100, 3) << posted.body.constData();
        return posted.header("Location");
    }
};

} // namespace

TEST_F(BillingBackend, NewUserIsFreeAndUsageGrowsAfterAnAIRequest)
{
    // A new user has no subscription, so the snapshot is free and active with a 2000-word limit, a
    // future reset time and no period end.
    const BillingSnapshot fresh = snapshot();
    EXPECT_EQ(fresh.plan, PlanID::free);
    EXPECT_EQ(fresh.status, SubscriptionStatus::active);
    EXPECT_EQ(fresh.wordsUsed, 0);
    EXPECT_EQ(fresh.wordLimit, 2000);
    EXPECT_EQ(fresh.wordsRemaining(), 2000);
    ASSERT_TRUE(fresh.resetAt);
    EXPECT_GT(*fresh.resetAt, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(fresh.currentPeriodEnd, std::nullopt);

    const QJsonObject request{{"mode", "quick_rewrite"}, {"intent", "make this sound friendlier please"}};
    // The AI request goes straight to the backend as the user, not through the billing service, so
    // the backend does its own counting.
    const auto reply = backend->send("POST", "/functions/v1/ai-proxy", QJsonDocument(request).toJson(),
                                     user->accessToken, {{"Content-Type", "application/json"}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();

    const BillingSnapshot after = snapshot();
    EXPECT_GT(after.wordsUsed, 0);
    // Only some usage is required. Remaining must match it, so 37 used would leave 1963, and the
    // reset time must stay where it was.
    EXPECT_EQ(after.wordsRemaining(), 2000 - after.wordsUsed);
    EXPECT_EQ(after.resetAt, fresh.resetAt);
}

TEST_F(BillingBackend, CheckoutPageUpgradesAndThePortalCancels)
{
    // Nothing to manage before a subscription exists.
    const auto noPortal = awaitWithin(billing->openBillingPortal());
    ASSERT_FALSE(noPortal);
    // A free user with no subscription gets a 400 from the portal.
    EXPECT_EQ(noPortal.error(), BillingError::http(400));

    const auto checkout = awaitWithin(billing->startProCheckout());
    ASSERT_TRUE(checkout) << checkout.error().debugDescription().toStdString();
    EXPECT_EQ(checkout->scheme(), "http");
    EXPECT_EQ(checkout->host(), "127.0.0.1");
    EXPECT_EQ(checkout->path(), "/_local/checkout");
    // Pressing pay on the local checkout page redirects to the app's success address.
    EXPECT_EQ(submitPage(*checkout, QStringLiteral("pay")), "io.solvane.app://billing/success");

    const BillingSnapshot pro = snapshot();
    EXPECT_EQ(pro.plan, PlanID::pro);
    EXPECT_EQ(pro.status, SubscriptionStatus::active);
    EXPECT_EQ(pro.wordLimit, 100000);
    ASSERT_TRUE(pro.currentPeriodEnd);
    // A period ending more than 29 days ahead shows the paid period runs about a month.
    EXPECT_GT(*pro.currentPeriodEnd, QDateTime::currentDateTimeUtc().addDays(29));

    const auto portal = awaitWithin(billing->openBillingPortal());
    ASSERT_TRUE(portal) << portal.error().debugDescription().toStdString();
    EXPECT_EQ(portal->path(), "/_local/portal");
    EXPECT_EQ(submitPage(*portal, QStringLiteral("cancel-plan")), "io.solvane.app://billing/success");

    const BillingSnapshot canceled = snapshot();
    // After canceling, the plan stays pro but the status is canceled, which is not entitled, so
    // the limit falls back to the free 2000.
    EXPECT_EQ(canceled.plan, PlanID::pro);
    EXPECT_EQ(canceled.status, SubscriptionStatus::canceled);
    EXPECT_FALSE(isEntitled(canceled.status));
    EXPECT_EQ(canceled.wordLimit, 2000);
}

TEST_F(BillingBackend, AbandonedCheckoutChangesNothing)
{
    const auto checkout = awaitWithin(billing->startProCheckout());
    ASSERT_TRUE(checkout);
    // The cancel button leads to the app's cancel address, and the plan stays free.
    EXPECT_EQ(submitPage(*checkout, QStringLiteral("cancel")), "io.solvane.app://billing/cancel");
    EXPECT_EQ(snapshot().plan, PlanID::free);
}

TEST_F(BillingBackend, PriceOfThePaidPlan)
{
    const auto pricing = awaitWithin(billing->proPricing());
    ASSERT_TRUE(pricing) << pricing.error().debugDescription().toStdString();
    // These are the pricing values the local backend serves.
    EXPECT_EQ(*pricing,
              (PlanPricing{QStringLiteral("Solvane Pro"), 1200, QStringLiteral("usd"), QStringLiteral("month")}));
}

TEST_F(BillingBackend, RefusedTokenIsRefreshedThroughTheAccountOnce)
{
    auto tokens = std::make_shared<StaleFirstToken>(providers);
    billing = make(tokens);
    const BillingSnapshot result = snapshot();
    EXPECT_EQ(result.plan, PlanID::free);
    // The first unforced request gets the stale token and is refused. The retry asks with force.
    // The third request, unforced, is the quota read after the subscription read succeeded.
    EXPECT_EQ(tokens->asked, (std::vector<bool>{false, true, false}));
}

TEST_F(BillingBackend, SignedOutAndUnreachable)
{
    ASSERT_TRUE(awaitWithin(account->signOut()));
    const auto signedOut = awaitWithin(billing->snapshot());
    ASSERT_FALSE(signedOut);
    // Once signed out, both the snapshot and pricing fail as not authenticated.
    EXPECT_EQ(signedOut.error(), BillingError::notAuthenticated());
    EXPECT_EQ(awaitWithin(billing->proPricing()).error(), BillingError::notAuthenticated());

    // Signing back in makes sure the failure below comes from the transport alone and not from
    // missing credentials.
    ASSERT_TRUE(awaitWithin(account->signInEmail(user->email, user->password)));
    const QString url = backend->url();
    // Stopping the backend leaves its old address with nothing listening.
    backend.reset();
    SupabaseBillingService gone(http, QUrl(url), QStringLiteral("key"), providers, providers);
    // The longer limit gives the connection failure time to arrive before the wait gives up.
    const auto pricing = awaitWithin(gone.proPricing(), 30000);
    ASSERT_FALSE(pricing);
    // A connection that cannot be made maps to network, not offline.
    EXPECT_EQ(pricing.error(), BillingError::network());
}
