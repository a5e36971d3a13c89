// A loopback server gets a request only when the user's own process listens
// there: another local user's listener gets nothing, not even a connection.
#include "ListenerOfUser.h"
#include "Platform/Http/OwnLoopbackHttpClient.h"
#include "Foundation/TestClock.h"
#include "Platform/Http/QtHttpClient.h"
#include "TestSupport.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>

#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace solvane;

namespace {

using Listener = LocalListeners::Listener;
constexpr uid_t kUs = 1000;
constexpr uid_t kThem = 1001;

Listener at(const char *address, quint16 port, uid_t user, bool v6only = false)
{
    return Listener{QHostAddress(QString::fromLatin1(address)), port, user, v6only};
}

// One netlink message as the kernel's socket diagnostics write it: a socket
// in `state`, bound to `address`:`port`, of `user`, with the IPv6-only
// attribute when `v6only` is given.
QByteArray diagnosticsMessage(const char *address, quint16 port, uid_t user, std::optional<bool> v6only,
                              int state = TCP_LISTEN)
{
    const QHostAddress parsed{QString::fromLatin1(address)};
    inet_diag_msg socket{};
    socket.idiag_state = quint8(state);
    socket.id.idiag_sport = qToBigEndian(port);
    socket.idiag_uid = user;
    if (parsed.protocol() == QAbstractSocket::IPv4Protocol) {
        socket.idiag_family = AF_INET;
        const quint32 networkOrder = qToBigEndian(parsed.toIPv4Address());
        std::memcpy(socket.id.idiag_src, &networkOrder, 4);
    } else {
        socket.idiag_family = AF_INET6;
        const Q_IPV6ADDR bytes = parsed.toIPv6Address();
        std::memcpy(socket.id.idiag_src, bytes.c, 16);
    }
    QByteArray body(reinterpret_cast<const char *>(&socket), sizeof socket);
    if (v6only) {
        rtattr attribute{};
        attribute.rta_len = RTA_LENGTH(1);
        attribute.rta_type = INET_DIAG_SKV6ONLY;
        QByteArray packed(RTA_SPACE(1), '\0');
        std::memcpy(packed.data(), &attribute, sizeof attribute);
        packed[RTA_LENGTH(0)] = char(*v6only);
        body += packed;
    }
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(body.size());
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    return QByteArray(reinterpret_cast<const char *>(&header), NLMSG_HDRLEN) + body;
}

QByteArray diagnosticsEnd(int type = NLMSG_DONE)
{
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(4);
    header.nlmsg_type = quint16(type);
    return QByteArray(reinterpret_cast<const char *>(&header), NLMSG_HDRLEN) + QByteArray(4, '\0');
}

} // namespace

TEST(LocalListenersTest, ReadsListeningSocketsAndTheirOwnersFromTheKernelTables)
{
    // As the kernel writes them on this (little-endian) machine: addresses as
    // the hex of each 32-bit word, ports in hex, state 0A for listening.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:D4B5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
        "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4243 1 0 100 0 0 10 0\n"
        // A connection, not a listener.
        "   2: 0100007F:D4B5 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1001        0 4244 1 0 20 4 30 10 -1\n"
        "   3: garbage\n"
        "   4: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4245\n";
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:D4B5 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1001        0 5000 1 0 100 0 0 10 0\n"
        "   1: 00000000000000000000000000000000:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000    33        0 5001 1 0 100 0 0 10 0\n"
        "   2: 0000000000000000FFFF00000100007F:01BB 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1002        0 5002 1 0 100 0 0 10 0\n";
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        GTEST_SKIP() << "the fixture is written as a little-endian kernel writes it";

    EXPECT_EQ(LocalListeners::parse(tcp, false),
              (std::vector<Listener>{at("127.0.0.1", 54453, 1000), at("0.0.0.0", 8080, 0)}));
    EXPECT_EQ(LocalListeners::parse(tcp6, true),
              (std::vector<Listener>{at("::1", 54453, 1001), at("::", 80, 33), at("::ffff:127.0.0.1", 443, 1002)}));
    EXPECT_TRUE(LocalListeners::parse({}, false).empty());
}

