#pragma once

#include "Clock.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/epoll.h>
#include <sys/types.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace backend {

// The route handlers of an httplib server, run on one request that was
// already read whole; the reply goes straight to the client's socket.
class RequestRunner : public httplib::Server {
public:
    // False when the connection has to close afterwards.
    bool serve(const std::string &request, int fd, bool closeAfter);
    // Streamed replies go on while the server is open and end once it closes.
    void setOpen(int listeningSocket) { svr_sock_ = listeningSocket; }
    void setClosed() { svr_sock_ = INVALID_SOCKET; }
};

// How the bytes at the start of a connection's buffer make up a request.
struct RequestFrame {
    enum class Kind { Incomplete, Complete, Refused };
    Kind kind = Kind::Incomplete;
    // Complete: the bytes the request took from the buffer, and the request
    // as the handlers get it (an empty body made explicit, "Expect" dropped,
    // a chunked body decoded).
    std::size_t consumed = 0;
    std::string request;
    // Incomplete: the client waits for "100 Continue" before sending its body.
    bool wantsContinue = false;
    // Incomplete: the size the request will have, when its header says.
    std::size_t expectedSize = 0;
    // Refused: the reply's status and JSON body.
    int status = 0;
    std::string body;
    std::string method;
    std::string path;
};

// The largest body a route takes, by method and path.
using BodyLimit = std::function<std::size_t(const std::string &method, const std::string &path)>;

// How far the request at the start of a buffer has been read: the next read
// goes on from here instead of from the first byte. It belongs to one
// request; a new request (or a cleared buffer) starts from a new one.
struct FrameScan {
    // Where the end of the header is looked for next.
    std::size_t headerSearchFrom = 0;
    bool headerRead = false;
    // Of the header, once read.
    std::string method;
    std::string path;
    std::string kept;
    std::size_t bodyStart = 0;
    std::size_t limit = 0;
    bool chunked = false;
    bool lengthSeen = false;
    bool expectContinue = false;
    std::uint64_t length = 0;
    // Of a chunked body: the line read next (a chunk's size line, or a
    // trailer line once the last chunk came), how far that line was searched
    // for its end, and the body's size so far.
    std::size_t chunkAt = 0;
    std::size_t lineSearchedTo = 0;
    // Where the body decoded so far ends (it starts at bodyStart).
    std::size_t decodedEnd = 0;
    std::size_t chunkTotal = 0;
    bool inTrailers = false;
    std::size_t trailersStart = 0;
};

// Reads the request at the start of `buffer`, going on where `scan` stopped
// (bytes may only have been added at the end since). Impossible or oversize
// lengths are refused as soon as the header shows them; trailer lines after
// the last chunk are held to the header's size limit. A chunked body is
// decoded in place as it comes (its framing leaves the buffer), and reaches
// the handlers with its length instead of its chunks.
RequestFrame frameRequest(std::string &buffer, const BodyLimit &bodyLimit, FrameScan &scan);

// Accepts connections on 127.0.0.1 and reads every request whole in one
// event loop, so slow or idle clients hold no worker: only complete requests
// go to the worker pool. Each request has one deadline for its header and
// body together; idle connections close after a while.
class ConnectionLoop {
public:
    struct Settings {
        std::chrono::milliseconds requestDeadline{10000};
        std::chrono::milliseconds idleTimeout{10000};
        std::size_t workers = 32;
        // When every slot is taken, a new connection takes the slot of the
        // one that has been idle longest (waiting for a request, or between
        // requests); only when all of them are being answered is it refused.
        std::size_t maxConnections = 512;
        // Once more than half the slots are taken, a connection whose request
        // line has not come in this time after it opened (or after its last
        // reply) is closed.
        std::chrono::milliseconds requestLineDeadlineUnderLoad{2000};
        // Connections taken from the listen queue before the loop reads again.
        std::size_t acceptBatch = 64;
        // Request bytes held for all connections together. Bytes that would
        // go past it make room by refusing (503) the largest connection of the
        // user whose connections hold the most: the reading one itself when
        // that is it.
        std::size_t maxBufferedBytes = 256 * 1024 * 1024;
        // Requests on one connection before it closes (the Keep-Alive "max").
        std::size_t requestsPerConnection = 100;
        int backlog = 1024;
    };

    ConnectionLoop(RequestRunner &runner, BodyLimit bodyLimit, Settings settings, const Clock &clock);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop &) = delete;
    ConnectionLoop &operator=(const ConnectionLoop &) = delete;

    // Binds 127.0.0.1:port (0: any free port); the bound port, or -1.
    int bind(int port);
    // Serves until stop(); false when not bound.
    bool run();
    // One turn of run()'s loop, for a test that steps it: waits up to `wait`
    // for connections (or a new one), reads each connection that sent
    // something once, at most kReadPerTurn bytes, frames and dispatches what
    // came, and closes those past their time. False when not bound.
    bool turn(std::chrono::milliseconds wait);
    // Request bytes held now, in all connections' buffers together.
    std::size_t bufferedBytes() const { return m_buffered; }

    // What one connection may send in one turn of the loop: while many send
    // at once, each turn stays short, so a new request waits little for its
    // turn.
    static constexpr std::size_t kReadPerTurn = 16 * 1024;
    // Safe to call from a signal handler.
    void stop();

private:
    using TimePoint = Clock::Steady::time_point;
    struct Connection {
        int fd = -1;
        std::string buffer;
        // How far the request at the start of the buffer has been read.
        FrameScan scan;
        // When it began to wait for its next request: opened, or last reply sent.
        TimePoint idleSince;
        // The last bytes it sent, or idleSince when later.
        TimePoint lastActivity;
        std::optional<TimePoint> requestStart;
        bool busy = false;
        std::size_t served = 0;
        // Who opened it, asked of the kernel the first time the request
        // budget runs short.
        bool ownerAsked = false;
        std::optional<uid_t> owner;
        bool peerClosed = false;
        bool continueSent = false;
        // Refused: what is still sent by the client is read and dropped
        // until it stops, so it can read the refusal.
        bool draining = false;
        TimePoint drainUntil;
        std::size_t drained = 0;
    };

    // Starts the workers and watches the listening socket, once.
    bool prepare();
    void accept();
    void readFrom(Connection &connection);
    // Refuses what has to go so that `incoming` more bytes of `reader` fit
    // in the request budget; false when the reader itself was refused.
    bool makeRoom(Connection &reader, std::size_t incoming);
    void advance(Connection &connection);
    void dispatch(Connection &connection, std::string request, bool closeAfter);
    void refuse(Connection &connection, int status, const std::string &body, const std::string &method,
                const std::string &path);
    void close(int fd);
    // Closes the connection that has been idle longest; false when every
    // connection is being answered.
    bool evictIdlest();
    void takeBack();
    void sweep();

    void logLine(const std::string &method, const std::string &path, int status) const;

    RequestRunner &m_runner;
    const Clock &m_clock;
    BodyLimit m_bodyLimit;
    Settings m_settings;
    int m_listen = -1;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::size_t m_buffered = 0; // bytes in all connections' buffers
    std::unique_ptr<httplib::ThreadPool> m_pool;
    std::vector<epoll_event> m_events;
    std::mutex m_returnedMutex;
    std::vector<std::pair<int, bool>> m_returned; // fd, keep open
};

} // namespace backend
