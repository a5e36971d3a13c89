#pragma once

#include <QByteArray>
#include <QString>

namespace solvane::pkce {

// A fresh code verifier: 64 characters of [A-Za-z0-9._~-] from the system's
// random source.
QString makeVerifier();

// base64url (no padding) of the SHA-256 of the verifier, for method "s256".
QString challenge(const QString &verifier);

// 43 to 128 characters of [A-Za-z0-9._~-].
bool isValidVerifier(const QString &verifier);

} // namespace solvane::pkce
