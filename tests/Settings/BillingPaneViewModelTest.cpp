// The plan and billing model in virtual time, with a billing service whose
// calls the tests finish in any order.
#include "Billing/BillingNotifications.h"
#include "Billing/ScriptedBillingService.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/TestClock.h"
#include "Fence.h"
#include "Settings/ApplicationActivation.h"
#include "Settings/BillingPaneViewModel.h"
#include "Settings/PlanCardVariant.h"
#include "Settings/RecordingUrlOpener.h"
#include "Settings/SettingsDeepLink.h"

#include <cmath>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace solvane;
using Flow = BillingPaneViewModel::UpgradeFlow;
using Phase = BillingPaneViewModel::Phase;

namespace {

// Fixture whose fakes are members, so every model made in one test shares the same billing
// service, opener, clock, notification center, activation source and deep link; call counters such
// as snapshotCalls therefore add up across all models in a test.
class BillingPaneViewModelTest : public ::testing::Test
{
protected:
    // Wires the fixture's fakes into Dependencies and passes the default poll interval with the
    // given cap on poll attempts; an initial snapshot makes the model start in the loaded phase.
    std::unique_ptr<BillingPaneViewModel> make(std::optional<BillingSnapshot> initial = std::nullopt,
                                               int maxPolls = BillingPaneViewModel::defaultMaxPollAttempts)
    {
        BillingPaneViewModel::Dependencies deps;
        deps.billing = billing;
        deps.urlOpener = opener;
        deps.clock = clock;
        deps.center = &center;
        deps.activation = &activation;
        deps.deepLink = &deepLink;
        return std::make_unique<BillingPaneViewModel>(deps, std::move(initial),
                                                      BillingPaneViewModel::defaultPollInterval, maxPolls);
    }

    // A model that has loaded the scripted snapshot once.
    std::unique_ptr<BillingPaneViewModel> loaded(int maxPolls = BillingPaneViewModel::defaultMaxPollAttempts)
    {
        auto model = make(std::nullopt, maxPolls);
        model->reload();
        // Without settle the reload's result would still be queued and the returned model would
        // have no snapshot.
        settle();
        return model;
    }

    // Runs queued work until nothing moves any more (virtual time stands still).
    void settle() { test::fence(); }
    // Rounds to whole milliseconds, so 4.9 becomes 4900 ms and 8.0 / 300 becomes 27 ms. Sleeps
    // that fall due run inside this call, which is why counters are checked straight after it
    // without a settle.
    void advance(double secs) { clock->advance(std::chrono::milliseconds(std::llround(secs * 1000))); }

    // Each result field scripts the answer to the next call of that kind, and each hold flag parks
    // calls until finishX(index, result) completes them; index 0 is the oldest call still held.
    std::shared_ptr<ScriptedBillingService> billing = std::make_shared<ScriptedBillingService>();
    // Records every address it is asked to open in opened and answers with result.
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // Virtual time: only advance moves it, and pendingSleeps counts waits that are not yet due.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Owned by the fixture and passed by address, so each model must be gone before the fixture
    // is; the test bodies' unique_ptrs are destroyed first.
    NotificationCenter center;
    ApplicationActivation activation;
    SettingsDeepLink deepLink;
};

} // namespace

