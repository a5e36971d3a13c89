/*
 * Finds which users own the TCP sockets listening on this machine. read() first asks the kernel
 * through a netlink socket-diagnostics dump, one per address family under a shared deadline, and
 * parseDiagnostics() turns each received datagram into listeners. If either dump fails, read()
 * parses the /proc TCP tables with parse() instead. ownersFor() matches a destination address and
 * port against the collected listeners, counting wildcard and IPv4-mapped bindings.
 * isLocalButNotLoopback() stands apart: it classifies a URL host by name, by this computer's
 * interface addresses and by its host name.
 */
#include "Platform/Http/LocalListeners.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane {

namespace {

// The state the kernel writes for a listening socket.
constexpr int kListenState = 0x0A;
// Generous: a machine with many sockets writes long tables.
constexpr qint64 kTableLimit = 64 * 1024 * 1024;

// The kernel prints each 32-bit word of an address as the hex of its value
// in this machine's byte order; copying the value back gives the bytes in
// network order again.
std::optional<QHostAddress> parseAddress(const QByteArray &hex, bool ipv6)
{
    // An IPv4 address is one 8-digit hex word and an IPv6 address four; any other length is
    // rejected.
    const int words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (int i = 0; i < words; ++i) {
        bool ok = false;
        const quint32 value = hex.mid(i * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes + i * 4, &value, 4);
    }
    if (!ipv6) {
        // QHostAddress takes an IPv4 address as a host-order number, so the network-order bytes
        // are read back as big-endian.
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, bytes, 4);
        return QHostAddress(qFromBigEndian(networkOrder));
    }
    return QHostAddress(bytes);
}

std::optional<QByteArray> readTable(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read until the end.
    QByteArray all;
    // Stops once the limit is reached, so a larger table is cut after the chunk that crossed it.
    while (all.size() < kTableLimit) {
        const QByteArray chunk = file.read(256 * 1024);
        if (chunk.isEmpty())
            break;
        all += chunk;
    }
    return all;
}

// One deadline for the whole dump: the kernel answers at once, and a read
// that does not is given up (the tables are read instead).
constexpr auto kDiagnosticsDeadline = std::chrono::seconds(2);

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Every TCP listener of one address family, from the kernel's socket
// diagnostics; nothing when it cannot be asked or does not answer in time.
std::optional<std::vector<LocalListeners::Listener>> dumpListeners(int family,
                                                                   std::chrono::steady_clock::time_point deadline)
{
    Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (socket.fd < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    // A dump request for every TCP socket of the family in the LISTEN state; the kernel answers in
    // several datagrams ending with NLMSG_DONE.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;
    std::vector<LocalListeners::Listener> all;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        // Rounded up, so a remainder under a millisecond still gives poll a 1 ms wait rather than
        // none; past the deadline the dump is abandoned.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready{socket.fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        // After a signal, the loop recomputes the remaining time and polls again.
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        // Non-blocking, so readiness that vanishes before the read cannot block past the deadline;
        // EAGAIN goes back to poll.
        const ssize_t got = ::recv(socket.fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return std::nullopt;
        bool done = false;
        // Wraps the received bytes without copying; the listeners are appended to all before the
        // next recv reuses buffer.
        auto some = LocalListeners::parseDiagnostics(QByteArray::fromRawData(buffer.constData(), got), done);
        // One broken or error datagram discards the whole dump, and read() falls back to the
        // tables.
        if (!some)
            return std::nullopt;
        all.insert(all.end(), some->begin(), some->end());
        if (done)
            return all;
    }
}

} // namespace

std::optional<std::vector<LocalListeners::Listener>> LocalListeners::parseDiagnostics(const QByteArray &messages,
                                                                                      bool &done)
{
    std::vector<Listener> listeners;
    qsizetype at = 0;
    // Walks the datagram one message at a time while a full header remains; a trailing fragment
    // shorter than a header is ignored.
    while (messages.size() - at >= qsizetype(sizeof(nlmsghdr))) {
        nlmsghdr header;
        std::memcpy(&header, messages.constData() + at, sizeof header);
        // A length that cannot hold its own header, or that runs past the data, leaves no way to
        // find the next message.
        if (header.nlmsg_len < sizeof header || qsizetype(header.nlmsg_len) > messages.size() - at)
            return std::nullopt;
        if (header.nlmsg_type == NLMSG_DONE) {
            done = true;
            return listeners;
        }
        if (header.nlmsg_type == NLMSG_ERROR)
            return std::nullopt;
        const char *body = messages.constData() + at + NLMSG_HDRLEN;
        const qsizetype bodyLength = qsizetype(header.nlmsg_len) - NLMSG_HDRLEN;
        // Other message types, and socket messages too short for inet_diag_msg, are stepped over
        // by the alignment step below.
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && bodyLength >= qsizetype(sizeof(inet_diag_msg))) {
            inet_diag_msg socket;
            std::memcpy(&socket, body, sizeof socket);
            Listener listener;
            // The port arrives in network byte order and is swapped to host order.
            listener.port = qFromBigEndian(quint16(socket.id.idiag_sport));
            listener.user = uid_t(socket.idiag_uid);
            if (socket.idiag_family == AF_INET) {
                quint32 networkOrder = 0;
                // The source words hold the address in network order; an IPv4 socket uses only the
                // first four bytes.
                std::memcpy(&networkOrder, socket.id.idiag_src, 4);
                listener.address = QHostAddress(qFromBigEndian(networkOrder));
            } else if (socket.idiag_family == AF_INET6) {
                quint8 bytes[16];
                std::memcpy(bytes, socket.id.idiag_src, 16);
                listener.address = QHostAddress(bytes);
            }
            // The attributes follow the message.
            qsizetype attribute = NLMSG_ALIGN(sizeof(inet_diag_msg));
            // Each attribute is a header followed by its payload; a length that overruns the
            // message ends the scan with what was found so far.
            while (bodyLength - attribute >= qsizetype(sizeof(rtattr))) {
                rtattr head;
                std::memcpy(&head, body + attribute, sizeof head);
                if (head.rta_len < sizeof head || qsizetype(head.rta_len) > bodyLength - attribute)
                    break;
                // The flag is one byte right after the attribute header; a socket without this
                // attribute keeps v6only false.
                if (head.rta_type == INET_DIAG_SKV6ONLY && head.rta_len >= RTA_LENGTH(1))
                    listener.v6only = body[attribute + RTA_LENGTH(0)] != 0;
                attribute += RTA_ALIGN(head.rta_len);
            }
            // A family other than IPv4 or IPv6 leaves the address null, so that socket is dropped.
            if (socket.idiag_state == TCP_LISTEN && !listener.address.isNull())
                listeners.push_back(listener);
        }
        at += NLMSG_ALIGN(header.nlmsg_len);
    }
    // Without NLMSG_DONE, done is left untouched and the caller reads another datagram.
    return listeners;
}

