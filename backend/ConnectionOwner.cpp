/*
 * Finds which local user opened the other end of an accepted TCP connection by asking the kernel's
 * sock_diag netlink interface about exactly one socket: the one whose own end is this connection's
 * peer address and whose far end is our local address. connectionOwner reads both addresses, turns
 * them into one inet_diag_req_v2 request through fill, and sends it over a short-lived netlink
 * socket that NetlinkSocket closes on every return. It waits up to kAnswerTimeoutMs for a reply
 * and reads only the first message of it. Any failed call, mismatch or unexpected reply gives
 * nullopt rather than a guessed owner.
 */
#include "ConnectionOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace backend {

namespace {

// The calling thread blocks in poll for up to this long before giving up with no owner.
constexpr int kAnswerTimeoutMs = 1000;

// One address and port of a socket, as the kernel's socket id holds them.
bool fill(const sockaddr_storage &address, std::uint8_t family, __be16 &port, __be32 (&words)[4])
{
    // A family other than the request's gives false, so a connection whose two ends differ in
    // family is never asked about.
    if (address.ss_family != family)
        return false;
    // Ports are copied in network byte order as the kernel expects; an IPv4 address fills only the
    // first word, and the other three stay zero from the zero-initialised message.
    if (family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        port = in.sin_port;
        std::memcpy(words, &in.sin_addr, sizeof in.sin_addr);
    } else {
        const auto &in = reinterpret_cast<const sockaddr_in6 &>(address);
        port = in.sin6_port;
        std::memcpy(words, &in.sin6_addr, sizeof in.sin6_addr);
    }
    return true;
}

// Owns the netlink descriptor, so each early return in connectionOwner closes it; copying is
// deleted so it is closed only once.
class NetlinkSocket {
public:
    explicit NetlinkSocket(int fd)
        : m_fd(fd)
    {
    }
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<uid_t> connectionOwner(int fd)
{
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return std::nullopt;
    const auto family = static_cast<std::uint8_t>(local.ss_family);
    if (family != AF_INET && family != AF_INET6)
        return std::nullopt;

    // The peer's socket is the one whose own end is the peer's address and
    // whose other end is ours.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits set: the peer socket matches whether it is established or already closing.
    message.request.idiag_states = ~0u;
    // No cookie: the kernel looks the socket up by addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!fill(peer, family, message.request.id.idiag_sport, message.request.id.idiag_src)
        || !fill(local, family, message.request.id.idiag_dport, message.request.id.idiag_dst))
        return std::nullopt;

    const NetlinkSocket diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0)
        return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    pollfd ready{diag.get(), POLLIN, 0};
    if (::poll(&ready, 1, kAnswerTimeoutMs) <= 0)
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    // Poll already said a datagram is waiting, so this does not block.
    const ssize_t n = ::recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
    if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))))
        return std::nullopt;
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    // An error (no such socket) comes as NLMSG_ERROR.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len > static_cast<std::size_t>(n)
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
    // Checks that the record is the socket that was asked for before its uid is trusted.
    if (socket->id.idiag_sport != message.request.id.idiag_sport
        || socket->id.idiag_dport != message.request.id.idiag_dport)
        return std::nullopt;
    // No inode: no process holds that end any more (a closing remnant, which
    // the kernel lists as root's).
    if (socket->idiag_inode == 0)
        return std::nullopt;
    return static_cast<uid_t>(socket->idiag_uid);
}

} // namespace backend
