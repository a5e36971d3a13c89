/*
 * Builds the loopback-only HTTP server. The constructor first sets body and keep-alive limits from
 * the connection loop's settings. It then adds a pre-routing handler that screens each request
 * before any route runs, error and exception handlers that give JSON bodies to bare failures, and
 * a logger that writes one line per request with query values masked. Finally it has each API
 * install its routes through one Routes object, whose admin check asks the shared context. run()
 * binds through the loop, prints the startup details and blocks until stop().
 */
#include "Server.h"

#include "AuthApi.h"
#include "ConnectionLoop.h"
#include "FunctionsApi.h"
#include "HttpReply.h"
#include "LocalPages.h"
#include "RequestLimits.h"
#include "RestApi.h"
#include "Routes.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <set>

namespace backend {

namespace {

// Set by the pre-routing handler and read by the logger. It is thread-local so that requests
// running on different threads do not overwrite each other's start time.
thread_local std::chrono::steady_clock::time_point requestStart;

bool startsWith(const std::string &text, const char *prefix)
{
    // rfind with start position 0 can only match at index 0, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

// Whether a Host header names this machine's loopback interface. Any other
// name may be a DNS name rebound to 127.0.0.1 by a web page.
bool isLoopbackHost(const std::string &host)
{
    if (host.empty())
        return true; // HTTP/1.0 clients send none; browsers always do.
    std::string name = host;
    // Bracketed IPv6 literal: after ']' only nothing or ':' plus digits may follow, so
    // "[::1]:8080" passes and "[::1]x" fails. The bracketed part must then be exactly "[::1]".
    if (name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos)
            return false;
        const std::string rest = name.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
            return false;
        return name.substr(0, close + 1) == "[::1]";
    }
    // A port suffix must be digits only, so "localhost:abc" is refused. The name before the colon
    // is kept for the checks below.
    const auto colon = name.find(':');
    if (colon != std::string::npos) {
        if (name.find_first_not_of("0123456789", colon + 1) != std::string::npos)
            return false;
        name = name.substr(0, colon);
    }
    if (name == "localhost")
        return true;
    return BackendContext::isAllowedRedirect("http://" + name + "/") && name.rfind("127.", 0) == 0;
}

// Browser routes of the auth server, reached without the publishable key.
bool isOpenRoute(const httplib::Request &req)
{
    // Matches the exact path, which excludes the query string, and only for GET. A POST to one of
    // these paths still needs the publishable key.
    return req.method == "GET"
        && (req.path == "/auth/v1/authorize" || req.path == "/auth/v1/verify" || req.path == "/auth/v1/settings");
}

} // namespace

// Members are built in declaration order. The context therefore exists before the APIs that are
// handed it, and m_auth exists before FunctionsApi, which is given it. The loop is created in the
// body, once the keep-alive values are set.
Server::Server(BackendOptions options)
    : m_context(std::move(options))
    , m_http(std::make_unique<RequestRunner>())
    , m_auth(std::make_unique<AuthApi>(m_context))
    , m_rest(std::make_unique<RestApi>(m_context))
    , m_functions(std::make_unique<FunctionsApi>(m_context, *m_auth))
    , m_pages(std::make_unique<LocalPages>(m_context))
{
    auto &http = *m_http;
    // The server-wide cap is the largest body any route takes. The connection loop is given
    // bodyLimit below for the per-route ceiling.
    http.set_payload_max_length(limits::kMaxAnyBody);
    const ConnectionLoop::Settings settings;
    // What the Keep-Alive header announces is what the loop does.
    http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(settings.idleTimeout).count());
    http.set_keep_alive_max_count(settings.requestsPerConnection);
    m_loop = std::make_unique<ConnectionLoop>(*m_http, &Server::bodyLimit, settings, m_context.clock());

