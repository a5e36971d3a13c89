#pragma once

// Note: cpp-httplib compresses text/* replies (other than text/event-stream)
// for clients that accept gzip, which holds back small streamed writes.
//
// A small HTTP server on the loopback interface for tests of HTTP clients:
// handlers are plain cpp-httplib handlers; requests to handlers added with
// post() are recorded. Link
// the test with cpp-httplib (pkg-config module "cpp-httplib").

#include <httplib.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace solvane::test {

class LocalHttpServer
{
public:
    struct Recorded
    {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        // The parts of a multipart form (whose body is then empty).
        std::vector<httplib::MultipartFormData> parts;

        std::string header(const std::string &name) const
        {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    // `host`: any loopback address ("127.0.0.2" plays another machine).
    explicit LocalHttpServer(std::string host = "127.0.0.1")
        : m_host(std::move(host))
    {
        // One request per connection, so stopping never waits for an idle keep-alive.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port(m_host);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing before the loop runs, so a quick test could
        // otherwise leave the thread listening forever.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LocalHttpServer()
    {
        release();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server &server() { return m_server; }

    // Handles POST requests to `path`, recording each one (with its body)
    // before `handler` answers it.
    void post(const std::string &path, httplib::Server::Handler handler)
    {
        m_server.Post(path, [this, handler](const httplib::Request &request, httplib::Response &response,
                                            const httplib::ContentReader &reader) {
            httplib::Request copy = request;
            std::vector<httplib::MultipartFormData> parts;
            if (request.is_multipart_form_data()) {
                // A form arrives as its parsed parts, not as a body.
                reader(
                    [&parts](const httplib::MultipartFormData &part) {
                        parts.push_back(part);
                        return true;
                    },
                    [&parts](const char *data, size_t length) {
                        parts.back().content.append(data, length);
                        return true;
                    });
            } else {
                reader([&copy](const char *data, size_t length) {
                    copy.body.append(data, length);
                    return true;
                });
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back({copy.method, copy.path, copy.headers, copy.body, parts});
            }
            handler(copy, response);
        });
    }

    int port() const { return m_port; }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(QString::fromStdString(m_host)).arg(m_port).arg(path));
    }

    std::vector<Recorded> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

    // A gate that handlers can wait on (with a bound) until the test opens it.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_condition.notify_all();
    }
    bool waitForRelease(std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, bound, [this] { return m_released; });
    }

private:
    std::string m_host;
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_released = false;
    std::vector<Recorded> m_requests;
};

} // namespace solvane::test
