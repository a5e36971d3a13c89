/*
 * Maps subscription states to and from their raw backend text through one table that both
 * directions scan, and says which states give paid features.
 */
#include "Billing/SubscriptionStatus.h"

#include <array>
#include <utility>

namespace solvane {

namespace {

// One row per enum value; a status without a row here gets an empty string from rawValue and can
// never be parsed.
constexpr std::array<std::pair<SubscriptionStatus, const char *>, 6> kRawValues{{
    {SubscriptionStatus::active, "active"},
    {SubscriptionStatus::trialing, "trialing"},
    {SubscriptionStatus::pastDue, "past_due"},
    {SubscriptionStatus::canceled, "canceled"},
    {SubscriptionStatus::incomplete, "incomplete"},
    {SubscriptionStatus::unpaid, "unpaid"},
}};

} // namespace

QString rawValue(SubscriptionStatus status)
{
    for (const auto &[value, raw] : kRawValues) {
        if (value == status)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<SubscriptionStatus> subscriptionStatusFromRawValue(const QString &text)
{
    for (const auto &[value, raw] : kRawValues) {
        if (text == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}

bool isEntitled(SubscriptionStatus status)
{
    return status == SubscriptionStatus::active || status == SubscriptionStatus::trialing;
}

} // namespace solvane
