/*
 * Unit tests for the billing values and helpers that need no network: the snapshot's
 * remaining-words arithmetic and equality, the fixed samples, the raw-text conversions for status
 * and plan, error equality, the date parser, the notification names and the stub service. Each
 * test builds its values directly or awaits the stub through test::await. The PrintTo overloads
 * from Printers.h make failed comparisons show field values.
 */
#include "Billing/BillingDate.h"
#include "Billing/BillingNotifications.h"
#include "Billing/StubBillingService.h"
#include "Foundation/NotificationCenter.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace solvane;
using solvane::test::await;

namespace {

// Builds a free, active snapshot with the given usage and limit and no dates; a nullopt limit
// stands for an unlimited plan.
BillingSnapshot snapshot(qint64 used, std::optional<qint64> limit)
{
    return BillingSnapshot{PlanID::free, SubscriptionStatus::active, used, limit, std::nullopt, std::nullopt};
}

} // namespace

TEST(BillingSnapshotTest, WordsRemainingIsTheLimitLessUsageFlooredAtZero)
{
    // The 64-bit extremes drive the saturating rows below, where limit minus usage would not fit
    // in a qint64.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case
    {
        qint64 used;
        std::optional<qint64> limit;
        std::optional<qint64> remaining;
    };
    // Each row is used, limit, expected remaining. For example, 475 used of 1000 leaves 525, and
    // 1200 of 1000 floors at 0. A missing limit gives no remaining value and counts as unlimited.
    // In the saturating rows, max minus min caps at max, and min minus max caps low and then
    // floors at 0. Negative usage is taken as it is, so -5 against 10 leaves 15.
    const Case cases[] = {
        {475, 1000, 525},
        {1000, 1000, 0},
        {1200, 1000, 0},
        {0, 0, 0},
        {5230, std::nullopt, std::nullopt},
        {max, std::nullopt, std::nullopt},
        // Differences beyond 64 bits saturate instead of wrapping.
        {min, max, max},
        {max, min, 0},
        {-5, 10, 15},
    };
    for (const Case &c : cases) {
        const BillingSnapshot s = snapshot(c.used, c.limit);
        // Streaming the usage names the failing row, since each row's usage differs from every
        // other row's.
        EXPECT_EQ(s.wordsRemaining(), c.remaining) << c.used;
        EXPECT_EQ(s.isUnlimited(), !c.limit.has_value()) << c.used;
    }
}

TEST(BillingSnapshotTest, EqualityComparesEveryFieldIncludingAbsentDates)
{
    // A fixed instant whose only job is to differ from an absent date.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC);
    BillingSnapshot a = snapshot(10, 100);
    BillingSnapshot b = a;
    EXPECT_EQ(a, b);
    // Setting a date on one side breaks equality and setting the same date on the other restores
    // it, so absent and present dates are compared as values.
    b.resetAt = date;
    EXPECT_NE(a, b);
    a.resetAt = date;
    EXPECT_EQ(a, b);
    b.currentPeriodEnd = date;
    EXPECT_NE(a, b);
    // An unlimited snapshot differs from a limited one even when usage matches.
    EXPECT_NE(snapshot(10, 100), snapshot(10, std::nullopt));
}

TEST(BillingSnapshotTest, SamplesHoldTheirFixedValues)
{
    const BillingSnapshot &free = BillingSnapshot::freeSample();
    EXPECT_EQ(free, (BillingSnapshot{PlanID::free, SubscriptionStatus::active, 475, 1000, std::nullopt, std::nullopt}));
    EXPECT_EQ(free.wordsRemaining(), 525);
    const BillingSnapshot &pro = BillingSnapshot::proSample();
    EXPECT_EQ(pro.plan, PlanID::pro);
    EXPECT_EQ(pro.wordsUsed, 5230);
    EXPECT_TRUE(pro.isUnlimited());
    EXPECT_EQ(pro.wordsRemaining(), std::nullopt);
    // The same address on a second call shows that freeSample hands out one shared object rather
    // than a new copy each time.
    EXPECT_EQ(&BillingSnapshot::freeSample(), &free);
    EXPECT_EQ(PlanPricing::sample(),
              (PlanPricing{QStringLiteral("Pro"), 1500, QStringLiteral("usd"), QStringLiteral("month")}));
}

