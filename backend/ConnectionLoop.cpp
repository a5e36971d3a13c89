#include "ConnectionLoop.h"

#include "BackendContext.h"
#include "ConnectionOwner.h"
#include "Memory.h"
#include "RequestBudget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace backend {

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kWriteTimeoutMs = 30000;
// How long a refused client may go on sending before the connection closes.
constexpr std::chrono::milliseconds kDrainTime{5000};
constexpr std::size_t kMaxDrainBytes = 64 * 1024 * 1024;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

const char *reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

std::string errorBody(const std::string &code, const std::string &message)
{
    return R"({"code":")" + code + R"(","message":")" + message + R"("})";
}

std::string tooLargeBody(const std::string &path)
{
    // The transcription function's own word for a recording over its length.
    if (path == "/functions/v1/transcribe")
        return R"({"error":"audio_too_large"})";
    if (path.rfind("/functions/v1/", 0) == 0)
        return R"({"error":"payload_too_large"})";
    return errorBody("request_too_large", "Request body is too large");
}

// Strict decimal: digits only, at most 18 of them (no overflow).
std::optional<std::uint64_t> parseLength(const std::string &text)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// The end of the line that starts at `lineStart`, searching only what was not
// searched before (one byte back, for a "\r\n" split between two reads).
std::size_t findLineEnd(const std::string &buffer, std::size_t lineStart, std::size_t &searchedTo)
{
    const std::size_t from = std::max(lineStart, searchedTo > 0 ? searchedTo - 1 : 0);
    const auto end = buffer.find("\r\n", from);
    searchedTo = end == std::string::npos ? buffer.size() : 0;
    return end;
}

// The size line of a chunk at `at`: hex digits (at most 15), optional blanks
// and extensions after ";", then CRLF, within 1024 bytes. Complete with the
// size and the offset of its CRLF.
RequestFrame::Kind readChunkSize(const std::string &buffer, std::size_t at, std::size_t &searchedTo, std::size_t &size,
                                 std::size_t &end)
{
    constexpr std::size_t kMaxLine = 1024;
    const char *data = buffer.data();
    // Most size lines are a few bytes: looked through by hand, not by call,
    // and only past what an earlier read looked through.
    const std::size_t stop = at + std::min(buffer.size() - at, kMaxLine + 2);
    end = std::max(at, searchedTo);
    while (end < stop && data[end] != '\n')
        ++end;
    if (end == stop) {
        searchedTo = stop;
        return buffer.size() - at > kMaxLine ? RequestFrame::Kind::Refused : RequestFrame::Kind::Incomplete;
    }
    searchedTo = 0;
    if (end == at || data[end - 1] != '\r')
        return RequestFrame::Kind::Refused;
    --end; // at the CR
    if (end - at > kMaxLine)
        return RequestFrame::Kind::Refused;
    std::size_t i = at;
    while (i < end && (data[i] == ' ' || data[i] == '\t'))
        ++i;
    size = 0;
    std::size_t digits = 0;
    for (; i < end; ++i, ++digits) {
        const char c = data[i];
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            break;
        size = size * 16 + static_cast<std::size_t>(value);
    }
    if (digits == 0 || digits > 15)
        return RequestFrame::Kind::Refused;
    while (i < end && (data[i] == ' ' || data[i] == '\t'))
        ++i;
    if (i < end && data[i] != ';')
        return RequestFrame::Kind::Refused;
    return RequestFrame::Kind::Complete;
}