// Usage text: Pro that is active or trialing reads as unlimited whatever cap it carries, while Pro
// that is cancelled or past due counts down like Free. Example: 700 used of 2000 gives 2000 - 700
// = 1300 remaining, and 2500 of 2000 stops at 0. No snapshot gives a single space.
TEST(BillingPaneTexts, UsageLineFollowsTheSnapshot)
{
    // Starts from the scripted Pro snapshot and overrides only usage, limit and status.
    const auto proWithCap = [](qint64 used, qint64 limit, SubscriptionStatus status = SubscriptionStatus::active) {
        BillingSnapshot snapshot = ScriptedBillingService::proSnapshot();
        snapshot.wordsUsed = used;
        snapshot.wordLimit = limit;
        snapshot.status = status;
        return snapshot;
    };
    struct Case
    {
        std::optional<BillingSnapshot> snapshot;
        const char *line;
    };
    const Case cases[] = {
        {std::nullopt, " "},
        {ScriptedBillingService::freeSnapshot(700, std::nullopt), "Unlimited words this week."},
        {ScriptedBillingService::proSnapshot(), "Unlimited words this week."},
        // A cap the backend keeps on Pro is not counted down under "unlimited".
        {proWithCap(49, 100000), "Unlimited words this week."},
        {proWithCap(100500, 100000), "Unlimited words this week."},
        {proWithCap(49, 100000, SubscriptionStatus::trialing), "Unlimited words this week."},
        // A cancelled subscription is back on the free quota: that counts.
        {proWithCap(0, 2000, SubscriptionStatus::canceled), "2000 of 2000 words remaining this week."},
        {proWithCap(700, 2000, SubscriptionStatus::pastDue), "1300 of 2000 words remaining this week."},
        {ScriptedBillingService::freeSnapshot(700, 2000), "1300 of 2000 words remaining this week."},
        {ScriptedBillingService::freeSnapshot(2500, 2000), "0 of 2000 words remaining this week."},
        {ScriptedBillingService::freeSnapshot(0, 12000), "12000 of 12000 words remaining this week."},
    };
    for (const Case &c : cases) {
        // Empty Dependencies: only text derived from the snapshot is checked here, with no
        // services involved.
        BillingPaneViewModel model({}, c.snapshot);
        EXPECT_EQ(model.usageLine(), QString::fromUtf8(c.line));
        // isPro depends on the plan alone, so the cancelled and past-due rows with counted usage
        // still report Pro.
        EXPECT_EQ(model.isPro(), c.snapshot && c.snapshot->plan == PlanID::pro);
    }
    // Pro counts whatever the subscription's status.
    auto canceled = ScriptedBillingService::proSnapshot();
    canceled.status = SubscriptionStatus::canceled;
    EXPECT_TRUE(BillingPaneViewModel({}, canceled).isPro());
}