TEST(LocalListenersTest, ReadsListenersTheirOwnersAndTheIPv6OnlyFlagFromTheSocketDiagnostics)
{
    bool done = false;
    const auto listeners = LocalListeners::parseDiagnostics(
        diagnosticsMessage("127.0.0.1", 54421, 1000, std::nullopt) + diagnosticsMessage("::", 54421, 65534, true)
            + diagnosticsMessage("::", 8080, 33, false) + diagnosticsMessage("::1", 443, 1001, std::nullopt)
            // A connection, not a listener.
            + diagnosticsMessage("127.0.0.1", 54421, 1001, std::nullopt, TCP_ESTABLISHED),
        done);
    ASSERT_TRUE(listeners);
    EXPECT_FALSE(done);
    EXPECT_EQ(*listeners, (std::vector<Listener>{at("127.0.0.1", 54421, 1000), at("::", 54421, 65534, true),
                                                 at("::", 8080, 33), at("::1", 443, 1001)}));

    const auto last = LocalListeners::parseDiagnostics(diagnosticsMessage("0.0.0.0", 80, 0, std::nullopt) + diagnosticsEnd(), done);
    ASSERT_TRUE(last);
    EXPECT_TRUE(done);
    EXPECT_EQ(*last, std::vector<Listener>{at("0.0.0.0", 80, 0)});

    // An error from the kernel, or a message longer than what came, is no
    // answer: the tables are read instead.
    const QByteArray whole = diagnosticsMessage("127.0.0.1", 54421, 1000, std::nullopt);
    for (const QByteArray &broken : {diagnosticsEnd(NLMSG_ERROR), whole.left(whole.size() - 4)}) {
        done = false;
        EXPECT_FALSE(LocalListeners::parseDiagnostics(broken, done));
        EXPECT_FALSE(done);
    }
}

TEST(OwnLoopbackHttpClientTest, SendsOnlyWhereEveryListenerThatCouldTakeTheConnectionIsOurs)
{
    using C = HttpError::Code;
    struct Case
    {
        const char *url;
        std::vector<Listener> listeners;
        std::optional<C> refused;
    };
    const Case cases[] = {
        {"http://127.0.0.1:54421", {at("127.0.0.1", 54421, kUs)}, std::nullopt},
        {"http://127.0.0.1:54421/auth/v1/signup", {at("127.0.0.1", 54421, kThem)}, C::localServerOfAnotherUser},
        // Wildcards and the mapped address take connections to 127.0.0.1 too.
        {"http://127.0.0.1:54421", {at("0.0.0.0", 54421, kThem)}, C::localServerOfAnotherUser},
        {"http://127.0.0.1:54421", {at("::", 54421, kThem)}, C::localServerOfAnotherUser},
        {"http://127.0.0.1:54421", {at("::ffff:127.0.0.1", 54421, kThem)}, C::localServerOfAnotherUser},
        // An IPv6-only wildcard takes no IPv4 connection, but every IPv6 one.
        {"http://127.0.0.1:54421", {at("127.0.0.1", 54421, kUs), at("::", 54421, kThem, true)}, std::nullopt},
        {"http://[::1]:54421", {at("127.0.0.1", 54421, kUs), at("::", 54421, kThem, true)}, C::localServerOfAnotherUser},
        {"http://localhost:54421", {at("127.0.0.1", 54421, kUs), at("::", 54421, kThem, true)}, C::localServerOfAnotherUser},
        // Theirs on another port or another loopback address is no matter;
        // with nothing of ours there, nothing is sent either: our server is
        // not running.
        {"http://127.0.0.1:54421", {at("127.0.0.1", 54421, kUs), at("127.0.0.1", 54422, kThem)}, std::nullopt},
        {"http://127.0.0.1:54421", {at("127.0.0.2", 54421, kThem)}, C::localServerNotRunning},
        {"http://127.0.0.1:54421", {}, C::localServerNotRunning},
        // "localhost" may be either family.
        {"http://localhost:54421", {at("127.0.0.1", 54421, kUs)}, std::nullopt},
        {"http://localhost:54421", {at("127.0.0.1", 54421, kUs), at("::1", 54421, kThem)}, C::localServerOfAnotherUser},
        {"http://[::1]:54421", {at("::", 54421, kThem)}, C::localServerOfAnotherUser},
        {"http://[::ffff:127.0.0.1]:54421", {at("127.0.0.1", 54421, kThem)}, C::localServerOfAnotherUser},
        {"http://127.0.0.1", {at("127.0.0.1", 80, kUs)}, std::nullopt},
        // Not a loopback address: not ours to judge.
        {"https://project.example.co", {}, std::nullopt},
        {"http://192.0.2.1:54421", {at("0.0.0.0", 54421, kThem)}, std::nullopt},
        // Addresses that reach this computer but are no loopback address get
        // nothing, whoever listens.
        {"http://0.0.0.0:54421", {at("127.0.0.1", 54421, kUs)}, C::cannotConnectToHost},
        {"http://0:54421", {at("127.0.0.1", 54421, kUs)}, C::cannotConnectToHost},
        {"http://[::]:54421", {at("::1", 54421, kUs)}, C::cannotConnectToHost},
        {"http://localhost.:54421", {at("127.0.0.1", 54421, kUs)}, C::cannotConnectToHost},
        {"https://backend.localhost:54421", {}, C::cannotConnectToHost},
    };
    for (const Case &c : cases) {
        const auto refusal = OwnLoopbackHttpClient::refusal(QUrl(QString::fromLatin1(c.url)),
                                                            LocalListeners(c.listeners), kUs);
        EXPECT_EQ(refusal ? std::optional(refusal->code) : std::nullopt, c.refused) << c.url;
    }
    // This computer's own name, and the address of each of its interfaces.
    QStringList local{QHostInfo::localHostName()};
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.scopeId().isEmpty())
            local << (address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString());
    }
    for (const QString &host : local) {
        const QUrl url(QStringLiteral("http://%1:54421").arg(host));
        const auto refused = OwnLoopbackHttpClient::refusal(url, LocalListeners({at("0.0.0.0", 54421, kUs)}), kUs);
        EXPECT_TRUE(refused && refused->code == C::cannotConnectToHost) << host.toStdString();
    }

    const auto refusal = OwnLoopbackHttpClient::refusal(QUrl("http://127.0.0.1:54421/auth/v1/signup"),
                                                        LocalListeners({at("127.0.0.1", 54421, kThem)}), kUs);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->server, "127.0.0.1:54421");
    // Tables that cannot be read tell nothing: nothing is sent.
    EXPECT_EQ(OwnLoopbackHttpClient::refusal(QUrl("http://127.0.0.1:54421"), std::nullopt, kUs)->code,
              C::cannotConnectToHost);
}

