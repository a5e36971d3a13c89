#pragma once

#include "Billing/BillingService.h"

#include <memory>
#include <optional>
#include <vector>

namespace solvane {

class Waker;

// A billing service whose answers the test sets, and whose calls it can hold
// open and finish one by one, in any order, to play out overlapping work.
class ScriptedBillingService final : public BillingService
{
public:
    // Free, 700 of 2000 words used.
    static BillingSnapshot freeSnapshot(qint64 used = 700, std::optional<qint64> limit = 2000);
    // Pro without a limit.
    static BillingSnapshot proSnapshot();

    QCoro::Task<Result<BillingSnapshot, BillingError>> snapshot() override;
    QCoro::Task<Result<QUrl, BillingError>> startProCheckout() override;
    QCoro::Task<Result<QUrl, BillingError>> openBillingPortal() override;
    QCoro::Task<Result<PlanPricing, BillingError>> proPricing() override;

    // The answer of every call that is not held.
    Result<BillingSnapshot, BillingError> snapshotResult = freeSnapshot();
    Result<QUrl, BillingError> checkoutResult = QUrl(QStringLiteral("https://billing.example/checkout/1"));
    Result<QUrl, BillingError> portalResult = QUrl(QStringLiteral("https://billing.example/portal/1"));
    Result<PlanPricing, BillingError> pricingResult = PlanPricing::sample();

    // While set, calls wait until the test finishes them.
    bool holdSnapshots = false;
    bool holdLinks = false;
    bool holdPricing = false;

    int snapshotCalls = 0;
    int checkoutCalls = 0;
    int portalCalls = 0;
    int pricingCalls = 0;

    // Held calls still waiting, in call order.
    int heldSnapshots() const;
    int heldLinks() const;
    int heldPricing() const;
    // Finishes the `index`th held call still waiting with `result`; the
    // caller resumes before this returns.
    void finishSnapshot(int index, Result<BillingSnapshot, BillingError> result);
    void finishLink(int index, Result<QUrl, BillingError> result);
    void finishPricing(int index, Result<PlanPricing, BillingError> result);

private:
    template<typename T>
    struct Held
    {
        std::shared_ptr<Waker> waker;
        std::shared_ptr<std::optional<Result<T, BillingError>>> out;
    };
    template<typename T>
    static QCoro::Task<Result<T, BillingError>> wait(std::vector<Held<T>> &queue, Result<T, BillingError> fallback);
    template<typename T>
    static void finish(std::vector<Held<T>> &queue, int index, Result<T, BillingError> result);

    std::vector<Held<BillingSnapshot>> m_snapshots;
    std::vector<Held<QUrl>> m_links;
    std::vector<Held<PlanPricing>> m_pricing;
};

} // namespace solvane
