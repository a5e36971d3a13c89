#pragma once

#include "Billing/PlanID.h"
#include "Billing/SubscriptionStatus.h"

#include <QDateTime>
#include <QtGlobal>
#include <optional>

namespace solvane {

// One reading of the user's plan, subscription status and weekly word quota.
struct BillingSnapshot
{
    PlanID plan = PlanID::free;
    SubscriptionStatus status = SubscriptionStatus::active;
    // Words used in the current quota window.
    qint64 wordsUsed = 0;
    // The window's word limit; nothing means no limit.
    std::optional<qint64> wordLimit;
    // When the quota window starts again.
    std::optional<QDateTime> resetAt;
    // End of the subscription's current billing period.
    std::optional<QDateTime> currentPeriodEnd;

    bool isUnlimited() const { return !wordLimit.has_value(); }
    // The limit less the words used, never below 0; nothing without a limit.
    std::optional<qint64> wordsRemaining() const;

    bool operator==(const BillingSnapshot &) const = default;

    // Free plan, 475 of 1000 words used.
    static const BillingSnapshot &freeSample();
    // Pro plan without a limit, 5230 words used.
    static const BillingSnapshot &proSample();
};

} // namespace solvane