namespace {

using OpenResult = Result<std::unique_ptr<HttpResponse>, HttpError>;

OpenResult openSync(HttpClient &client, const QString &url)
{
    HttpRequest request;
    request.url = QUrl(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"email":"ada@example.com","password":"correct horse battery"})";
    std::optional<OpenResult> result;
    auto open = [&]() -> QCoro::Task<void> { result.emplace(co_await client.open(std::move(request))); };
    test::await(open());
    return std::move(*result);
}

} // namespace

TEST(OwnLoopbackHttpClientTest, AnotherUsersListenerGetsNothingOurOwnGetsTheRequest)
{
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        GTEST_SKIP() << "needs root, to listen as the user nobody";
    test::ListenerOfUser theirs("nobody");
    test::ListenerOfUser ours("root");
    ASSERT_NE(theirs.port(), 0);
    ASSERT_NE(ours.port(), 0);
    OwnLoopbackHttpClient client({std::make_shared<QtHttpClient>(), &LocalListeners::read, ::geteuid(), nullptr});

    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        const OpenResult refused = openSync(client, QStringLiteral("http://%1:%2/auth/v1/signup").arg(host).arg(theirs.port()));
        ASSERT_FALSE(refused) << host.toStdString();
        EXPECT_EQ(refused.error().code, HttpError::Code::localServerOfAnotherUser) << host.toStdString();
        EXPECT_EQ(refused.error().server, QStringLiteral("%1:%2").arg(host).arg(theirs.port()));
    }

    // Beside ours, their IPv6-only socket on the same port takes no IPv4
    // connection: the request goes to ours. To [::1] it would go to theirs.
    test::ListenerOfUser theirsIPv6Only("nobody", "::", ours.port(), true);
    ASSERT_EQ(theirsIPv6Only.port(), ours.port());
    const OpenResult sent = openSync(client, QStringLiteral("http://127.0.0.1:%1/auth/v1/signup").arg(ours.port()));
    ASSERT_TRUE(sent) << httpErrorCodeName(sent.error().code).toStdString() << " "
                      << sent.error().description.toStdString();
    EXPECT_EQ(sent.value()->status(), 200);
    EXPECT_TRUE(test::waitUntil([&] { return ours.read().contains("correct horse battery"); }));
    const OpenResult toIPv6 = openSync(client, QStringLiteral("http://[::1]:%1/auth/v1/signup").arg(ours.port()));
    ASSERT_FALSE(toIPv6);
    EXPECT_EQ(toIPv6.error().code, HttpError::Code::localServerOfAnotherUser);
    // Checked after our own server got its request: theirs were never even
    // connected to.
    EXPECT_FALSE(theirs.read().contains("connected")) << theirs.read().toStdString();
    EXPECT_FALSE(theirsIPv6Only.read().contains("connected")) << theirsIPv6Only.read().toStdString();
}

