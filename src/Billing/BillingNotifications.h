#pragma once

#include <QLatin1String>

namespace solvane {

// Names of the notifications the billing pane observes. Each is posted on the
// default NotificationCenter with no user info.
namespace BillingNotifications {

// A quick rewrite or an ask request finished: usage may have changed.
inline constexpr QLatin1String usageDidChange("io.solvane.app.usageDidChange");
// The browser checkout came back completed ("billing/success" link).
inline constexpr QLatin1String checkoutReturned("io.solvane.app.checkoutReturned");
// The browser checkout was abandoned ("billing/cancel" link).
inline constexpr QLatin1String checkoutCancelled("io.solvane.app.checkoutCancelled");

} // namespace BillingNotifications

} // namespace solvane
