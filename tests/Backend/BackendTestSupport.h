/*
 * Helpers shared by the backend tests, which reach a LocalBackend over HTTP, read its SQLite file
 * directly and use raw TCP when a request must be malformed or paced. post and stream send JSON
 * through the backend or an httplib client, and body and errorCode parse replies without throwing.
 * EventStream holds a streamed reply split into its "data: " payloads, and text() rebuilds the
 * answer from them. BackendWithUser is a fixture that starts a backend and creates a confirmed
 * user before each test. RawConnection owns one socket and reads one reply within a deadline.
 */
#pragma once

#include "LocalBackend.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace backendtest {

using solvane::test::LocalBackend;
using nlohmann::json;

// Default headers for post. Passing an empty list sends the request without the version header.
inline const QList<QPair<QByteArray, QByteArray>> kVersioned = {{"X-Supabase-Api-Version", "2024-01-01"}};

inline json body(const LocalBackend::Reply &reply)
{
    // Parsing with exceptions off yields a discarded value for malformed or empty bodies, so a
    // caller's contains() check fails quietly instead of throwing.
    return json::parse(reply.body.toStdString(), nullptr, false);
}

inline LocalBackend::Reply post(const LocalBackend &backend, const QString &path, const json &payload,
                                const QString &bearer = {},
                                const QList<QPair<QByteArray, QByteArray>> &headers = kVersioned)
{
    // The JSON is serialized compactly and sent as the raw body.
    return backend.send("POST", path, QByteArray::fromStdString(payload.dump()), bearer, headers);
}

// Error code of an auth reply in either shape.
inline std::string errorCode(const LocalBackend::Reply &reply)
{
    // The three shapes are tried in turn: "error_code" first, then "code" and "error" only when
    // they are strings. A numeric code such as 401 falls through, and with none of them the result
    // is empty.
    const auto b = body(reply);
    if (b.contains("error_code"))
        return b["error_code"];
    if (b.contains("code") && b["code"].is_string())
        return b["code"];
    if (b.contains("error") && b["error"].is_string())
        return b["error"];
    return {};
}

// The number of rows in one of the server's tables, read from its database
// file (-1 when it cannot be read).
inline int countRows(const LocalBackend &backend, const std::string &table)
{
    // Opens backend.sqlite3 in the data folder read-only while the server keeps running.
    sqlite3 *db = nullptr;
    const std::string file = backend.dataDir().toStdString() + "/backend.sqlite3";
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 5 s while the server holds a lock, instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        // The table name is spliced into the SQL text, so it must be a plain table name. count
        // stays -1 if prepare or step fails.
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Runs even when the open failed, because sqlite3_open_v2 can still hand back a handle that
    // must be released.
    sqlite3_close(db);
    return count;
}

// A streamed reply read as it arrives: the "data: " payloads in order and how
// many separate reads delivered them.
struct EventStream {
    // Status and Content-Type are filled from the response head, before any body arrives.
    int status = 0;
    std::string contentType;
    // raw holds every body byte in arrival order. payloads is derived from it only after the
    // request ends.
    std::string raw;
    std::vector<std::string> payloads;
    // Counts content_receiver calls, each one a separate delivery of body bytes.
    int reads = 0;
    std::string text() const
    {
        std::string out;
        for (const auto &p : payloads) {
            if (p == "[DONE]")
                continue;
            const auto chunk = json::parse(p, nullptr, false);
            // Only choices[0].delta.content is joined. "[DONE]", unparsable payloads and chunks
            // without content (a role event, an error event) add nothing. For example, payloads
            // {"Model "}, {"reply"}, [DONE] give "Model reply".
            if (chunk.is_object() && chunk.contains("choices") && !chunk["choices"].empty()
                && chunk["choices"][0]["delta"].contains("content"))
                out += chunk["choices"][0]["delta"]["content"].get<std::string>();
        }
        return out;
    }
};

