// Who may call each route: a route says it needs the admin key where it is
// added, and no page is open by omission.
#include "BackendTestSupport.h"

#include "ConnectionLoop.h"
#include "Routes.h"
#include "Server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/socket.h>

#include <set>

using namespace backendtest;

namespace {

// The status of one request served by `runner`, over a socket pair.
int statusServed(backend::RequestRunner &runner, const std::string &request)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    runner.serve(request, fds[0], true);
    ::shutdown(fds[0], SHUT_WR);
    std::string reply;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fds[1], chunk, sizeof chunk, 0)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::close(fds[1]);
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
}

} // namespace

TEST(BackendRoutes, ARouteDeclaredAdminOnlyRunsOnlyForTheAdminKey)
{
    backend::RequestRunner runner;
    backend::Routes routes(runner, [](const httplib::Request &req) {
        return req.get_header_value("Authorization") == "Bearer the-admin-key";
    });
    int ran = 0;
    const auto page = [&ran](const httplib::Request &, httplib::Response &res) {
        ++ran;
        res.set_content("page", "text/plain");
    };
    routes.Get("/_local/new-page", backend::Access::AdminKey, page);
    routes.Post("/_local/new-control", backend::Access::AdminKey, page);
    routes.Get("/_local/browser-page", backend::Access::Open, page);

    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"GET /_local/new-page", "", 401},
        {"GET /_local/new-page", "Authorization: Bearer not-the-key\r\n", 401},
        {"POST /_local/new-control", "", 401},
        {"GET /_local/new-page", "Authorization: Bearer the-admin-key\r\n", 200},
        {"POST /_local/new-control", "Authorization: Bearer the-admin-key\r\n", 200},
        {"GET /_local/browser-page", "", 200},
    };
    int expectedRuns = 0;
    for (const auto &[line, header, status] : cases) {
        const int before = ran;
        EXPECT_EQ(statusServed(runner, line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + header + "Content-Length: 0\r\n\r\n"),
                  status)
            << line << " " << header;
        EXPECT_EQ(ran - before, status == 200 ? 1 : 0) << "a refused route never runs: " << line << " " << header;
        expectedRuns += status == 200 ? 1 : 0;
    }
    EXPECT_EQ(ran, expectedRuns);
}

TEST(BackendRoutes, EveryAdminRouteRefusesWithoutTheKeyAndOnlyTheBrowserPagesAreOpen)
{
    // The routes as the server adds them, with every test control on.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    backend::BackendOptions options;
    options.port = 0;
    options.dataDir = data.filePath("data").toStdString();
    options.testFailureForms = true;
    options.testClock = std::make_shared<backend::ManualClock>();
    const backend::Server server(options);

    // The local pages open without the key: each one here on purpose, as a
    // browser cannot send it. A new page that is neither in this list nor
    // declared admin-only fails here.
    const std::set<std::pair<std::string, std::string>> browserPages = {
        {"GET", "/"},
        {"GET", "/_local/id-token"},
        {"GET", "/_local/google-consent"},
        {"POST", "/_local/google-consent"},
        {"GET", "/_local/checkout"},
        {"POST", "/_local/checkout"},
        {"GET", "/_local/portal"},
        {"POST", "/_local/portal"},
    };
    std::set<std::pair<std::string, std::string>> openPages;
    std::vector<backend::Routes::Route> adminRoutes;
    for (const auto &route : server.routes()) {
        const bool api = route.pattern.rfind("/auth/v1/", 0) == 0 || route.pattern.rfind("/rest/v1/", 0) == 0
            || route.pattern.rfind("/functions/v1/", 0) == 0;
        if (route.access == backend::Access::AdminKey)
            adminRoutes.push_back(route);
        else if (!api)
            openPages.insert({route.method, route.pattern});
    }
    EXPECT_EQ(openPages, browserPages);
    ASSERT_EQ(adminRoutes.size(), 4u) << "the mailbox, the request log, fail-next and the clock";

    LocalBackend backend({"--test-clock"});
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    for (const auto &route : adminRoutes) {
        const QByteArray method = QByteArray::fromStdString(route.method);
        const QString target = QString::fromStdString(route.pattern) + "?email=" + user->email;
        for (const QString &bearer : {QString(), user->accessToken, backend.publishableKey()}) {
            const auto refused = backend.send(method, target, "{}", bearer);
            EXPECT_EQ(refused.status, 401) << route.method << " " << route.pattern;
            EXPECT_EQ(body(refused)["code"], "no_authorization") << route.pattern;
        }
        EXPECT_NE(backend.send(method, target, "{}", backend.adminKey()).status, 401) << route.pattern;
    }
}
