#pragma once

#include "BackendContext.h"
#include "Routes.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace backend {

class ConnectionLoop;
class RequestRunner;

class AuthApi;
class RestApi;
class FunctionsApi;
class LocalPages;

// The HTTP server: loopback only, every route of the contract, one log line
// per request on standard error.
class Server {
public:
    explicit Server(BackendOptions options);
    ~Server();

    // Binds 127.0.0.1 and serves until stop(); false when the port is taken.
    bool run();
    // Safe to call from a signal handler.
    void stop();

    // Every route with who may call it.
    const std::vector<Routes::Route> &routes() const;

    // The largest request body each route takes.
    static std::size_t bodyLimit(const std::string &method, const std::string &path);

    // The log form of a request target: query values other than a few
    // harmless ones are hidden, since links carry codes and tokens.
    static std::string redactedTarget(const std::string &path, const std::multimap<std::string, std::string> &params);

private:
    BackendContext m_context;
    std::unique_ptr<RequestRunner> m_http;
    std::unique_ptr<ConnectionLoop> m_loop;
    std::unique_ptr<AuthApi> m_auth;
    std::unique_ptr<RestApi> m_rest;
    std::unique_ptr<FunctionsApi> m_functions;
    std::unique_ptr<LocalPages> m_pages;
    std::unique_ptr<Routes> m_routes;
};

} // namespace backend