inline EventStream stream(const LocalBackend &backend, const json &payload, const QString &bearer)
{
    EventStream out;
    httplib::Client client("127.0.0.1", backend.port());
    // The 60 s read timeout bounds a stalled stream.
    client.set_read_timeout(60);
    httplib::Request req;
    req.method = "POST";
    req.path = "/functions/v1/ai-proxy";
    req.headers = {{"apikey", backend.publishableKey().toStdString()},
                   {"Authorization", "Bearer " + bearer.toStdString()},
                   {"Content-Type", "application/json"}};
    req.body = payload.dump();
    // Records status and content type as soon as the head arrives. Returning true lets the body be
    // read.
    req.response_handler = [&out](const httplib::Response &res) {
        out.status = res.status;
        out.contentType = res.get_header_value("Content-Type");
        return true;
    };
    // Each chunk is appended and counted as it comes, so a test can tell a reply streamed in
    // pieces from one sent whole.
    req.content_receiver = [&out](const char *data, size_t length, uint64_t, uint64_t) {
        ++out.reads;
        out.raw.append(data, length);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    // The error is not checked. A failed connection leaves status 0 and no payloads.
    client.send(req, res, error);
    // Fallback for when no bytes came through the receiver and the response object holds the body
    // instead.
    if (out.raw.empty())
        out.raw = res.body;
    std::size_t start = 0;
    // Splits raw on '\n' and keeps the text after "data: " on each matching line, dropping blank
    // separators and lines such as ": keep-alive". For example, "data: x\n\ndata: [DONE]\n\n"
    // gives {"x", "[DONE]"}.
    while (start < out.raw.size()) {
        auto end = out.raw.find('\n', start);
        if (end == std::string::npos)
            end = out.raw.size();
        const std::string line = out.raw.substr(start, end - start);
        if (line.rfind("data: ", 0) == 0)
            out.payloads.push_back(line.substr(6));
        start = end + 1;
    }
    return out;
}

// A running backend with one confirmed user, for the tests of one area.
class BackendWithUser : public ::testing::Test {
protected:
    // The arguments go to LocalBackend's constructor, which lets derived fixtures pick
    // command-line options.
    explicit BackendWithUser(const QStringList &arguments = {})
        : backend(arguments)
    {
    }

    void SetUp() override
    {
        // Stops the test and prints the backend's log when the backend failed to start.
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        // user stays empty if creation fails. The assert then ends the test before anything uses
        // user->.
        user = backend.createConfirmedUser();
        ASSERT_TRUE(user);
    }

    LocalBackend backend;
    std::optional<LocalBackend::User> user;
};

// A plain TCP connection to the backend, for bytes no HTTP client sends:
// requests dribbled out slowly, impossible lengths, foreign Host names.
class RawConnection {
public:
    struct Reply {
        int status = 0; // 0 when no reply came in time
        // head is everything before the first blank line, without the blank line itself.
        std::string head;
        std::string body;
    };

    // `owner`: the socket is made with that file-system user id, the owner
    // the kernel records for it (root only).
    explicit RawConnection(int port, std::optional<uid_t> owner = {})
    {
        // The socket is created under the given file-system uid, which is then reset to the
        // effective uid at once, so later file access is unaffected.
        if (owner)
            ::setfsuid(*owner);
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (owner)
            ::setfsuid(::geteuid());
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect closes the socket and leaves m_fd at -1. isOpen then reports false, and
        // send and read fail.
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted because the destructor closes the descriptor, and two copies would close
    // it twice.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::string &bytes)
    {
        std::size_t sent = 0;
        // Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a closed peer
        // return an error instead of raising SIGPIPE.
        while (m_fd >= 0 && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return m_fd >= 0;
    }

    // Whether the server closes the connection within `limit` (what it sent
    // before is read and dropped).
    bool closedWithin(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The remaining time is recomputed on each pass, so data trickling in cannot stretch
            // the wait past limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or a poll error means the connection was still open at the deadline.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[4096];
            // A recv of zero (an orderly close) or an error counts as closed. Data that arrives is
            // dropped, and the loop waits again.
            if (::recv(m_fd, chunk, sizeof chunk, 0) <= 0)
                return true;
        }
    }

    // One reply (a body by Content-Length, or up to the end of the
    // connection), waiting at most `limit` for all of it.
    Reply read(std::chrono::milliseconds limit)
    {
        Reply reply;
        const auto until = std::chrono::steady_clock::now() + limit;
        std::string data;
        for (;;) {
            // Each pass first checks whether the buffered bytes already hold a complete reply, and
            // only then waits for more.
            const auto headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                reply.head = data.substr(0, headEnd);
                // The search runs on a lowercased copy so that any header case matches.
                // Lowercasing keeps every offset, so at indexes the original head too.
                const auto at = lowerCase(reply.head).find("content-length:");
                if (at != std::string::npos) {
                    // 15 is the length of "content-length:", and stoul skips the space after it.
                    // For "Content-Length: 42", the body is complete once 4 + 42 bytes follow the
                    // head.
                    const std::size_t length = std::stoul(reply.head.substr(at + 15));
                    if (data.size() >= headEnd + 4 + length) {
                        reply.body = data.substr(headEnd + 4, length);
                        break;
                    }
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // A timeout returns an empty Reply, whose status is 0.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // If the connection ends before a full head, nothing usable came. If the head is
            // complete, the body is whatever followed it.
            if (n <= 0) {
                if (headEnd == std::string::npos)
                    return {};
                reply.body = data.substr(headEnd + 4);
                break;
            }
            data.append(chunk, static_cast<std::size_t>(n));
        }
        // The status is the three digits after "HTTP/1.1 ". Any other status line leaves it 0.
        if (reply.head.rfind("HTTP/1.1 ", 0) == 0)
            reply.status = std::stoi(reply.head.substr(9, 3));
        return reply;
    }

private:
    static std::string lowerCase(std::string text)
    {
        for (auto &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    int m_fd = -1;
};

} // namespace backendtest