// The end of the chunked body, going on where `scan` stopped: Complete with
// the end offset, Incomplete, or Refused (malformed, over `limit`, or
// trailers over the header's size limit). The body is decoded in place as it
// comes: the chunks' bytes follow one another from the body's start, and the
// framing between them is dropped from the buffer as it goes, so a body of
// tiny chunks holds about its own size, not its framing's.
RequestFrame::Kind scanChunked(std::string &buffer, FrameScan &scan, std::size_t &end, bool &tooLarge,
                               bool &trailersTooLarge)
{
    // The framing read so far goes once it is as long as what follows it, so
    // moving what follows costs no more than what is dropped.
    const auto incomplete = [&buffer, &scan] {
        const std::size_t gap = scan.chunkAt - scan.decodedEnd;
        if (!scan.inTrailers && gap > 0 && gap >= buffer.size() - scan.chunkAt) {
            buffer.erase(scan.decodedEnd, gap);
            scan.chunkAt = scan.decodedEnd;
            scan.lineSearchedTo = scan.lineSearchedTo > gap ? scan.lineSearchedTo - gap : 0;
        }
        return RequestFrame::Kind::Incomplete;
    };
    for (;;) {
        const std::size_t at = scan.chunkAt;
        if (scan.inTrailers) {
            // Optional trailer lines, then an empty line.
            const auto trailerEnd = findLineEnd(buffer, at, scan.lineSearchedTo);
            if (trailerEnd == std::string::npos) {
                if (buffer.size() - scan.trailersStart > kMaxHeaderBytes) {
                    trailersTooLarge = true;
                    return RequestFrame::Kind::Refused;
                }
                return RequestFrame::Kind::Incomplete;
            }
            if (trailerEnd + 2 - scan.trailersStart > kMaxHeaderBytes) {
                trailersTooLarge = true;
                return RequestFrame::Kind::Refused;
            }
            if (trailerEnd == at) {
                end = at + 2;
                return RequestFrame::Kind::Complete;
            }
            scan.chunkAt = trailerEnd + 2;
            continue;
        }
        // A size line is short: it is read again whole until it ends. Read in
        // place, without copies, as a body may be millions of tiny chunks.
        std::size_t size = 0;
        std::size_t sizeEnd = 0;
        switch (readChunkSize(buffer, at, scan.lineSearchedTo, size, sizeEnd)) {
        case RequestFrame::Kind::Incomplete: return incomplete();
        case RequestFrame::Kind::Refused: return RequestFrame::Kind::Refused;
        case RequestFrame::Kind::Complete: break;
        }
        if (scan.chunkTotal + size > scan.limit) {
            tooLarge = true;
            return RequestFrame::Kind::Refused;
        }
        const std::size_t dataStart = sizeEnd + 2;
        if (size == 0) {
            scan.inTrailers = true;
            scan.trailersStart = dataStart;
            scan.chunkAt = dataStart;
            scan.lineSearchedTo = 0;
            continue;
        }
        if (buffer.size() < dataStart + size + 2)
            return incomplete();
        char *data = buffer.data();
        if (data[dataStart + size] != '\r' || data[dataStart + size + 1] != '\n')
            return RequestFrame::Kind::Refused;
        // The chunk's bytes join the body read so far, in place (always
        // towards the start, so a forward copy is safe).
        if (dataStart != scan.decodedEnd) {
            if (size <= 16) {
                for (std::size_t i = 0; i < size; ++i)
                    data[scan.decodedEnd + i] = data[dataStart + i];
            } else {
                std::memmove(data + scan.decodedEnd, data + dataStart, size);
            }
        }
        scan.decodedEnd += size;
        scan.chunkTotal += size;
        scan.chunkAt = dataStart + size + 2;
    }
}

// The request as the handlers get it: the kept header lines, then the body,
// copied once.
std::string withBody(const std::string &header, const std::string &buffer, std::size_t at, std::size_t length)
{
    std::string request;
    request.reserve(header.size() + 2 + length);
    request += header;
    request += "\r\n";
    request.append(buffer, at, length);
    return request;
}

// What one turn reads from a connection: what it sent, up to `size` bytes
// in all however it arrives, and whether its input ended (or failed).
struct TurnRead {
    std::size_t bytes = 0;
    bool ended = false;
};

