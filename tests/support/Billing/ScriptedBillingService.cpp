/*
 * Answers billing calls with results the test sets, counting each call. When the matching hold
 * flag is on, a call instead parks in a queue: snapshots, links (shared by checkout and portal) or
 * pricing. It waits there until the test finishes it by index with a result. wait() pushes a waker
 * and an empty result slot; finish() removes the entry, fills the slot and fires the waker.
 */
#include "Billing/ScriptedBillingService.h"

#include "Foundation/Waker.h"

#include <stdexcept>

namespace solvane {

// A free plan with the given usage; the limit may be left empty.
BillingSnapshot ScriptedBillingService::freeSnapshot(qint64 used, std::optional<qint64> limit)
{
    BillingSnapshot snapshot;
    snapshot.plan = PlanID::free;
    snapshot.wordsUsed = used;
    snapshot.wordLimit = limit;
    return snapshot;
}

// A pro plan with a fixed usage count and the word limit left at its default.
BillingSnapshot ScriptedBillingService::proSnapshot()
{
    BillingSnapshot snapshot;
    snapshot.plan = PlanID::pro;
    snapshot.wordsUsed = 5230;
    return snapshot;
}

template<typename T>
QCoro::Task<Result<T, BillingError>> ScriptedBillingService::wait(std::vector<Held<T>> &queue,
                                                                  Result<T, BillingError> fallback)
{
    // Both parts are shared, so this coroutine still sees the slot after finish() erases the queue
    // entry.
    Held<T> held{std::make_shared<Waker>(true), std::make_shared<std::optional<Result<T, BillingError>>>()};
    queue.push_back(held);
    WakerAwaiter awaiter(held.waker);
    co_await awaiter;
    // An empty slot means the waker fired without finish(), so the result given when the call was
    // made is used.
    if (*held.out)
        co_return std::move(**held.out);
    co_return fallback;
}

template<typename T>
void ScriptedBillingService::finish(std::vector<Held<T>> &queue, int index, Result<T, BillingError> result)
{
    // Indexes count from the oldest waiting call. For example, with three held, finishing index 1
    // resumes the second, and the third becomes index 1.
    if (index < 0 || index >= int(queue.size()))
        throw std::out_of_range("no such held call");
    Held<T> held = queue[size_t(index)];
    queue.erase(queue.begin() + index);
    // Filled before the waker fires, so the resumed wait() finds the result.
    held.out->emplace(std::move(result));
    held.waker->fire(true);
}

QCoro::Task<Result<BillingSnapshot, BillingError>> ScriptedBillingService::snapshot()
{
    ++snapshotCalls;
    if (!holdSnapshots) {
        // A copy: QCoro moves from what co_return is given.
        Result<BillingSnapshot, BillingError> answer = snapshotResult;
        co_return answer;
    }
    // The fallback is snapshotResult as it stood when the call was made.
    co_return co_await wait(m_snapshots, snapshotResult);
}

QCoro::Task<Result<QUrl, BillingError>> ScriptedBillingService::startProCheckout()
{
    ++checkoutCalls;
    if (!holdLinks) {
        // A copy: QCoro moves from what co_return is given.
        Result<QUrl, BillingError> answer = checkoutResult;
        co_return answer;
    }
    // Checkout and portal share m_links, so finishLink indexes both kinds in the order the calls
    // were made.
    co_return co_await wait(m_links, checkoutResult);
}

QCoro::Task<Result<QUrl, BillingError>> ScriptedBillingService::openBillingPortal()
{
    ++portalCalls;
    if (!holdLinks) {
        // A copy: QCoro moves from what co_return is given.
        Result<QUrl, BillingError> answer = portalResult;
        co_return answer;
    }
    co_return co_await wait(m_links, portalResult);
}

QCoro::Task<Result<PlanPricing, BillingError>> ScriptedBillingService::proPricing()
{
    ++pricingCalls;
    if (!holdPricing) {
        // A copy: QCoro moves from what co_return is given.
        Result<PlanPricing, BillingError> answer = pricingResult;
        co_return answer;
    }
    co_return co_await wait(m_pricing, pricingResult);
}

int ScriptedBillingService::heldSnapshots() const
{
    return int(m_snapshots.size());
}

int ScriptedBillingService::heldLinks() const
{
    return int(m_links.size());
}

int ScriptedBillingService::heldPricing() const
{
    return int(m_pricing.size());
}

void ScriptedBillingService::finishSnapshot(int index, Result<BillingSnapshot, BillingError> result)
{
    finish(m_snapshots, index, std::move(result));
}

void ScriptedBillingService::finishLink(int index, Result<QUrl, BillingError> result)
{
    finish(m_links, index, std::move(result));
}

void ScriptedBillingService::finishPricing(int index, Result<PlanPricing, BillingError> result)
{
    finish(m_pricing, index, std::move(result));
}

} // namespace solvane
