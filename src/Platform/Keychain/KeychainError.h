#pragma once

#include <QString>
#include <cstdint>

namespace solvane {

// Why a keychain operation failed. Equal when kind and status are equal; it
// carries no message text, so nothing secret can leak through it.
class KeychainError
{
public:
    enum class Kind {
        // No Secret Service is running on the session bus (or there is no bus).
        noSecretService,
        // The Secret Service answered with a failure; `status` says which.
        unexpectedStatus,
        // The item's content is not UTF-8 text, or the text has no UTF-8 form.
        dataConversionFailed,
    };

    static KeychainError noSecretService() { return KeychainError(Kind::noSecretService, 0); }
    static KeychainError unexpectedStatus(int32_t status) { return KeychainError(Kind::unexpectedStatus, status); }
    static KeychainError dataConversionFailed() { return KeychainError(Kind::dataConversionFailed, 0); }

    Kind kind() const { return m_kind; }
    // The backend's failure code for `unexpectedStatus`, 0 otherwise.
    int32_t status() const { return m_status; }

    bool operator==(const KeychainError &) const = default;

    // For diagnostics and test output, e.g. "unexpectedStatus(7)".
    QString debugDescription() const;

private:
    KeychainError(Kind kind, int32_t status)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind m_kind;
    int32_t m_status;
};

} // namespace solvane
