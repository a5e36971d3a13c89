#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace solvane {

// The TCP sockets listening on this machine and who owns them, in the
// network namespace of this process (the one its connections go through).
// The kernel's socket diagnostics (sock_diag) tell each socket's owner and
// whether an IPv6 socket takes IPv6 connections only; where they cannot be
// read, /proc/net/tcp and /proc/net/tcp6 tell the owner but not that flag.
class LocalListeners
{
public:
    struct Listener
    {
        QHostAddress address;
        quint16 port = 0;
        uid_t user = 0;
        // An IPv6 socket known to take no IPv4 connection (IPV6_V6ONLY).
        // False where it is not known: such a socket counts as taking them.
        bool v6only = false;

        bool operator==(const Listener &) const = default;
    };

    // Asks the kernel's socket diagnostics, else reads both tables; nothing
    // when neither answers.
    static std::optional<LocalListeners> read();
    // The listeners in one table's text (`ipv6` for tcp6's).
    static std::vector<Listener> parse(const QByteArray &table, bool ipv6);

    // The listeners in what one read of a sock_diag dump gave (netlink
    // messages, each an inet_diag_msg with its attributes). `done` is set
    // once the dump's end is among them; nothing when the kernel answered
    // with an error or the messages do not parse.
    static std::optional<std::vector<Listener>> parseDiagnostics(const QByteArray &messages, bool &done);

    explicit LocalListeners(std::vector<Listener> listeners = {})
        : m_listeners(std::move(listeners))
    {
    }

    const std::vector<Listener> &listeners() const { return m_listeners; }

    // The owners of every listener a connection to `address`:`port` could
    // reach: one bound to that address, or to the wildcard of its family
    // (an IPv6 wildcard takes IPv4 connections too, unless it is known to be
    // IPv6-only), or to the IPv4 address mapped into IPv6.
    std::vector<uid_t> ownersFor(const QHostAddress &address, quint16 port) const;

    // Whether a connection to `host` (a URL's host: an address or a name)
    // ends on this computer although `host` is neither a loopback address
    // nor "localhost": the unspecified addresses (0.0.0.0, ::), an address of
    // one of this computer's interfaces, "localhost." and names under
    // ".localhost", and this computer's own name.
    static bool isLocalButNotLoopback(const QString &host);

private:
    std::vector<Listener> m_listeners;
};

} // namespace solvane
