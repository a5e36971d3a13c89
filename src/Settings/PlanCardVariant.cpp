/*
 * A pro plan or a missing snapshot goes straight to standard; for other plans only an absent word
 * limit yields beta.
 */
#include "Settings/PlanCardVariant.h"

namespace solvane {

PlanCardVariant planCardVariant(const std::optional<BillingSnapshot> &snapshot)
{
    if (!snapshot || snapshot->plan == PlanID::pro)
        return PlanCardVariant::standard;
    return snapshot->wordLimit ? PlanCardVariant::standard : PlanCardVariant::beta;
}

} // namespace solvane
