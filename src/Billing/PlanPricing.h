#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace solvane {

// The price of the Pro plan, exactly as the backend reports it.
struct PlanPricing
{
    std::optional<QString> proName;
    // In the currency's minor unit.
    std::optional<qint64> amountCents;
    // Currency code as received ("usd").
    QString currency;
    // Billing interval as received ("month").
    std::optional<QString> interval;

    bool operator==(const PlanPricing &) const = default;

    // "Pro", 1500 cents, "usd", "month".
    static const PlanPricing &sample();
};

} // namespace solvane