TurnRead readTurn(int fd, char *into, std::size_t size)
{
    TurnRead read;
    while (read.bytes < size) {
        const ssize_t n = ::recv(fd, into + read.bytes, size - read.bytes, 0);
        if (n > 0) {
            read.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        read.ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    return read;
}

// One request held in memory, answered on the client's socket.
class BufferedStream : public httplib::Stream {
public:
    BufferedStream(const std::string &request, int fd)
        : m_request(request)
        , m_fd(fd)
    {
    }

    bool is_readable() const override { return m_read < m_request.size(); }

    bool is_writable() const override
    {
        pollfd p{m_fd, POLLOUT, 0};
        return ::poll(&p, 1, kWriteTimeoutMs) > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP));
    }

    ssize_t read(char *ptr, size_t size) override
    {
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::memcpy(ptr, m_request.data() + m_read, n);
        m_read += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::send(m_fd, ptr + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{m_fd, POLLOUT, 0};
                if (::poll(&p, 1, kWriteTimeoutMs) > 0 && !(p.revents & (POLLERR | POLLHUP)))
                    continue;
            }
            return -1;
        }
        return static_cast<ssize_t>(written);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        auto *addr = reinterpret_cast<sockaddr *>(&storage);
        if ((remote ? ::getpeername(m_fd, addr, &length) : ::getsockname(m_fd, addr, &length)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in = reinterpret_cast<sockaddr_in6 *>(&storage);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    const std::string &m_request;
    std::size_t m_read = 0;
    int m_fd;
};

} // namespace

bool RequestRunner::serve(const std::string &request, int fd, bool closeAfter)
{
    BufferedStream stream(request, fd);
    bool closed = false;
    const bool ok = process_request(stream, closeAfter, closed, nullptr);
    return ok && !closed && !closeAfter;
}

RequestFrame frameRequest(std::string &buffer, const BodyLimit &bodyLimit, FrameScan &scan)
{
    RequestFrame frame;
    auto refuse = [&frame](int status, std::string body) {
        frame.kind = RequestFrame::Kind::Refused;
        frame.status = status;
        frame.body = std::move(body);
        return frame;
    };
    if (!scan.headerRead) {
        // Only what was not searched before (three bytes back, for a
        // "\r\n\r\n" split between reads).
        const auto headerEnd = buffer.find("\r\n\r\n", scan.headerSearchFrom);
        if (headerEnd == std::string::npos) {
            scan.headerSearchFrom = buffer.size() > 3 ? buffer.size() - 3 : 0;
            if (buffer.size() > kMaxHeaderBytes)
                return refuse(431, errorBody("request_failed", "Request header is too large"));
            return frame;
        }
        if (headerEnd > kMaxHeaderBytes)
            return refuse(431, errorBody("request_failed", "Request header is too large"));

        // Request line: method, target, version.
        const auto lineEnd = buffer.find("\r\n");
        const std::string requestLine = buffer.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto secondSpace = firstSpace == std::string::npos ? std::string::npos : requestLine.find(' ', firstSpace + 1);
        if (secondSpace == std::string::npos)
            return refuse(400, errorBody("request_failed", "Malformed request line"));
        scan.method = requestLine.substr(0, firstSpace);
        const std::string target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        scan.path = target.substr(0, target.find('?'));

        std::optional<std::uint64_t> contentLength;
        std::string transferEncoding;
        scan.kept = requestLine + "\r\n";
        std::size_t at = lineEnd + 2;
        while (at < headerEnd + 2) {
            const auto end = buffer.find("\r\n", at);
            const std::string line = buffer.substr(at, end - at);
            at = end + 2;
            const auto colon = line.find(':');
            const std::string name = colon == std::string::npos ? std::string() : lower(trim(line.substr(0, colon)));
            const std::string value = colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
            if (name == "content-length") {
                const auto length = parseLength(value);
                if (!length || (scan.lengthSeen && contentLength != length)) {
                    frame.method = scan.method;
                    frame.path = scan.path;
                    return refuse(400, errorBody("request_failed", "Invalid Content-Length"));
                }
                scan.lengthSeen = true;
                contentLength = length;
            } else if (name == "transfer-encoding") {
                // A chunked body reaches the handlers decoded, with its length.
                transferEncoding = lower(value);
                continue;
            } else if (name == "expect") {
                // Answered here, before the body is read.
                scan.expectContinue = lower(value) == "100-continue";
                continue;
            }
            scan.kept += line + "\r\n";
        }
        frame.method = scan.method;
        frame.path = scan.path;
        scan.limit = bodyLimit(scan.method, scan.path);
        scan.bodyStart = headerEnd + 4;
        if (!transferEncoding.empty()) {
            if (scan.lengthSeen)
                return refuse(400, errorBody("request_failed", "Content-Length and Transfer-Encoding together"));
            if (transferEncoding != "chunked")
                return refuse(501, errorBody("request_failed", "Unsupported Transfer-Encoding"));
            scan.chunked = true;
            scan.chunkAt = scan.bodyStart;
            scan.decodedEnd = scan.bodyStart;
        } else {
            scan.length = contentLength.value_or(0);
            if (scan.length > scan.limit)
                return refuse(413, tooLargeBody(scan.path));
            // No length and no chunks: the body is empty (HTTP/1.1), said
            // explicitly so the handlers do not wait for one until the
            // connection ends.
            if (!scan.lengthSeen)
                scan.kept += "Content-Length: 0\r\n";
        }
        scan.headerRead = true;
    }
    frame.method = scan.method;
    frame.path = scan.path;

    if (scan.chunked) {
        std::size_t end = 0;
        bool tooLarge = false;
        bool trailersTooLarge = false;
        const auto kind = scanChunked(buffer, scan, end, tooLarge, trailersTooLarge);
        if (kind == RequestFrame::Kind::Refused) {
            if (tooLarge)
                return refuse(413, tooLargeBody(scan.path));
            if (trailersTooLarge)
                return refuse(431, errorBody("request_failed", "Request trailer is too large"));
            return refuse(400, errorBody("request_failed", "Malformed chunked body"));
        }
        if (kind == RequestFrame::Kind::Incomplete) {
            frame.wantsContinue = scan.expectContinue;
            return frame;
        }
        frame.kind = RequestFrame::Kind::Complete;
        frame.consumed = end;
        frame.request = withBody(scan.kept + "Content-Length: " + std::to_string(scan.chunkTotal) + "\r\n", buffer,
                                 scan.bodyStart, scan.chunkTotal);
        return frame;
    }
    if (buffer.size() < scan.bodyStart + scan.length) {
        frame.wantsContinue = scan.expectContinue;
        frame.expectedSize = scan.bodyStart + static_cast<std::size_t>(scan.length);
        return frame;
    }
    frame.kind = RequestFrame::Kind::Complete;
    frame.consumed = scan.bodyStart + scan.length;
    frame.request = withBody(scan.kept, buffer, scan.bodyStart, static_cast<std::size_t>(scan.length));
    return frame;
}

void ConnectionLoop::logLine(const std::string &method, const std::string &path, int status) const
{
    std::fprintf(stderr, "%s %s %s %d 0ms\n", BackendContext::rfc3339(m_clock.unixSeconds()).c_str(),
                 method.empty() ? "-" : method.c_str(), path.empty() ? "-" : path.c_str(), status);
}

ConnectionLoop::ConnectionLoop(RequestRunner &runner, BodyLimit bodyLimit, Settings settings, const Clock &clock)
    : m_runner(runner)
    , m_clock(clock)
    , m_bodyLimit(std::move(bodyLimit))
    , m_settings(settings)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ConnectionLoop::~ConnectionLoop()
{
    // Stepped by turn() and never run: the requests still being answered finish.
    if (m_pool) {
        m_runner.setClosed();
        m_pool->shutdown();
    }
    for (auto &[fd, connection] : m_connections)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
    ::close(m_wake);
    ::close(m_epoll);
}

int ConnectionLoop::bind(int port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listen, m_settings.backlog) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return -1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &length);
    return ntohs(addr.sin_port);
}

