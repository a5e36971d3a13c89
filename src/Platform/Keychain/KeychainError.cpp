/*
 * Gives each error a fixed short text for logs; only unexpectedStatus adds a number.
 */
#include "Platform/Keychain/KeychainError.h"

namespace solvane {

QString KeychainError::debugDescription() const
{
    switch (m_kind) {
    case Kind::noSecretService:
        return QStringLiteral("noSecretService");
    case Kind::unexpectedStatus:
        return QStringLiteral("unexpectedStatus(%1)").arg(m_status);
    case Kind::dataConversionFailed:
        return QStringLiteral("dataConversionFailed");
    }
    // Reached only when m_kind holds no enumerator; yields an empty string.
    return {};
}

} // namespace solvane
