#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace solvane {

// The TCP sockets listening on this machine and who owns them, as the kernel
// lists them in /proc/net/tcp and /proc/net/tcp6 (the network namespace of
// this process, which is the one its connections go through).
class LocalListeners
{
public:
    struct Listener
    {
        QHostAddress address;
        quint16 port = 0;
        uid_t user = 0;

        bool operator==(const Listener &) const = default;
    };

    // Reads both tables; nothing when neither can be read.
    static std::optional<LocalListeners> read();
    // The listeners in one table's text (`ipv6` for tcp6's).
    static std::vector<Listener> parse(const QByteArray &table, bool ipv6);

    explicit LocalListeners(std::vector<Listener> listeners = {})
        : m_listeners(std::move(listeners))
    {
    }

    const std::vector<Listener> &listeners() const { return m_listeners; }

    // The owners of every listener a connection to `address`:`port` could
    // reach: one bound to that address, or to the wildcard of its family
    // (an IPv6 wildcard takes IPv4 connections too, unless it is IPv6-only,
    // which the table does not tell), or to the IPv4 address mapped into IPv6.
    std::vector<uid_t> ownersFor(const QHostAddress &address, quint16 port) const;

private:
    std::vector<Listener> m_listeners;
};

} // namespace solvane
