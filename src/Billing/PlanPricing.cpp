/*
 * Builds the sample price once on first use and shares it.
 */
#include "Billing/PlanPricing.h"

namespace solvane {

const PlanPricing &PlanPricing::sample()
{
    static const PlanPricing sample{QStringLiteral("Pro"), 1500, QStringLiteral("usd"), QStringLiteral("month")};
    return sample;
}

} // namespace solvane
