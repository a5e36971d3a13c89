#pragma once

#include <QString>
#include <optional>

namespace solvane {

// The state of the user's subscription.
enum class SubscriptionStatus { active, trialing, pastDue, canceled, incomplete, unpaid };

// "active", "trialing", "past_due", "canceled", "incomplete", "unpaid".
QString rawValue(SubscriptionStatus status);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<SubscriptionStatus> subscriptionStatusFromRawValue(const QString &text);
// Only an active or trialing subscription gives the paid plan's features.
bool isEntitled(SubscriptionStatus status);

} // namespace solvane
