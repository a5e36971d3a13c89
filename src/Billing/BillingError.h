#pragma once

#include <QString>

namespace solvane {

// The billing module's failure. It carries no user-facing text: the billing
// pane words each case itself.
class BillingError
{
public:
    enum class Kind {
        // The backend answered with a status outside 200–299 (`status()`).
        http,
        // Nobody is signed in, or no access token could be had.
        notAuthenticated,
        // The computer is offline, or the connection dropped mid-request.
        offline,
        // Any other transport failure, or a reply that is not HTTP.
        network,
        // A reply without the expected shape, or an address that is not a
        // web page we may open.
        decoding,
        // Checkout and billing portal are not offered by this service.
        notAvailableYet,
    };

    static BillingError http(int status) { return BillingError(Kind::http, status); }
    static BillingError notAuthenticated() { return BillingError(Kind::notAuthenticated); }
    static BillingError offline() { return BillingError(Kind::offline); }
    static BillingError network() { return BillingError(Kind::network); }
    static BillingError decoding() { return BillingError(Kind::decoding); }
    static BillingError notAvailableYet() { return BillingError(Kind::notAvailableYet); }

    Kind kind() const { return m_kind; }
    // The HTTP status of an `http` failure; 0 for the other kinds.
    int status() const { return m_status; }

    bool operator==(const BillingError &) const = default;

    // "http(402)", "offline", ...
    QString debugDescription() const;

private:
    explicit BillingError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind m_kind;
    int m_status;
};

} // namespace solvane