bool ConnectionLoop::prepare()
{
    if (m_listen < 0 || m_epoll < 0 || m_wake < 0)
        return false;
    if (m_pool)
        return true;
    m_pool = std::make_unique<httplib::ThreadPool>(m_settings.workers);
    m_runner.setOpen(m_listen);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listen;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &event);
    event.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_events.resize(256);
    return true;
}

bool ConnectionLoop::turn(std::chrono::milliseconds wait)
{
    if (!prepare())
        return false;
    const int n = ::epoll_wait(m_epoll, m_events.data(), static_cast<int>(m_events.size()), static_cast<int>(wait.count()));
    for (int i = 0; i < n; ++i) {
        const int fd = m_events[i].data.fd;
        if (fd == m_listen) {
            accept();
        } else if (fd == m_wake) {
            std::uint64_t count = 0;
            while (::read(m_wake, &count, sizeof count) > 0) {
            }
        } else if (const auto it = m_connections.find(fd); it != m_connections.end()) {
            readFrom(*it->second);
        }
    }
    takeBack();
    sweep();
    return true;
}

bool ConnectionLoop::run()
{
    if (!prepare())
        return false;
    while (!m_stopping)
        turn(std::chrono::milliseconds(200));

    // Streamed replies end, running requests finish, every socket closes.
    m_runner.setClosed();
    ::close(m_listen);
    m_listen = -1;
    m_pool->shutdown();
    m_pool.reset();
    takeBack();
    for (auto &[fd, connection] : m_connections)
        ::close(fd);
    m_connections.clear();
    return true;
}

