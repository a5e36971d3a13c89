/*
 * Renders an AccountError as a short identifier for logs and tests, using no user-facing wording.
 */
#include "Account/AccountError.h"

namespace solvane {

QString AccountError::debugDescription() const
{
    switch (m_kind) {
    case Kind::unknown:
        // Shows the code between parentheses, e.g. "unknown(auth_error)".
        return QStringLiteral("unknown(%1)").arg(m_code);
    case Kind::notAuthenticated:
        return QStringLiteral("notAuthenticated");
    case Kind::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    case Kind::emailNotConfirmed:
        return QStringLiteral("emailNotConfirmed");
    case Kind::emailAlreadyRegistered:
        return QStringLiteral("emailAlreadyRegistered");
    case Kind::network:
        // Only network failures show their reach; the plain network reach falls through to the
        // bare "network".
        switch (m_reach) {
        case BackendReach::localBackendStopped: return QStringLiteral("network(localBackendStopped)");
        case BackendReach::backendNotAnswering: return QStringLiteral("network(backendNotAnswering)");
        case BackendReach::network: break;
        }
        return QStringLiteral("network");
    case Kind::localBackendOfAnotherUser:
        return QStringLiteral("localBackendOfAnotherUser(%1)").arg(m_code);
    }
    // Reached only if m_kind holds a value outside the enumerators.
    return {};
}

} // namespace solvane
