/*
 * Makes and checks PKCE code verifiers and derives their S256 challenges. Both draw on one
 * 66-character alphabet, so every verifier made here, at 64 characters, passes the check.
 */
#include "Account/Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cstring>

namespace solvane::pkce {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// sizeof counts the terminating NUL, so 67 - 1 gives the 66 characters that bounded() picks from.
constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
} // namespace

QString makeVerifier()
{
    QString verifier;
    verifier.reserve(64);
    for (int i = 0; i < 64; ++i)
        verifier.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kAlphabetSize)]));
    return verifier;
}

QString challenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isValidVerifier(const QString &verifier)
{
    if (verifier.size() < 43 || verifier.size() > 128)
        return false;
    for (const QChar c : verifier) {
        // memchr searches only kAlphabetSize bytes, which leaves the string's NUL terminator out,
        // so a U+0000 character is rejected rather than matched.
        if (c.unicode() > 127 || !std::memchr(kAlphabet, c.toLatin1(), kAlphabetSize))
            return false;
    }
    return true;
}

} // namespace solvane::pkce
