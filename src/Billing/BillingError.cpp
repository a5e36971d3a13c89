/*
 * Gives each failure kind a short fixed name for logs; only an http failure adds its status, as in
 * "http(402)".
 */
#include "Billing/BillingError.h"

namespace solvane {

QString BillingError::debugDescription() const
{
    switch (m_kind) {
    case Kind::http:
        return QStringLiteral("http(%1)").arg(m_status);
    case Kind::notAuthenticated:
        return QStringLiteral("notAuthenticated");
    case Kind::offline:
        return QStringLiteral("offline");
    case Kind::network:
        return QStringLiteral("network");
    case Kind::decoding:
        return QStringLiteral("decoding");
    case Kind::notAvailableYet:
        return QStringLiteral("notAvailableYet");
    }
    // Reached only by a value outside the enum.
    return {};
}

} // namespace solvane