// Amounts are in the currency's minor units: 1500 usd is $15, with a zero fraction dropped, and
// 1999 usd is $19.99. Yen has no minor unit, so 1500 jpy is ¥1,500. The code is matched without
// regard to case ("EUR"), and a code that is not three letters gives nullopt.
TEST(BillingPaneTexts, PricesInTheCurrencysOwnMinorUnits)
{
    struct Case
    {
        qint64 amount;
        const char *currency;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {1500, "usd", QStringLiteral("$15")},
        {1999, "usd", QStringLiteral("$19.99")},
        {150000, "usd", QStringLiteral("$1,500")},
        {1500, "jpy", QStringLiteral("¥1,500")},
        {1050, "EUR", QStringLiteral("€10.50")},
        {1500, "us", std::nullopt},
        {1500, "u$d", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BillingPaneViewModel::formatPrice(c.amount, QString::fromLatin1(c.currency)), c.text)
            << c.amount << " " << c.currency;
    // Interval words pass through unchanged, including ones outside month and year.
    for (const char *word : {"month", "year", "week", "day", "fortnight"})
        EXPECT_EQ(BillingPaneViewModel::intervalWord(QString::fromLatin1(word)), QString::fromLatin1(word));
}

// The beta card shows only for Free with no word limit at all; a limit of 0 or 2000 gives the
// standard card, and so does Pro with or without a limit.
TEST(BillingPaneTexts, PlanCardVariantTellsTheBetaProgrammeApart)
{
    auto proWithLimit = ScriptedBillingService::proSnapshot();
    proWithLimit.wordLimit = 2000;
    EXPECT_EQ(planCardVariant(std::nullopt), PlanCardVariant::standard);
    EXPECT_EQ(planCardVariant(proWithLimit), PlanCardVariant::standard);
    EXPECT_EQ(planCardVariant(ScriptedBillingService::proSnapshot()), PlanCardVariant::standard);
    EXPECT_EQ(planCardVariant(ScriptedBillingService::freeSnapshot(0, std::nullopt)), PlanCardVariant::beta);
    EXPECT_EQ(planCardVariant(ScriptedBillingService::freeSnapshot(0, 0)), PlanCardVariant::standard);
    EXPECT_EQ(planCardVariant(ScriptedBillingService::freeSnapshot(0, 2000)), PlanCardVariant::standard);
}

// Pricing defaults stay when a fetch fails. The count of 2 is the failed fetch plus one held
// fetch: the second call while it is held starts nothing, and after a success no call fetches
// again.
TEST_F(BillingPaneViewModelTest, PricingLoadsOnceAndAFailureKeepsTheDefaults)
{
    auto model = make();
    billing->pricingResult = BillingError::offline();
    model->loadPricingIfNeeded();
    settle();
    EXPECT_EQ(model->proPriceText(), "$15 per month");
    EXPECT_EQ(model->proNameText(), "Pro");

    // A fetch under way is not repeated; the next success sets both texts.
    billing->holdPricing = true;
    model->loadPricingIfNeeded();
    model->loadPricingIfNeeded();
    EXPECT_EQ(billing->pricingCalls, 2);
    // A held result applies as soon as it is finished, with no settle needed.
    billing->finishPricing(0, PlanPricing{QStringLiteral("Solvane Pro"), 1999, QStringLiteral("usd"),
                                          QStringLiteral("year")});
    EXPECT_EQ(model->proPriceText(), "$19.99 per year");
    EXPECT_EQ(model->proNameText(), "Solvane Pro");
    model->loadPricingIfNeeded();
    EXPECT_EQ(billing->pricingCalls, 2);

    // Without an amount, or with an empty name, the texts stay.
    auto other = make();
    billing->holdPricing = false;
    billing->pricingResult = PlanPricing{QString(), std::nullopt, QStringLiteral("usd"), QStringLiteral("month")};
    other->loadPricingIfNeeded();
    settle();
    EXPECT_EQ(other->proPriceText(), "$15 per month");
    EXPECT_EQ(other->proNameText(), "Pro");
}

// Failed shows only if no load ever succeeded. Once loaded, a later HTTP 500 keeps the phase and
// the old snapshot (wordsUsed 100).
TEST_F(BillingPaneViewModelTest, FailedLoadsShowOnlyWhileNothingWasEverLoaded)
{
    billing->holdSnapshots = true;
    auto model = make();
    EXPECT_EQ(model->phase(), Phase::loading);
    model->reload();
    billing->finishSnapshot(0, BillingError::network());
    EXPECT_EQ(model->phase(), Phase::failed);

    // "Try again" shows the placeholder until the new attempt ends.
    model->reload();
    EXPECT_EQ(model->phase(), Phase::loading);
    billing->finishSnapshot(0, ScriptedBillingService::freeSnapshot(100));
    EXPECT_EQ(model->phase(), Phase::loaded);

    model->reload();
    billing->finishSnapshot(0, BillingError::http(500));
    EXPECT_EQ(model->phase(), Phase::loaded);
    ASSERT_TRUE(model->snapshot());
    EXPECT_EQ(model->snapshot()->wordsUsed, 100);
}

// An initial snapshot gives no time of success, so the first appearance still loads; the scripted
// default is not Pro, which is why isPro turns false. After that, appearing reloads only once the
// last success is five seconds old: at 4.9 s nothing, at exactly 5.0 s a reload.
TEST_F(BillingPaneViewModelTest, AppearingReloadsOnlyAStaleSnapshot)
{
    auto withInitial = make(ScriptedBillingService::proSnapshot());
    EXPECT_EQ(withInitial->phase(), Phase::loaded);
    withInitial->refreshOnAppear();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 1);
    EXPECT_FALSE(withInitial->isPro());

    withInitial->refreshOnAppear();
    advance(4.9);
    withInitial->refreshOnAppear();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 1);
    advance(0.1);
    withInitial->refreshOnAppear();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 2);

    // A failed load leaves no time of success: the next appearance loads.
    billing->snapshotResult = BillingError::offline();
    // Each failed load leaves no time of success, so both appearances load: 2 + 2 = 4 calls.
    auto failing = make();
    failing->refreshOnAppear();
    failing->refreshOnAppear();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 4);
}