TEST(BillingRawValuesTest, StatusAndPlanMatchRawValuesExactly)
{
    // Each row is a raw text and the status it should parse to. Near misses must give nullopt:
    // another case, camel case, a leading space, the empty string and the unknown "paused".
    const std::pair<const char *, std::optional<SubscriptionStatus>> statuses[] = {
        {"active", SubscriptionStatus::active},     {"trialing", SubscriptionStatus::trialing},
        {"past_due", SubscriptionStatus::pastDue},  {"canceled", SubscriptionStatus::canceled},
        {"incomplete", SubscriptionStatus::incomplete}, {"unpaid", SubscriptionStatus::unpaid},
        {"Active", std::nullopt},                   {"paused", std::nullopt},
        {"pastDue", std::nullopt},                  {"", std::nullopt},
        {" active", std::nullopt},
    };
    for (const auto &[text, status] : statuses) {
        EXPECT_EQ(subscriptionStatusFromRawValue(QString::fromLatin1(text)), status) << text;
        // Only known statuses are round-tripped, checking that rawValue gives back exactly the
        // text they were parsed from.
        if (status) {
            EXPECT_EQ(rawValue(*status), QString::fromLatin1(text));
        }
    }
    // Only active and trialing grant the paid plan; every other status is checked as not entitled.
    EXPECT_TRUE(isEntitled(SubscriptionStatus::active));
    EXPECT_TRUE(isEntitled(SubscriptionStatus::trialing));
    for (auto status : {SubscriptionStatus::pastDue, SubscriptionStatus::canceled, SubscriptionStatus::incomplete,
                        SubscriptionStatus::unpaid})
        EXPECT_FALSE(isEntitled(status)) << rawValue(status).toStdString();

    // Plan texts are case-sensitive, so "Pro" and the empty string both give nullopt.
    EXPECT_EQ(planIDFromRawValue(QStringLiteral("pro")), PlanID::pro);
    EXPECT_EQ(planIDFromRawValue(QStringLiteral("free")), PlanID::free);
    EXPECT_EQ(planIDFromRawValue(QStringLiteral("Pro")), std::nullopt);
    EXPECT_EQ(planIDFromRawValue(QString()), std::nullopt);
}

TEST(BillingErrorTest, HttpErrorsAreEqualByStatusAndKindsDiffer)
{
    EXPECT_EQ(BillingError::http(402), BillingError::http(402));
    EXPECT_NE(BillingError::http(402), BillingError::http(403));
    EXPECT_NE(BillingError::offline(), BillingError::network());
    EXPECT_NE(BillingError::decoding(), BillingError::notAvailableYet());
    // The http kind's description carries its status in parentheses.
    EXPECT_EQ(BillingError::http(500).debugDescription(), QStringLiteral("http(500)"));
}