std::vector<LocalListeners::Listener> LocalListeners::parse(const QByteArray &table, bool ipv6)
{
    std::vector<Listener> listeners;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8)
            continue;
        bool ok = false;
        // Field 3 is the state in hex; each socket that is not listening is skipped.
        if (fields[3].toInt(&ok, 16) != kListenState || !ok)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2)
            continue;
        const auto address = parseAddress(local[0], ipv6);
        // The port is hex: "1F90" gives 8080.
        const uint port = local[1].toUInt(&ok, 16);
        if (!address || !ok || port > 0xFFFF)
            continue;
        const qulonglong user = fields[7].toULongLong(&ok);
        // The uid column is decimal; a value that uid_t cannot hold is skipped rather than
        // truncated.
        if (!ok || user > qulonglong(uid_t(-1)))
            continue;
        listeners.push_back(Listener{*address, quint16(port), uid_t(user)});
    }
    return listeners;
}

std::optional<LocalListeners> LocalListeners::read()
{
    // One deadline covers both dumps, so the netlink attempt takes at most two seconds in all.
    const auto deadline = std::chrono::steady_clock::now() + kDiagnosticsDeadline;
    // Netlink results are used only when both families answered; otherwise both tables are read,
    // and they carry no v6only flag.
    if (auto v4 = dumpListeners(AF_INET, deadline)) {
        if (auto v6 = dumpListeners(AF_INET6, deadline)) {
            v4->insert(v4->end(), v6->begin(), v6->end());
            return LocalListeners(std::move(*v4));
        }
    }
    const auto v4 = readTable("/proc/net/tcp");
    const auto v6 = readTable("/proc/net/tcp6");
    // One readable table is enough; nothing is returned only when neither opens.
    if (!v4 && !v6)
        return std::nullopt;
    std::vector<Listener> all;
    if (v4)
        all = parse(*v4, false);
    if (v6) {
        auto more = parse(*v6, true);
        all.insert(all.end(), more.begin(), more.end());
    }
    return LocalListeners(std::move(all));
}

std::vector<uid_t> LocalListeners::ownersFor(const QHostAddress &address, quint16 port) const
{
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const QHostAddress mapped = ipv4 ? QHostAddress(address.toIPv6Address()) : QHostAddress();
    std::vector<uid_t> owners;
    for (const Listener &listener : m_listeners) {
        if (listener.port != port)
            continue;
        const QHostAddress &bound = listener.address;
        const bool anyIPv6 = bound.isEqual(QHostAddress(QHostAddress::AnyIPv6), QHostAddress::StrictConversion);
        const bool reaches = bound.isEqual(address, QHostAddress::StrictConversion)
                             || (anyIPv6 && (!ipv4 || !listener.v6only))
                             || (ipv4
                                 && (bound.isEqual(QHostAddress(QHostAddress::AnyIPv4), QHostAddress::StrictConversion)
                                     || bound.isEqual(mapped, QHostAddress::StrictConversion)));
        if (reaches)
            owners.push_back(listener.user);
    }
    return owners;
}

} // namespace solvane

namespace solvane {

bool LocalListeners::isLocalButNotLoopback(const QString &host)
{
    // Lowercased, with one trailing dot dropped, so "LocalHost." and "localhost" compare alike
    // below.
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    // Plain "localhost" is the loopback name; only the dotted "localhost." counts here.
    if (name == QLatin1String("localhost"))
        return host.endsWith(QLatin1Char('.'));
    if (name.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    if (address.setAddress(name)) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        if (address.isLoopback())
            return false;
        if (address.isEqual(QHostAddress(QHostAddress::AnyIPv4), QHostAddress::StrictConversion)
            || address.isEqual(QHostAddress(QHostAddress::AnyIPv6), QHostAddress::StrictConversion))
            return true;
        // Without its scope: an address of ours is ours on every interface.
        address.setScopeId(QString());
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        return std::any_of(own.begin(), own.end(), [&](QHostAddress mine) {
            mine.setScopeId(QString());
            return mine.isEqual(address, QHostAddress::StrictConversion);
        });
    }
    // A name that is no address matches this machine's host name, alone or with its domain: with
    // host "box" and domain "lan", both "box" and "box.lan" count. An empty host name matches
    // nothing.
    const QString self = QHostInfo::localHostName().toLower();
    const QString domain = QHostInfo::localDomainName().toLower();
    return !self.isEmpty() && (name == self || (!domain.isEmpty() && name == self + QLatin1Char('.') + domain));
}

} // namespace solvane
