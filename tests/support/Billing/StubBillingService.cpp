/*
 * Billing service with fixed answers and no network, built from two stored results. Every public
 * constructor and factory delegates to the private two-result constructor. snapshot() and
 * proPricing() hand back those results on every call. Checkout and portal always fail with
 * notAvailableYet.
 */
#include "Billing/StubBillingService.h"

namespace solvane {

// The one constructor that stores results; the others only decide which two results to pass here.
StubBillingService::StubBillingService(Result<BillingSnapshot, BillingError> result,
                                       Result<PlanPricing, BillingError> pricing)
    : m_result(std::move(result))
    , m_pricingResult(std::move(pricing))
{
}

StubBillingService::StubBillingService(BillingSnapshot snapshot, PlanPricing pricing)
    : StubBillingService(Result<BillingSnapshot, BillingError>(std::move(snapshot)),
                         Result<PlanPricing, BillingError>(std::move(pricing)))
{
}

StubBillingService::StubBillingService(BillingError failure)
    : StubBillingService(Result<BillingSnapshot, BillingError>(failure),
                         Result<PlanPricing, BillingError>(PlanPricing::sample()))
{
}

// The snapshot succeeds with the free sample, so a test can fail pricing on its own.
StubBillingService StubBillingService::pricingFailure(BillingError pricingFailure)
{
    return StubBillingService(Result<BillingSnapshot, BillingError>(BillingSnapshot::freeSample()),
                              Result<PlanPricing, BillingError>(pricingFailure));
}

QCoro::Task<Result<BillingSnapshot, BillingError>> StubBillingService::snapshot()
{
    // Copied to a local first, so the co_return takes the copy and m_result keeps its value for
    // later calls.
    Result<BillingSnapshot, BillingError> result = m_result;
    co_return result;
}

QCoro::Task<Result<QUrl, BillingError>> StubBillingService::startProCheckout()
{
    co_return BillingError::notAvailableYet();
}

QCoro::Task<Result<QUrl, BillingError>> StubBillingService::openBillingPortal()
{
    co_return BillingError::notAvailableYet();
}

QCoro::Task<Result<PlanPricing, BillingError>> StubBillingService::proPricing()
{
    // Same copy as in snapshot(), so m_pricingResult survives repeated calls.
    Result<PlanPricing, BillingError> result = m_pricingResult;
    co_return result;
}

} // namespace solvane
