#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace backend {

// Who may call a route. Each route says so where it is added: there is no
// way to add one without, so none is open by omission.
enum class Access {
    // Whoever reaches the port: the API routes, which check their own keys
    // and tokens, and the browser pages, which act only on what is done on them.
    Open,
    // Only the person running the backend, by "Authorization: Bearer <admin
    // key>"; anyone else gets 401 before the route runs.
    AdminKey,
};

// The routes of the server, added with their access.
class Routes {
public:
    using Handler = httplib::Server::Handler;
    using IsAdmin = std::function<bool(const httplib::Request &)>;

    struct Route {
        std::string method;
        std::string pattern;
        Access access;
    };

    Routes(httplib::Server &server, IsAdmin isAdmin);

    void Get(const std::string &pattern, Access access, Handler handler);
    void Post(const std::string &pattern, Access access, Handler handler);
    void Put(const std::string &pattern, Access access, Handler handler);
    void Patch(const std::string &pattern, Access access, Handler handler);
    void Delete(const std::string &pattern, Access access, Handler handler);

    // Every route added so far, in order.
    const std::vector<Route> &all() const { return m_routes; }

private:
    Handler guarded(const std::string &method, const std::string &pattern, Access access, Handler handler);

    httplib::Server &m_server;
    IsAdmin m_isAdmin;
    std::vector<Route> m_routes;
};

} // namespace backend