// Checkout and portal map errors the same way. HTTP 409 gets its own sentence, other HTTP codes
// and the remaining errors share the generic one, the flow stays idle and nothing is opened.
TEST_F(BillingPaneViewModelTest, CheckoutAndPortalFailuresBecomeOneSentence)
{
    struct Case
    {
        BillingError error;
        const char *notice;
    };
    const Case cases[] = {
        {BillingError::notAvailableYet(), "Online billing is coming soon."},
        {BillingError::offline(), "You appear to be offline."},
        {BillingError::http(409), "You don't have a subscription to manage yet."},
        {BillingError::http(500), "Couldn't open billing. Please try again."},
        {BillingError::notAuthenticated(), "Couldn't open billing. Please try again."},
        {BillingError::network(), "Couldn't open billing. Please try again."},
        {BillingError::decoding(), "Couldn't open billing. Please try again."},
    };
    auto model = loaded();
    for (const Case &c : cases) {
        billing->checkoutResult = c.error;
        billing->portalResult = c.error;
        model->startCheckout();
        settle();
        EXPECT_EQ(model->checkoutNotice(), QString::fromUtf8(c.notice)) << c.error.debugDescription().toStdString();
        EXPECT_EQ(model->upgradeFlow(), Flow::idle);
        model->openPortal();
        settle();
        EXPECT_EQ(model->checkoutNotice(), QString::fromUtf8(c.notice));
    }
    EXPECT_TRUE(opener->opened.isEmpty());

    // The sentence goes as the next attempt starts.
    billing->holdLinks = true;
    // Starting an attempt clears the old notice at once. A portal page that opens starts no wait:
    // the flow stays idle and no sleep is pending, unlike checkout.
    model->openPortal();
    EXPECT_EQ(model->checkoutNotice(), std::nullopt);
    EXPECT_TRUE(model->isBusy());
    billing->finishLink(0, QUrl(QStringLiteral("https://billing.example/portal/2")));
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://billing.example/portal/2"))});
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

// While a link request is held, further checkout and portal calls start nothing. A checkout page
// that opens moves the flow to awaiting, and a cancel notification returns it to idle at once,
// without a settle.
TEST_F(BillingPaneViewModelTest, OneRequestAtATimeAndOnlyWebPagesThatOpened)
{
    auto model = loaded();
    billing->holdLinks = true;
    model->startCheckout();
    model->startCheckout();
    model->openPortal();
    EXPECT_EQ(billing->checkoutCalls, 1);
    EXPECT_EQ(billing->portalCalls, 0);
    billing->finishLink(0, QUrl(QStringLiteral("https://billing.example/checkout/9")));
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    center.post(BillingNotifications::checkoutCancelled);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);

    // A browser that did not start, or an address that is no web page of
    // ours to open, is a failure and starts no wait.
    billing->holdLinks = false;
    // These addresses are refused before the opener is asked, so opened stays at 1: non-web
    // schemes, and plain http to a host that is not loopback.
    const QUrl refused[] = {QUrl(QStringLiteral("file:///etc/passwd")), QUrl(QStringLiteral("javascript:alert(1)")),
                            QUrl(QStringLiteral("http://billing.example/checkout")),
                            QUrl(QStringLiteral("ftp://127.0.0.1/x"))};
    for (const QUrl &url : refused) {
        billing->checkoutResult = url;
        model->startCheckout();
        settle();
        EXPECT_EQ(model->checkoutNotice(), BillingPaneViewModel::openFailedNotice()) << url.toString().toStdString();
    }
    EXPECT_EQ(opener->opened.size(), 1);
    opener->result = false;
    // A loopback http address does reach the opener (opened becomes 2), but the opener's false is
    // treated as a failure with no wait.
    billing->checkoutResult = QUrl(QStringLiteral("http://127.0.0.1:54421/_local/checkout?session=1"));
    model->startCheckout();
    settle();
    EXPECT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(model->checkoutNotice(), BillingPaneViewModel::openFailedNotice());
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_EQ(clock->pendingSleeps(), 0);

    // Accepted: https to any host, and http to localhost, ::1 or a 127.x address other than .1.
    for (const char *ok : {"https://x.example/a", "http://localhost:1/a", "http://[::1]:5/a", "http://127.0.0.2/"})
        EXPECT_TRUE(BillingPaneViewModel::isOpenablePage(QUrl(QString::fromLatin1(ok)))) << ok;
}