    // Checks run in a fixed order: peer address, Host header, UTF-8 text, API key, test-requested
    // failure, and then the version header. Returning Handled sends res as it stands, and no route
    // runs.
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        requestStart = std::chrono::steady_clock::now();
        // Refuses non-loopback peers with 403 before anything else about the request is examined.
        if (!BackendContext::isLoopback(req.remote_addr)) {
            reply::json(res, 403, {{"message", "Only loopback clients are served"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // Two Host headers are refused even when both name loopback, because a single value could
        // not be checked. The reply uses 421.
        if (req.get_header_value_count("Host") > 1 || !isLoopbackHost(req.get_header_value("Host"))) {
            reply::json(res, 421, {{"code", "misdirected_request"}, {"message", "This server answers only to loopback names"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // The body is not read yet: these are the query items of the target.
        bool validText = reply::validUtf8(req.path);
        for (const auto &[name, value] : req.params)
            validText = validText && reply::validUtf8(name) && reply::validUtf8(value);
        if (!validText) {
            reply::json(res, 400, {{"code", "validation_failed"}, {"message", "Request text must be valid UTF-8"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only the three API prefixes need the publishable key. Any other path, such as the local
        // pages, passes this step.
        const bool guarded = startsWith(req.path, "/auth/v1/") || startsWith(req.path, "/rest/v1/")
            || startsWith(req.path, "/functions/v1/");
        if (guarded && !isOpenRoute(req)) {
            // The apikey header wins. The apikey query parameter is consulted only when the header
            // is absent or empty.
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
        // A failure a test asked for with /_local/fail-next, for the user the
        // bearer token names: each API answers in its own error shape.
        if (m_context.options().testFailureForms && m_context.hasPendingFailures()) {
            // Only a request whose bearer token authenticates can consume a pending failure.
            // takeFailure is asked with the caller's email and the path, and an empty result lets
            // the request continue as usual.
            Caller caller;
            if (m_context.authenticate(req, caller) == BearerFailure::None) {
                if (const auto status = m_context.takeFailure(caller.email, req.path)) {
                    if (startsWith(req.path, "/auth/v1/")) {
                        res.set_header("X-Supabase-Api-Version", "2024-01-01");
                        reply::authError(req, res, *status, "unexpected_failure", "Failure asked for by a test");
                    } else if (startsWith(req.path, "/rest/v1/")) {
                        reply::restError(res, *status, "PGRST000", "Failure asked for by a test");
                    } else {
                        reply::functionError(res, *status, "local_failure", "Failure asked for by a test");
                    }
                    return httplib::Server::HandlerResponse::Handled;
                }
            }
        }
        // The hosted auth server marks every reply with its API version;
        // clients read the error code of the versioned shape only with it.
        if (startsWith(req.path, "/auth/v1/"))
            res.set_header("X-Supabase-Api-Version", "2024-01-01");
        // Unhandled lets httplib route the request to its handler.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // A response that a handler already filled with a body or a streaming provider is left as it
    // is. Bare statuses, such as an unknown route or a body over the limit, get a JSON body in the
    // shape of the API the path belongs to.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty() || res.is_chunked_content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        // Over-long bodies are answered per path. For example, "/functions/v1/transcribe" gets
        // audio_too_large, other function paths get payload_too_large, and every other path gets
        // request_too_large.
        if (res.status == 413) {
            if (req.path == "/functions/v1/transcribe")
                reply::functionError(res, 413, "audio_too_large");
            else if (startsWith(req.path, "/functions/v1/"))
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
            // Any other status keeps its number but gets a generic request_failed body.
            reply::json(res, res.status, {{"code", "request_failed"}, {"message", "Request failed"}});
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    // Any exception that escapes a handler becomes a 500 with a fixed message, and the exception
    // itself is not read.
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        reply::json(res, 500, {{"code", "unexpected_failure"}, {"message", "Unexpected failure"}});
    });

    // Elapsed time counts from the pre-routing handler. A request refused there is therefore still
    // logged with its short duration.
    http.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - requestStart)
                                 .count();
        std::fprintf(stderr, "%s %s %s %d %lldms\n", BackendContext::rfc3339(m_context.now()).c_str(),
                     req.method.c_str(), redactedTarget(req.path, reply::queryItems(req)).c_str(), res.status,
                     static_cast<long long>(elapsed));
    });

    // The admin check reads m_context at request time, not here. The install calls add every
    // route, so routes() is complete once the constructor returns.
    m_routes = std::make_unique<Routes>(http, [this](const httplib::Request &req) { return m_context.isAdmin(req); });
    m_auth->install(*m_routes);
    m_rest->install(*m_routes);
    m_functions->install(*m_routes);
    m_pages->install(*m_routes);
}

Server::~Server() = default;

const std::vector<Routes::Route> &Server::routes() const
{
    return m_routes->all();
}

// Builds the logged target from the path and parameters. For example, path "/auth/v1/verify" with
// token=abc and type=signup becomes "/auth/v1/verify?token=***&type=signup". A multimap iterates
// in name order, so the items appear sorted by name rather than in request order.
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

// The method is ignored, and paths are compared exactly. Any path not listed, including the other
// function routes, gets the JSON limit.
std::size_t Server::bodyLimit(const std::string &, const std::string &path)
{
    if (path == "/functions/v1/transcribe")
        return limits::kMaxUploadBody;
    if (path == "/functions/v1/ai-proxy")
        return limits::kMaxAiProxyBody;
    return limits::kMaxJsonBody;
}

// bind returns the port actually bound, so a configured port of 0 can yield a chosen one. The port
// is stored before baseUrl() is printed, so the printed URL carries it. Only the path of the admin
// key file is printed, never the key.
bool Server::run()
{
    const int port = m_loop->bind(m_context.options().port);
    if (port <= 0)
        return false;
    m_context.setListeningPort(port);
    std::fprintf(stderr, "publishable key: %s\n", m_context.publishableKey().c_str());
    std::fprintf(stderr, "data folder: %s\n", m_context.options().dataDir.c_str());
    std::fprintf(stderr, "admin key (mailbox, request log): in %s\n",
                 (m_context.options().dataDir / BackendContext::kAdminKeyFile).c_str());
    std::fprintf(stderr, "listening on %s\n", m_context.baseUrl().c_str());
    std::fflush(stderr);
    return m_loop->run();
}

void Server::stop()
{
    m_loop->stop();
}

} // namespace backend
