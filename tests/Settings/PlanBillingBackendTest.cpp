// The plan model and pane over the backend billing service and the local
// backend over real HTTP: a new user's quota, usage after an AI request, the
// checkout and portal pages submitted as a browser would, and the failures a
// test can ask the backend for.
#include "Account/AccountProviders.h"
#include "Billing/BillingNotifications.h"
#include "Billing/SupabaseBillingService.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/TestClock.h"
#include "Platform/Http/QtHttpClient.h"
#include "Settings/BillingButton.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/PlanBillingPane.h"
#include "Settings/RecordingUrlOpener.h"
#include "Settings/UsageBox.h"
#include "SignedInBackend.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace solvane;
using solvane::test::waitUntil;
using Flow = BillingPaneViewModel::UpgradeFlow;

namespace {

struct PlanBillingBackend : ::testing::Test, test::SignedInBackend
{
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<AccountServiceProviders> providers;
    std::shared_ptr<SupabaseBillingService> billing;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    NotificationCenter center;
    std::unique_ptr<BillingPaneViewModel> model;

    void SetUp() override
    {
        ASSERT_TRUE(start(http));
        providers = std::make_shared<AccountServiceProviders>(account);
        billing = std::make_shared<SupabaseBillingService>(http, QUrl(backend->url()), backend->publishableKey(),
                                                           providers, providers);
        BillingPaneViewModel::Dependencies deps;
        deps.billing = billing;
        deps.urlOpener = opener;
        deps.clock = clock;
        deps.center = &center;
        model = std::make_unique<BillingPaneViewModel>(deps);
    }

    // Reloads and waits for the answer.
    bool reload()
    {
        bool done = false;
        auto run = [](BillingPaneViewModel *m, bool *out) -> QCoro::Task<void> {
            co_await m->reload();
            *out = true;
        };
        run(model.get(), &done);
        return waitUntil([&] { return done; }, 10000);
    }

    bool whileBusy(QCoro::Task<void> &&task)
    {
        bool done = false;
        auto run = [](QCoro::Task<void> t, bool *out) -> QCoro::Task<void> {
            co_await std::move(t);
            *out = true;
        };
        run(std::move(task), &done);
        return waitUntil([&] { return done; }, 30000);
    }

    void failNext(const QString &path, int status)
    {
        const QJsonObject body{{"email", user->email}, {"path", path}, {"status", status}};
        ASSERT_EQ(backend->send("POST", "/_local/fail-next", QJsonDocument(body).toJson(), backend->adminKey()).status,
                  200);
    }
};

} // namespace

TEST_F(PlanBillingBackend, NewUserIsFreeAndUsageFallsAfterAnAIRequest)
{
    PlanBillingPane pane(*model, [] {});
    pane.resize(676, 200);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == BillingPaneViewModel::Phase::loaded; }, 10000));
    EXPECT_FALSE(model->isPro());
    EXPECT_EQ(model->usageLine(), "2000 of 2000 words remaining this week.");
    // The loading state's box leaves with a deferred delete: the one on
    // screen is the loaded state's.
    UsageBox *box = nullptr;
    for (auto *candidate : pane.findChildren<UsageBox *>())
        if (!candidate->isHidden())
            box = candidate;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->planLabel(), "Free plan");
    ASSERT_TRUE(box->upgradeButton());
    // The price came with the appearance.
    ASSERT_TRUE(waitUntil([&] { return model->proNameText() == "Solvane Pro"; }, 10000));
    EXPECT_EQ(model->proPriceText(), "$12 per month");

    const QJsonObject request{{"mode", "quick_rewrite"}, {"intent", "make this sound friendlier please"}};
    ASSERT_EQ(backend->send("POST", "/functions/v1/ai-proxy", QJsonDocument(request).toJson(), user->accessToken,
                            {{"Content-Type", "application/json"}})
                  .status,
              200);
    center.post(BillingNotifications::usageDidChange);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return model->snapshot() && model->snapshot()->wordsUsed > 0; }, 10000));
    EXPECT_EQ(model->usageLine(), QStringLiteral("%1 of 2000 words remaining this week.")
                                      .arg(2000 - model->snapshot()->wordsUsed));
}

TEST_F(PlanBillingBackend, CheckoutEndsProAndThePortalCancels)
{
    ASSERT_TRUE(reload());
    ASSERT_TRUE(whileBusy(model->startCheckout()));
    ASSERT_EQ(opener->opened.size(), 1) << model->checkoutNotice().value_or("-").toStdString();
    const QUrl page = opener->opened.first();
    EXPECT_EQ(page.path(), "/_local/checkout");
    EXPECT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);

    // The browser pays and hands the success link to the application. Paying
    // takes longer than the spacing between the pane's reloads: the pane's
    // wait or the link, whichever comes first, finds the Pro plan.
    EXPECT_EQ(backend->submitBillingPage(page, QStringLiteral("pay")), "io.solvane.app://billing/success");
    clock->advance(BillingPaneViewModel::returnLinkReloadSpacing);
    center.post(BillingNotifications::checkoutReturned);
    ASSERT_TRUE(waitUntil([&] { return model->upgradeFlow() == Flow::succeeded; }, 10000));
    EXPECT_TRUE(model->isPro());

    model->acknowledgeUpgrade();
    ASSERT_TRUE(whileBusy(model->openPortal()));
    ASSERT_EQ(opener->opened.size(), 2) << model->checkoutNotice().value_or("-").toStdString();
    EXPECT_EQ(opener->opened.last().path(), "/_local/portal");
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_EQ(backend->submitBillingPage(opener->opened.last(), QStringLiteral("cancel-plan")), "io.solvane.app://billing/success");
    ASSERT_TRUE(reload());
    // A cancelled subscription is still the Pro plan until it runs out; the
    // quota is back to the free one.
    ASSERT_TRUE(model->snapshot());
    EXPECT_EQ(model->snapshot()->status, SubscriptionStatus::canceled);
    EXPECT_EQ(model->usageLine(), "2000 of 2000 words remaining this week.");
}

TEST_F(PlanBillingBackend, FailuresTheBackendGivesBecomeNotices)
{
    ASSERT_TRUE(reload());
    // Nothing to manage yet.
    ASSERT_TRUE(whileBusy(model->openPortal()));
    EXPECT_EQ(model->checkoutNotice(), "Couldn't open billing. Please try again.");

    failNext("/functions/v1/stripe-checkout", 409);
    ASSERT_TRUE(whileBusy(model->startCheckout()));
    EXPECT_EQ(model->checkoutNotice(), "You don't have a subscription to manage yet.");
    failNext("/functions/v1/stripe-checkout", 500);
    ASSERT_TRUE(whileBusy(model->startCheckout()));
    EXPECT_EQ(model->checkoutNotice(), "Couldn't open billing. Please try again.");
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_TRUE(opener->opened.isEmpty());

    // A backend that is gone refuses the connection: a transport failure,
    // not a missing network.
    backend->stop();
    ASSERT_TRUE(whileBusy(model->startCheckout()));
    EXPECT_EQ(model->checkoutNotice(), "Couldn't open billing. Please try again.");
    ASSERT_TRUE(reload());
    EXPECT_EQ(model->phase(), BillingPaneViewModel::Phase::loaded);
}
