/*
 * Checks how RewriteErrorMapping turns each rewrite failure (from the text bridge, the AI client,
 * or an OtherFailure) into the single sentence the user sees. It also checks that isLimit picks
 * out the weekly quota failure. The quota sentence depends on the reset time: without one it
 * suggests upgrading, and with one it names that time in the local zone and locale. So that test
 * pins TZ and the default locale, then restores both.
 */
#include "Rewrite/RewriteErrorMapping.h"

#include "QtPrinters.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace solvane;

// Each failure is paired with its exact expected sentence. EXPECT_EQ does not stop the loop, so
// every mismatch is reported.
TEST(RewriteErrorMappingTest, OneSentencePerFailure)
{
    struct Case
    {
        RewriteFailure failure;
        QString sentence;
    };
    const std::vector<Case> cases{
        {TextBridgeError::accessibilityPermissionDenied, "Accessibility permission required. Turn on assistive technologies in your desktop's accessibility settings."},
        {TextBridgeError::pasteboardTimeout, "Clipboard timed out. Try again."},
        {TextBridgeError::syntheticEventFailed, "Couldn't post synthetic keystroke. Try again."},
        {TextBridgeError::pasteNotConsumed, "Couldn't insert — the text is on your clipboard. Press Ctrl+V where you want it."},
        {AIClientError::quotaExceeded({}, 100, 100), "Weekly limit reached. Upgrade your plan or wait for it to reset."},
        {AIClientError::http(400, QString("Nothing to send.")), "Nothing to send."},
        {AIClientError::http(500), "Server error. Try again."},
        // The user's network is checked only where it may be the cause; a
        // backend that is not there says so.
        {AIClientError::network(HttpError{HttpError::Code::cannotFindHost, "no such host"}),
         "Network error. Check your connection."},
        {AIClientError::network(HttpError{HttpError::Code::timedOut, "no data"}), "Network error. Check your connection."},
        {AIClientError::network(HttpError{HttpError::Code::cannotConnectToHost, "refused"}),
         "Solvane's server isn't answering. Try again in a few minutes."},
        {AIClientError::network(HttpError{HttpError::Code::localServerNotRunning, "nothing listens"}),
         "Solvane's backend isn't running. Start it with scripts/run, then try again."},
        {AIClientError::decoding("bad"), "Couldn't parse the response."},
        {AIClientError::unauthorized(), "Please sign in to continue."},
        {AIClientError::paymentRequired(), "Your plan is inactive. An active subscription is required to continue."},
        {AIClientError::emailUnverified(), "Verify your email to continue — check your inbox for the link."},
        {AIClientError::offline(), "You're offline. Check your connection and try again."},
        {AIClientError::providerFailed(), "The model failed to respond. Try again."},
        {AIClientError::canceled(), "Cancelled."},
        {AIClientError::requestTimedOut(), "Request timed out. Try again."},
        {OtherFailure{"The keyring is locked."}, "The keyring is locked."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RewriteErrorMapping::message(c.failure), c.sentence);
}

TEST(RewriteErrorMappingTest, QuotaSentenceNamesTheResetTimeInTheLocalZone)
{
    // A default-constructed QLocale copies the current default, so setDefault(saved) at the end
    // restores whatever locale the other tests run with.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "America/New_York");
    // tzset makes the C library reread TZ, which the local-time conversion depends on; the same
    // pair after qunsetenv undoes it.
    tzset();
    // 15:30 UTC on 14 December is 10:30 in New York, which keeps standard time (UTC−5) in
    // December, hence 10:30 AM in the expected sentence.
    const QDateTime reset(QDate(2026, 12, 14), QTime(15, 30), QTimeZone::utc());
    EXPECT_EQ(RewriteErrorMapping::message(AIClientError::quotaExceeded(reset, 5000, 5000)),
              "Weekly limit reached. Resets Dec 14, 2026, 10:30 AM.");
    qunsetenv("TZ");
    tzset();
    QLocale::setDefault(saved);
}

TEST(RewriteErrorMappingTest, OnlyTheQuotaFailureIsTheLimit)
{
    // Empty reset time and counts still make a limit, while HTTP 429, a payment failure and an
    // OtherFailure whose text matches the limit sentence do not: the check goes by the failure's
    // kind.
    EXPECT_TRUE(RewriteErrorMapping::isLimit(AIClientError::quotaExceeded({}, {}, {})));
    EXPECT_TRUE(RewriteErrorMapping::isLimit(AIClientError::quotaExceeded(QDateTime::currentDateTimeUtc(), 1, 2)));
    EXPECT_FALSE(RewriteErrorMapping::isLimit(AIClientError::http(429)));
    EXPECT_FALSE(RewriteErrorMapping::isLimit(AIClientError::paymentRequired()));
    EXPECT_FALSE(RewriteErrorMapping::isLimit(TextBridgeError::pasteNotConsumed));
    EXPECT_FALSE(RewriteErrorMapping::isLimit(OtherFailure{"Weekly limit reached."}));
}