// With a cap of 3, the poll reloads every four seconds: nothing at 3.9 s, the first at 4.0 s, then
// the ones at 8 s and 12 s. After the third attempt the flow goes idle with no notice, and 40 s
// more bring no reload.
TEST_F(BillingPaneViewModelTest, PollReloadsEachIntervalAndGivesUpAfterTheLastAttempt)
{
    auto model = loaded(3);
    const int before = billing->snapshotCalls;
    model->startCheckout();
    settle();
    ASSERT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    advance(3.9);
    EXPECT_EQ(billing->snapshotCalls, before);
    advance(0.1);
    EXPECT_EQ(billing->snapshotCalls, before + 1);
    advance(8);
    EXPECT_EQ(billing->snapshotCalls, before + 3);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    EXPECT_EQ(model->checkoutNotice(), std::nullopt);
    advance(40);
    EXPECT_EQ(billing->snapshotCalls, before + 3);

    // A cap of 0 means no wait ever starts.
    auto none = loaded(0);
    none->startCheckout();
    settle();
    EXPECT_EQ(none->upgradeFlow(), Flow::idle);
}

// The first poll that finds Pro ends the polling (one call only) and shows succeeded. Succeeded
// lasts ten seconds: it is still shown at 4 + 9.9 s and is idle at 14.0 s.
TEST_F(BillingPaneViewModelTest, FirstProStopsThePollAndSuccessEndsByItselfOrOnDone)
{
    auto model = loaded();
    model->startCheckout();
    settle();
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    const int before = billing->snapshotCalls;
    advance(4);
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    EXPECT_TRUE(model->isPro());
    advance(9.9);
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    EXPECT_EQ(billing->snapshotCalls, before + 1);
    advance(0.1);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);

    // "Done" first: idle at once, and the timer has nothing left to do.
    billing->snapshotResult = ScriptedBillingService::freeSnapshot();
    auto other = loaded();
    other->startCheckout();
    settle();
    ASSERT_EQ(other->upgradeFlow(), Flow::awaitingCheckout);
    // The one pending sleep while waiting is the poll timer.
    EXPECT_EQ(clock->pendingSleeps(), 1);
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    advance(4);
    ASSERT_EQ(other->upgradeFlow(), Flow::succeeded);
    // Acknowledging goes idle at once; a second call and 20 s of time change nothing and leave no
    // sleep behind.
    other->acknowledgeUpgrade();
    EXPECT_EQ(other->upgradeFlow(), Flow::idle);
    other->acknowledgeUpgrade();
    advance(20);
    EXPECT_EQ(other->upgradeFlow(), Flow::idle);
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