void ConnectionLoop::stop()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void ConnectionLoop::accept()
{
    // A batch at a time: the connections already open are read in between,
    // so a flood of new ones cannot push out a request on its way in.
    for (std::size_t accepted = 0; accepted < m_settings.acceptBatch; ++accepted) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (m_connections.size() >= m_settings.maxConnections && !evictIdlest()) {
            static const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 61\r\nConnection: close\r\n\r\n"
                                            R"({"code":"over_connection_limit","message":"Too many clients"})";
            [[maybe_unused]] const auto sent = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->idleSince = m_clock.steady();
        connection->lastActivity = connection->idleSince;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        m_connections[fd] = std::move(connection);
    }
}

void ConnectionLoop::readFrom(Connection &connection)
{
    // One turn's worth: the other connections are read (and new ones taken)
    // in between, however fast this one sends; what is left is read on the
    // next turn.
    char chunk[kReadPerTurn];
    const TurnRead read = readTurn(connection.fd, chunk, sizeof chunk);
    if (connection.draining) {
        connection.drained += read.bytes;
        if (read.ended || m_clock.steady() > connection.drainUntil || connection.drained > kMaxDrainBytes)
            close(connection.fd);
        return;
    }
    if (read.bytes > 0) {
        if (!makeRoom(connection, read.bytes))
            return;
        connection.lastActivity = m_clock.steady();
        if (connection.buffer.empty())
            connection.requestStart = connection.lastActivity;
        connection.buffer.append(chunk, read.bytes);
        m_buffered += read.bytes;
    }
    connection.peerClosed = connection.peerClosed || read.ended;
    advance(connection);
}

bool ConnectionLoop::makeRoom(Connection &reader, std::size_t incoming)
{
    if (m_buffered + incoming <= m_settings.maxBufferedBytes)
        return true;
    // Connections being answered are left alone; the others that hold
    // request bytes may have to go.
    std::vector<HeldBytes> holders;
    for (const auto &[fd, connection] : m_connections) {
        if (connection->busy || connection->draining || (connection->buffer.empty() && connection.get() != &reader))
            continue;
        if (!connection->ownerAsked) {
            connection->owner = connectionOwner(fd);
            connection->ownerAsked = true;
        }
        holders.push_back({fd, connection->owner, connection->buffer.size()});
    }
    bool readerRefused = false;
    for (const int fd : connectionsToRefuse(holders, reader.fd, incoming, m_buffered, m_settings.maxBufferedBytes)) {
        readerRefused = readerRefused || fd == reader.fd;
        refuse(*m_connections.at(fd), 503, errorBody("over_capacity", "Too many request bytes at once"), {}, {});
    }
    return !readerRefused;
}

