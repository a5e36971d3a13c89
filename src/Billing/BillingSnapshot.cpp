#include "Billing/BillingSnapshot.h"

#include <limits>

namespace solvane {

std::optional<qint64> BillingSnapshot::wordsRemaining() const
{
    if (!wordLimit)
        return std::nullopt;
    qint64 remaining = 0;
    // A difference beyond 64 bits can only be a huge positive one (a huge
    // limit less a negative count) or a negative one, which is floored.
    if (__builtin_sub_overflow(*wordLimit, wordsUsed, &remaining))
        return *wordLimit > wordsUsed ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(remaining, 0);
}

const BillingSnapshot &BillingSnapshot::freeSample()
{
    static const BillingSnapshot sample{PlanID::free, SubscriptionStatus::active, 475, 1000, std::nullopt, std::nullopt};
    return sample;
}

const BillingSnapshot &BillingSnapshot::proSample()
{
    static const BillingSnapshot sample{PlanID::pro, SubscriptionStatus::active, 5230, std::nullopt, std::nullopt,
                                        std::nullopt};
    return sample;
}

} // namespace solvane