// advance(5) makes the loaded snapshot stale first. While idle, a cancel changes nothing, and a
// return link on Free reloads at once and starts the wait.
TEST_F(BillingPaneViewModelTest, ReturnAndCancelLinksInEachFlow)
{
    // Idle and free: the return link starts the wait without a checkout.
    auto model = loaded();
    advance(5);
    int calls = billing->snapshotCalls;
    center.post(BillingNotifications::checkoutCancelled);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
    EXPECT_EQ(billing->snapshotCalls, ++calls);

    // A repeated link while waiting keeps the poll's count, and reloads only
    // when nothing was reloaded in the last five seconds.
    advance(2);
    // Two seconds after the last reload, a return link does not reload, and the poll timer keeps
    // its schedule: it fires 2 + 2 = 4 s after the first link.
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(billing->snapshotCalls, calls);
    advance(2);
    EXPECT_EQ(billing->snapshotCalls, ++calls) << "the poll";
    EXPECT_EQ(clock->pendingSleeps(), 1);

    // Cancelling while waiting stops the poll; eight seconds bring no reload.
    center.post(BillingNotifications::checkoutCancelled);
    EXPECT_EQ(model->upgradeFlow(), Flow::idle);
    advance(8);
    EXPECT_EQ(billing->snapshotCalls, calls);

    // Already Pro: a reload and no poll; succeeded stays succeeded.
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    auto pro = loaded();
    advance(5);
    calls = billing->snapshotCalls;
    // Both models hear the link on the shared center. The Pro one reloads and stays idle; the idle
    // Free one reloads, finds Pro and succeeds, hence two calls.
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(pro->upgradeFlow(), Flow::idle);
    EXPECT_EQ(billing->snapshotCalls, calls + 2); // both models reloaded
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    // A repeated link or a cancel does not change succeeded.
    center.post(BillingNotifications::checkoutReturned);
    center.post(BillingNotifications::checkoutCancelled);
    settle();
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
}

// Every 27 ms step makes link i arrive at i * 27 ms after the load. The first link at least five
// seconds after the load is i = 186, at 5022 ms (i = 185 is 4995 ms). The next reload could come
// only at 10022 ms, past the last link at 8073 ms, so the flood gives exactly one call.
TEST_F(BillingPaneViewModelTest, AFloodOfReturnLinksReloadsOnlyWhenNothingRanInTheLastFiveSeconds)
{
    // A Pro model, which has no poll: every reload here is a link's.
    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    auto model = loaded();
    int calls = billing->snapshotCalls;

    // 300 links in 8 s, as fast as a local program sends them, right after a
    // reload: the first one five seconds after it reloads, no other.
    const TimePoint loadedAt = clock->now();
    std::optional<Duration> reloadedAfter;
    for (int i = 0; i < 300; ++i) {
        center.post(BillingNotifications::checkoutReturned);
        settle();
        if (!reloadedAfter && billing->snapshotCalls > calls)
            reloadedAfter = clock->now() - loadedAt;
        advance(8.0 / 300);
    }
    EXPECT_EQ(billing->snapshotCalls, calls + 1);
    ASSERT_TRUE(reloadedAfter);
    EXPECT_GE(*reloadedAfter, std::chrono::seconds(5));
    EXPECT_LT(*reloadedAfter, std::chrono::milliseconds(5030));
    calls = billing->snapshotCalls;

    // While a reload is under way, however long: none, until five seconds
    // after it ended.
    advance(10);
    billing->holdSnapshots = true;
    for (int i = 0; i < 50; ++i) {
        center.post(BillingNotifications::checkoutReturned);
        settle();
        advance(1);
    }
    EXPECT_EQ(billing->snapshotCalls, calls + 1);
    billing->finishSnapshot(0, ScriptedBillingService::proSnapshot());
    settle();
    billing->holdSnapshots = false;
    advance(4.9);
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(billing->snapshotCalls, calls + 1);
    advance(0.1);
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(billing->snapshotCalls, calls + 2);

    // A failed reload counts too.
    billing->snapshotResult = BillingError::offline();
    advance(5);
    center.post(BillingNotifications::checkoutReturned);
    center.post(BillingNotifications::checkoutReturned);
    settle();
    center.post(BillingNotifications::checkoutReturned);
    settle();
    EXPECT_EQ(billing->snapshotCalls, calls + 3);
}

// A usage signal while a load is held adds no second call within two seconds. Bursts reload one
// second after their last signal: signals at 0, 0.2, 0.4, 0.6 and 0.8 s, nothing at 1.7 s, one
// call at 1.8 s, and no more after it.
TEST_F(BillingPaneViewModelTest, UsageBurstsGiveOneReloadASecondAfterTheLast)
{
    billing->holdSnapshots = true;
    auto model = make();
    model->reload();
    center.post(BillingNotifications::usageDidChange);
    advance(2);
    EXPECT_EQ(billing->snapshotCalls, 1);
    billing->finishSnapshot(0, ScriptedBillingService::freeSnapshot(700));
    billing->holdSnapshots = false;

    for (int i = 0; i < 5; ++i) {
        center.post(BillingNotifications::usageDidChange);
        advance(0.2);
    }
    EXPECT_EQ(billing->snapshotCalls, 1);
    advance(0.7);
    EXPECT_EQ(billing->snapshotCalls, 1);
    advance(0.1);
    EXPECT_EQ(billing->snapshotCalls, 2);
    advance(5);
    EXPECT_EQ(billing->snapshotCalls, 2);
}

