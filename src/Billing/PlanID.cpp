/*
 * Converts plans to and from their raw text; rawValue calls anything that is not pro "free".
 */
#include "Billing/PlanID.h"

namespace solvane {

QString rawValue(PlanID plan)
{
    return plan == PlanID::pro ? QStringLiteral("pro") : QStringLiteral("free");
}

std::optional<PlanID> planIDFromRawValue(const QString &text)
{
    if (text == QLatin1String("free"))
        return PlanID::free;
    if (text == QLatin1String("pro"))
        return PlanID::pro;
    return std::nullopt;
}

} // namespace solvane
