/*
 * Registers handlers on an httplib server and records each route's method, pattern and access in
 * order. A route marked Open goes to the server as given. Any other route is wrapped so that the
 * admin predicate runs first, and a request that fails it gets a 401 JSON reply with a Bearer
 * challenge instead of reaching the handler.
 */
#include "Routes.h"

#include "HttpReply.h"

namespace backend {

Routes::Routes(httplib::Server &server, IsAdmin isAdmin)
    : m_server(server)
    , m_isAdmin(std::move(isAdmin))
{
}

// Records the route before any wrapping, so all() lists open and admin routes alike. The wrapper
// holds its own copy of the predicate and owns the handler, so the check reads no member of this
// object when a request runs.
Routes::Handler Routes::guarded(const std::string &method, const std::string &pattern, Access access, Handler handler)
{
    m_routes.push_back({method, pattern, access});
    if (access == Access::Open)
        return handler;
    return [isAdmin = m_isAdmin, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        if (!isAdmin(req)) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"solvane-local-backend\"");
            return reply::json(res, 401, {{"code", "no_authorization"},
                                          {"message", "This page needs the local admin key as the bearer token"}});
        }
        handler(req, res);
    };
}

void Routes::Get(const std::string &pattern, Access access, Handler handler)
{
    m_server.Get(pattern, guarded("GET", pattern, access, std::move(handler)));
}

void Routes::Post(const std::string &pattern, Access access, Handler handler)
{
    m_server.Post(pattern, guarded("POST", pattern, access, std::move(handler)));
}

void Routes::Put(const std::string &pattern, Access access, Handler handler)
{
    m_server.Put(pattern, guarded("PUT", pattern, access, std::move(handler)));
}

void Routes::Patch(const std::string &pattern, Access access, Handler handler)
{
    m_server.Patch(pattern, guarded("PATCH", pattern, access, std::move(handler)));
}

void Routes::Delete(const std::string &pattern, Access access, Handler handler)
{
    m_server.Delete(pattern, guarded("DELETE", pattern, access, std::move(handler)));
}

} // namespace backend
