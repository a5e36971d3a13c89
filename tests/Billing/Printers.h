/*
 * Gives gtest printers for the billing types, found through argument-dependent lookup because they
 * sit in namespace solvane, so failed comparisons print field values instead of raw bytes. Absent
 * optionals print as "none", and dates print in ISO form with milliseconds.
 */
#pragma once

#include "Billing/BillingError.h"
#include "Billing/BillingSnapshot.h"
#include "Billing/PlanPricing.h"
#include "QtPrinters.h"

#include <ostream>

namespace solvane {
inline void PrintTo(const BillingError &error, std::ostream *os)
{
    *os << error.debugDescription().toStdString();
}
inline void PrintTo(const BillingSnapshot &s, std::ostream *os)
{
    auto date = [](const std::optional<QDateTime> &d) {
        return d ? d->toString(Qt::ISODateWithMs).toStdString() : std::string("none");
    };
    *os << "{plan " << rawValue(s.plan).toStdString() << ", status " << rawValue(s.status).toStdString() << ", used "
        << s.wordsUsed << ", limit " << (s.wordLimit ? std::to_string(*s.wordLimit) : "none") << ", resetAt "
        << date(s.resetAt) << ", periodEnd " << date(s.currentPeriodEnd) << "}";
}
// The price shows in cents, as stored, with no conversion to whole units.
inline void PrintTo(const PlanPricing &p, std::ostream *os)
{
    *os << "{" << p.proName.value_or("none").toStdString() << ", "
        << (p.amountCents ? std::to_string(*p.amountCents) : "none") << ", " << p.currency.toStdString() << ", "
        << p.interval.value_or("none").toStdString() << "}";
}
} // namespace solvane