TEST(BillingDateTest, InternetDateTimesWithAndWithoutFractions)
{
    const QDateTime base(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
    // Every accepted row stands for the base instant shifted by milliseconds. Digits past
    // milliseconds are cut, so .123456 gives 123 ms. Offsets are folded into UTC: 11:30+02:00 is
    // 09:30Z, and 04:00:05.5-05:30 is 09:30:05.5Z. Rows are refused when they have no time, no
    // zone or a space separator, or an out-of-range month, day, hour or offset.
    const std::pair<const char *, std::optional<QDateTime>> cases[] = {
        {"2026-12-14T09:30:05Z", base},
        {"2026-12-14T09:30:05.250Z", base.addMSecs(250)},
        {"2026-12-14T09:30:05.123456Z", base.addMSecs(123)},
        {"2026-12-14T11:30:05+02:00", base},
        {"2026-12-14T04:00:05.5-05:30", base.addMSecs(500)},
        {"2026-12-14", std::nullopt},
        {"2026-12-14T09:30:05", std::nullopt},
        {"2026-12-14 09:30:05Z", std::nullopt},
        {"2026-13-14T09:30:05Z", std::nullopt},
        {"2026-02-30T09:30:05Z", std::nullopt},
        {"2026-12-14T25:30:05Z", std::nullopt},
        {"2026-12-14T09:30:05+24:00", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        const auto parsed = parseBillingDate(QString::fromLatin1(text));
        // Presence is asserted first, so the value comparison below never reads an empty result.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (expected) {
            // Epoch milliseconds are compared so that one instant held with different zones still
            // matches.
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch()) << text;
        }
    }
}

TEST(BillingNotificationsTest, NamesAreTheApplicationsAndCarryNothing)
{
    // The names are fixed strings that other code posts and observes by, so any change to their
    // text is caught here.
    EXPECT_EQ(QString(BillingNotifications::usageDidChange), QStringLiteral("io.solvane.app.usageDidChange"));
    EXPECT_EQ(QString(BillingNotifications::checkoutReturned), QStringLiteral("io.solvane.app.checkoutReturned"));
    EXPECT_EQ(QString(BillingNotifications::checkoutCancelled), QStringLiteral("io.solvane.app.checkoutCancelled"));
    NotificationCenter center;
    std::vector<Notification> seen;
    auto token = center.addObserver(BillingNotifications::checkoutReturned,
                                    [&](const Notification &n) { seen.push_back(n); });
    // A post that gives only the name must reach the observer once, with an empty userInfo.
    center.post(BillingNotifications::checkoutReturned);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.front().userInfo.isEmpty());
}

TEST(StubBillingServiceTest, AnswersFromItsFixedValues)
{
    {
        // A stub built from an error fails every snapshot with that error (two calls are checked),
        // while pricing still answers with the sample pricing.
        StubBillingService stub(BillingError::offline());
        for (int i = 0; i < 2; ++i) {
            const auto snap = await(stub.snapshot());
            ASSERT_FALSE(snap);
            EXPECT_EQ(snap.error(), BillingError::offline());
        }
        const auto pricing = await(stub.proPricing());
        ASSERT_TRUE(pricing);
        EXPECT_EQ(*pricing, PlanPricing::sample());
    }
    {
        // pricingFailure turns the roles around: the snapshot is the free sample's 475 of 1000,
        // and pricing fails with the given error.
        StubBillingService stub = StubBillingService::pricingFailure(BillingError::http(500));
        const auto snap = await(stub.snapshot());
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->wordsUsed, 475);
        EXPECT_EQ(snap->wordLimit, 1000);
        EXPECT_EQ(snap->wordsRemaining(), 525);
        const auto pricing = await(stub.proPricing());
        ASSERT_FALSE(pricing);
        EXPECT_EQ(pricing.error(), BillingError::http(500));
    }
    StubBillingService pro(BillingSnapshot::proSample(), PlanPricing::sample());
    EXPECT_EQ(*await(pro.snapshot()), BillingSnapshot::proSample());
    // Checkout and portal give notAvailableYet whatever the stub was built with, as the successful
    // and the failing stubs both show.
    for (StubBillingService *stub : {&pro}) {
        EXPECT_EQ(await(stub->startProCheckout()).error(), BillingError::notAvailableYet());
        EXPECT_EQ(await(stub->openBillingPortal()).error(), BillingError::notAvailableYet());
    }
    StubBillingService failing(BillingError::network());
    EXPECT_EQ(await(failing.startProCheckout()).error(), BillingError::notAvailableYet());
    EXPECT_EQ(await(failing.openBillingPortal()).error(), BillingError::notAvailableYet());
}