namespace {

// Fails every request at once; counts what reached it.
class RefusingHttpClient final : public HttpClient
{
public:
    QCoro::Task<OpenResult> open(HttpRequest, CancellationToken) override
    {
        ++opened;
        co_return OpenResult(HttpError{HttpError::Code::cannotConnectToHost, QStringLiteral("refused")});
    }
    int opened = 0;
};

} // namespace

// The owner may be looked up while the request's body is still being made:
// that lookup serves the next request to the same server while it is fresh,
// once; any other request looks afresh, and a refusal still sends nothing.
TEST(OwnLoopbackHttpClientTest, APreparedLookupServesTheNextRequestToItsServerWhileFresh)
{
    auto clock = std::make_shared<TestClock>();
    auto inner = std::make_shared<RefusingHttpClient>();
    auto lookups = std::make_shared<std::atomic<int>>(0);
    auto owner = std::make_shared<std::atomic<uid_t>>(kUs);
    OwnLoopbackHttpClient client({inner,
                                  [lookups, owner] {
                                      ++*lookups;
                                      return std::optional<LocalListeners>(
                                          LocalListeners({at("127.0.0.1", 54421, owner->load())}));
                                  },
                                  kUs, clock});
    const QString server = QStringLiteral("http://127.0.0.1:54421/functions/v1/ai-proxy");
    struct Case
    {
        const char *name;
        QString preparedFor;
        Duration age;
        int lookups; // for the prepare and the request together
    };
    const Case cases[] = {
        {"the same server, at once", server, Duration::zero(), 1},
        {"the same server, just in time", server, OwnLoopbackHttpClient::preparedFreshness, 1},
        {"the same server, too late", server, OwnLoopbackHttpClient::preparedFreshness + std::chrono::milliseconds(1), 2},
        {"another port", QStringLiteral("http://127.0.0.1:54422/functions/v1/ai-proxy"), Duration::zero(), 2},
        {"another host", QStringLiteral("http://localhost:54421/functions/v1/ai-proxy"), Duration::zero(), 2},
    };
    for (const Case &c : cases) {
        *lookups = 0;
        client.prepare(QUrl(c.preparedFor));
        // The prepared lookup runs on a worker; one the request does not
        // take is left to finish on its own, so it is counted once it ran.
        ASSERT_TRUE(test::waitUntil([&] { return *lookups == 1; })) << c.name;
        clock->advance(c.age);
        const OpenResult result = openSync(client, server);
        EXPECT_EQ(*lookups, c.lookups) << c.name;
        EXPECT_FALSE(result) << c.name;
    }
    // Taken once: the request after it looks again.
    client.prepare(QUrl(server));
    openSync(client, server);
    *lookups = 0;
    openSync(client, server);
    EXPECT_EQ(*lookups, 1);

    // A prepared lookup that finds another user's listener refuses as a
    // fresh one does: the inner client never sees the request.
    *owner = kThem;
    const int sent = inner->opened;
    client.prepare(QUrl(server));
    const OpenResult refused = openSync(client, server);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, HttpError::Code::localServerOfAnotherUser);
    EXPECT_EQ(inner->opened, sent);
}

// Our server stops between the lookup and the connection: the refused
// connection to a loopback address says the server is not running, as the
// lookup would have; elsewhere a refusal stays what it was.
TEST(OwnLoopbackHttpClientTest, AConnectionRefusedAtALoopbackAddressIsAServerNotRunning)
{
    auto inner = std::make_shared<RefusingHttpClient>();
    OwnLoopbackHttpClient client({inner,
                                  [] { return std::optional<LocalListeners>(LocalListeners({at("127.0.0.1", 54421, kUs)})); },
                                  kUs, nullptr});
    const OpenResult local = openSync(client, QStringLiteral("http://127.0.0.1:54421/auth/v1/token"));
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().code, HttpError::Code::localServerNotRunning);
    EXPECT_EQ(local.error().server, "127.0.0.1:54421");
    const OpenResult hosted = openSync(client, QStringLiteral("https://project.example.co/auth/v1/token"));
    ASSERT_FALSE(hosted);
    EXPECT_EQ(hosted.error().code, HttpError::Code::cannotConnectToHost);
    EXPECT_EQ(inner->opened, 2);
}