// Activation does nothing for a model that never loaded or whose load is fresh. It reloads once
// the load is five seconds old, and while a checkout is awaited it reloads even right after a
// reload.
TEST_F(BillingPaneViewModelTest, ActivationReloadsWhenStaleOrWhileWaiting)
{
    auto model = make();
    emit activation.becameActive();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 0);
    model->reload();
    settle();
    emit activation.becameActive();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 1);
    advance(5);
    emit activation.becameActive();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 2);
    model->startCheckout();
    settle();
    emit activation.becameActive();
    settle();
    EXPECT_EQ(billing->snapshotCalls, 3);
}

// The activation reload is held first (index 0) and the poll's reload second (index 1). The newer
// Pro result applies, and the older Free result finished later is dropped, so Pro and succeeded
// remain.
TEST_F(BillingPaneViewModelTest, ReloadsApplyInTheOrderTheyStarted)
{
    auto model = loaded();
    model->startCheckout();
    settle();
    billing->holdSnapshots = true;
    // An activation reload starts before the payment lands...
    emit activation.becameActive();
    // ...and the poll's reload after it finds Pro first.
    advance(4);
    ASSERT_EQ(billing->heldSnapshots(), 2);
    billing->finishSnapshot(1, ScriptedBillingService::proSnapshot());
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    billing->finishSnapshot(0, ScriptedBillingService::freeSnapshot());
    EXPECT_TRUE(model->isPro());
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);

    // A newer reload that failed does not hide an older success.
    auto other = make();
    other->reload();
    other->reload();
    billing->finishSnapshot(1, BillingError::offline());
    EXPECT_EQ(other->phase(), Phase::failed);
    billing->finishSnapshot(0, ScriptedBillingService::freeSnapshot(5));
    EXPECT_EQ(other->phase(), Phase::loaded);
}

// A pending checkout mark makes a new model start out awaiting. Destroying the model stops its
// poll and leaves the mark set.
TEST_F(BillingPaneViewModelTest, PendingCheckoutIsTakenUpByTheNextModel)
{
    deepLink.setCheckoutPending(true);
    {
        // The first window closes before the plan changes: its poll ends
        // with it and the mark stays for the next window.
        auto model = make();
        EXPECT_EQ(model->upgradeFlow(), Flow::awaitingCheckout);
        model->reload();
        advance(4);
    }
    const int calls = billing->snapshotCalls;
    advance(40);
    EXPECT_EQ(billing->snapshotCalls, calls);
    EXPECT_TRUE(deepLink.checkoutPending());

    billing->snapshotResult = ScriptedBillingService::proSnapshot();
    // The next model's load finds Pro, succeeds and clears the mark.
    auto model = make();
    model->refreshOnAppear();
    settle();
    EXPECT_EQ(model->upgradeFlow(), Flow::succeeded);
    EXPECT_FALSE(deepLink.checkoutPending());

    // Giving up clears the mark too; so does relock.
    billing->snapshotResult = ScriptedBillingService::freeSnapshot();
    deepLink.setCheckoutPending(true);
    // With a cap of 2 and no explicit reload, the polls at 4 and 8 s use up the attempts; giving
    // up goes idle and clears the mark.
    auto patient = make(std::nullopt, 2);
    advance(8);
    EXPECT_EQ(patient->upgradeFlow(), Flow::idle);
    EXPECT_FALSE(deepLink.checkoutPending());
    deepLink.setCheckoutPending(true);
    deepLink.clearAll();
    EXPECT_FALSE(deepLink.checkoutPending());
}
