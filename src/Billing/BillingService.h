#pragma once

#include "Billing/BillingError.h"
#include "Billing/BillingSnapshot.h"
#include "Billing/PlanPricing.h"
#include "Foundation/Result.h"

#include <QUrl>

#include <QCoro/QCoroTask>

namespace solvane {

// The user's plan, quota and the ways to pay. Nothing is cached: every call
// asks afresh. No operation opens a page: the caller opens the returned
// address in the browser.
class BillingService
{
public:
    virtual ~BillingService() = default;

    // Plan, subscription status and quota as of now.
    virtual QCoro::Task<Result<BillingSnapshot, BillingError>> snapshot() = 0;
    // A checkout page for upgrading to Pro.
    virtual QCoro::Task<Result<QUrl, BillingError>> startProCheckout() = 0;
    // The billing portal page where the subscription is managed.
    virtual QCoro::Task<Result<QUrl, BillingError>> openBillingPortal() = 0;
    // The current price of the Pro plan.
    virtual QCoro::Task<Result<PlanPricing, BillingError>> proPricing() = 0;
};

} // namespace solvane
