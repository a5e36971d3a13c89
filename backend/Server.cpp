#include "Server.h"

#include "AuthApi.h"
#include "FunctionsApi.h"
#include "HttpReply.h"
#include "LocalPages.h"
#include "RestApi.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <set>

namespace backend {

namespace {

constexpr std::size_t kMaxBody = 20 * 1024 * 1024;

thread_local std::chrono::steady_clock::time_point requestStart;

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Browser routes of the auth server, reached without the publishable key.
bool isOpenRoute(const httplib::Request &req)
{
    return req.method == "GET"
        && (req.path == "/auth/v1/authorize" || req.path == "/auth/v1/verify" || req.path == "/auth/v1/settings");
}

} // namespace

Server::Server(BackendOptions options)
    : m_context(std::move(options))
    , m_http(std::make_unique<httplib::Server>())
    , m_auth(std::make_unique<AuthApi>(m_context))
    , m_rest(std::make_unique<RestApi>(m_context))
    , m_functions(std::make_unique<FunctionsApi>(m_context))
    , m_pages(std::make_unique<LocalPages>(m_context))
{
    auto &http = *m_http;
    http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    http.set_payload_max_length(kMaxBody);
    http.set_keep_alive_timeout(10);
    http.set_read_timeout(30);
    http.set_write_timeout(30);

    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        requestStart = std::chrono::steady_clock::now();
        if (!BackendContext::isLoopback(req.remote_addr)) {
            reply::json(res, 403, {{"message", "Only loopback clients are served"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool guarded = startsWith(req.path, "/auth/v1/") || startsWith(req.path, "/rest/v1/")
            || startsWith(req.path, "/functions/v1/");
        if (guarded && !isOpenRoute(req)) {
            std::string key = req.get_header_value("apikey");
            if (key.empty())
                key = req.get_param_value("apikey");
            if (key.empty()) {
                reply::json(res, 401, {{"message", "No API key found in request"}});
                return httplib::Server::HandlerResponse::Handled;
            }
            if (key != m_context.publishableKey()) {
                reply::json(res, 401, {{"message", "Invalid API key"}});
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty() || res.is_chunked_content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413) {
            if (startsWith(req.path, "/functions/v1/"))
                reply::functionError(res, 413, "payload_too_large");
            else
                reply::json(res, 413, {{"code", "request_too_large"}, {"message", "Request body is too large"}});
        } else if (startsWith(req.path, "/functions/v1/") && res.status == 400) {
            // A body the server could not even read (for example broken multipart data).
            reply::functionError(res, 400, "invalid_request");
        } else if (res.status == 404) {
            reply::json(res, 404, {{"code", "not_found"}, {"message", "Not Found"}});
        } else if (res.status == 405) {
            reply::json(res, 405, {{"code", "method_not_allowed"}, {"message", "Method Not Allowed"}});
        } else {
            reply::json(res, res.status, {{"code", "request_failed"}, {"message", "Request failed"}});
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        reply::json(res, 500, {{"code", "unexpected_failure"}, {"message", "Unexpected failure"}});
    });

    http.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - requestStart)
                                 .count();
        std::fprintf(stderr, "%s %s %s %d %lldms\n", BackendContext::rfc3339(BackendContext::now()).c_str(),
                     req.method.c_str(), redactedTarget(req.path, reply::queryItems(req)).c_str(), res.status,
                     static_cast<long long>(elapsed));
    });

    m_auth->install(http);
    m_rest->install(http);
    m_functions->install(http);
    m_pages->install(http);
}

Server::~Server() = default;

std::string Server::redactedTarget(const std::string &path, const std::multimap<std::string, std::string> &params)
{
    static const std::set<std::string> harmless = {"grant_type", "scope", "provider", "type", "select",
                                                   "limit", "offset", "order", "code_challenge_method"};
    std::string out = path;
    bool first = true;
    for (const auto &[name, value] : params) {
        out += first ? "?" : "&";
        first = false;
        out += name + "=" + (harmless.count(name) ? value : std::string("***"));
    }
    return out;
}

bool Server::run()
{
    int port = m_context.options().port;
    if (port == 0) {
        port = m_http->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
    } else if (!m_http->bind_to_port("127.0.0.1", port)) {
        return false;
    }
    m_context.setListeningPort(port);
    std::fprintf(stderr, "publishable key: %s\n", m_context.publishableKey().c_str());
    std::fprintf(stderr, "data folder: %s\n", m_context.options().dataDir.c_str());
    std::fprintf(stderr, "listening on %s\n", m_context.baseUrl().c_str());
    std::fflush(stderr);
    return m_http->listen_after_bind();
}

void Server::stop()
{
    m_http->stop();
}

} // namespace backend