void ConnectionLoop::advance(Connection &connection)
{
    if (connection.buffer.empty()) {
        if (connection.peerClosed)
            close(connection.fd);
        return;
    }
    const std::size_t held = connection.buffer.size();
    const RequestFrame frame = frameRequest(connection.buffer, m_bodyLimit, connection.scan);
    // A chunked body's framing is dropped as it is read.
    m_buffered -= held - connection.buffer.size();
    switch (frame.kind) {
    case RequestFrame::Kind::Refused:
        return refuse(connection, frame.status, frame.body, frame.method, frame.path);
    case RequestFrame::Kind::Incomplete:
        if (connection.peerClosed)
            return close(connection.fd);
        // Room for the whole request once its body is on its way (its length
        // is within the route's limit), instead of growing by doubling.
        if (frame.expectedSize > connection.buffer.capacity() && connection.buffer.size() > kReadChunk)
            connection.buffer.reserve(frame.expectedSize);
        if (frame.wantsContinue && !connection.continueSent) {
            static const std::string next = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const auto sent = ::send(connection.fd, next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            connection.continueSent = true;
        }
        return;
    case RequestFrame::Kind::Complete:
        // A large body's room goes with it rather than waiting for the next request.
        if (connection.buffer.capacity() > kReadChunk * 4)
            connection.buffer = connection.buffer.substr(frame.consumed);
        else
            connection.buffer.erase(0, frame.consumed);
        m_buffered -= frame.consumed;
        connection.scan = FrameScan();
        connection.continueSent = false;
        return dispatch(connection, frame.request,
                        connection.peerClosed || ++connection.served >= m_settings.requestsPerConnection);
    }
}

void ConnectionLoop::dispatch(Connection &connection, std::string request, bool closeAfter)
{
    connection.busy = true;
    connection.requestStart.reset();
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.fd, nullptr);
    const int fd = connection.fd;
    m_pool->enqueue([this, fd, closeAfter, request = std::move(request)]() mutable {
        const bool keep = m_runner.serve(request, fd, closeAfter || m_stopping);
        // What a large body took (its copies, its parsed form) is free now:
        // it goes back to the system, whether the body was used or refused.
        if (request.size() >= kLargeBody) {
            std::string().swap(request);
            releaseFreedMemory();
        }
        {
            std::lock_guard lock(m_returnedMutex);
            m_returned.emplace_back(fd, keep);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    });
}

void ConnectionLoop::takeBack()
{
    std::vector<std::pair<int, bool>> returned;
    {
        std::lock_guard lock(m_returnedMutex);
        returned.swap(m_returned);
    }
    for (const auto &[fd, keep] : returned) {
        const auto it = m_connections.find(fd);
        if (it == m_connections.end())
            continue;
        Connection &connection = *it->second;
        connection.busy = false;
        if (!keep || m_stopping) {
            close(fd);
            continue;
        }
        connection.idleSince = m_clock.steady();
        connection.lastActivity = connection.idleSince;
        if (!connection.buffer.empty())
            connection.requestStart = m_clock.steady();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        // A request the client sent before the reply may be there already.
        advance(connection);
    }
}

void ConnectionLoop::refuse(Connection &connection, int status, const std::string &body, const std::string &method,
                            const std::string &path)
{
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason(status)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] const auto sent = ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    logLine(method, path, status);
    // The client may still be sending its body; it reads the reply once it is done.
    ::shutdown(connection.fd, SHUT_WR);
    connection.draining = true;
    connection.drainUntil = m_clock.steady() + kDrainTime;
    m_buffered -= connection.buffer.size();
    std::string().swap(connection.buffer);
    connection.scan = FrameScan();
    connection.requestStart.reset();
}

void ConnectionLoop::close(int fd)
{
    if (const auto it = m_connections.find(fd); it != m_connections.end())
        m_buffered -= it->second->buffer.size();
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_connections.erase(fd);
}

bool ConnectionLoop::evictIdlest()
{
    Connection *idlest = nullptr;
    for (const auto &[fd, connection] : m_connections) {
        if (!connection->busy && (!idlest || connection->lastActivity < idlest->lastActivity))
            idlest = connection.get();
    }
    if (!idlest)
        return false;
    close(idlest->fd);
    return true;
}

void ConnectionLoop::sweep()
{
    const auto now = m_clock.steady();
    const bool crowded = m_connections.size() > m_settings.maxConnections / 2;
    std::vector<int> expired;
    std::vector<int> late;
    for (const auto &[fd, connection] : m_connections) {
        if (connection->busy)
            continue;
        if (connection->draining) {
            if (now > connection->drainUntil)
                expired.push_back(fd);
        } else if (crowded && now - connection->idleSince > m_settings.requestLineDeadlineUnderLoad
                   && connection->buffer.find("\r\n") == std::string::npos) {
            // Crowded: a client that has not even said what it wants goes.
            expired.push_back(fd);
        } else if (connection->requestStart) {
            if (now - *connection->requestStart > m_settings.requestDeadline)
                late.push_back(fd);
        } else if (now - connection->idleSince > m_settings.idleTimeout) {
            expired.push_back(fd);
        }
    }
    for (const int fd : expired)
        close(fd);
    for (const int fd : late) {
        auto &connection = *m_connections.at(fd);
        // Method and path for the log, when the request line came.
        std::string method, path;
        const auto lineEnd = connection.buffer.find("\r\n");
        if (lineEnd != std::string::npos) {
            const std::string line = connection.buffer.substr(0, lineEnd);
            const auto space = line.find(' ');
            method = line.substr(0, space);
            if (space != std::string::npos) {
                const std::string target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
                path = target.substr(0, target.find('?'));
            }
        }
        refuse(connection, 408, errorBody("request_timeout", "The request did not arrive in time"), method, path);
    }
}

} // namespace backend
