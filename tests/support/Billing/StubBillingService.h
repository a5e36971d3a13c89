#pragma once

#include "Billing/BillingService.h"

namespace solvane {

// A billing service with fixed answers that never touches the network:
// checkout and portal are never offered. Every call completes at once with
// the same outcome.
class StubBillingService final : public BillingService
{
public:
    StubBillingService(BillingSnapshot snapshot, PlanPricing pricing);
    // snapshot() fails with `failure`; the price is the sample price.
    explicit StubBillingService(BillingError failure);
    // proPricing() fails with `pricingFailure`; the snapshot is the free sample.
    static StubBillingService pricingFailure(BillingError pricingFailure);

    QCoro::Task<Result<BillingSnapshot, BillingError>> snapshot() override;
    QCoro::Task<Result<QUrl, BillingError>> startProCheckout() override;
    QCoro::Task<Result<QUrl, BillingError>> openBillingPortal() override;
    QCoro::Task<Result<PlanPricing, BillingError>> proPricing() override;

private:
    StubBillingService(Result<BillingSnapshot, BillingError> result, Result<PlanPricing, BillingError> pricing);

    Result<BillingSnapshot, BillingError> m_result;
    Result<PlanPricing, BillingError> m_pricingResult;
};

} // namespace solvane
