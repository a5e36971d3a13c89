/*
 * Wraps an inner HttpClient so that each http(s) request is checked before anything is sent.
 * open() runs check() on a worker thread. For a loopback URL that check reads the machine's
 * listeners and lets refusal() decide by their owners; for other URLs it only rejects hosts that
 * reach this computer another way. A refusal ends the request without calling the inner client.
 * prepare() can start the check early, and takePrepared() hands it once to the next open() for the
 * same server within preparedFreshness.
 */
#include "Platform/Http/OwnLoopbackHttpClient.h"

#include "Foundation/Log.h"
#include "Foundation/Worker.h"

namespace solvane {

namespace {

const Log httpLog(QStringLiteral("network"));

// The addresses a connection to `url`'s host may go to.
std::vector<QHostAddress> loopbackAddresses(const QUrl &url)
{
    const QString host = url.host();
    // "localhost" may resolve to either family, so both loopback addresses are checked for
    // listeners.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    QHostAddress address(host);
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    return {address};
}

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

quint16 portOf(const QUrl &url)
{
    return quint16(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

OwnLoopbackHttpClient::OwnLoopbackHttpClient(Dependencies dependencies)
    : m_d(std::move(dependencies))
{
}

bool OwnLoopbackHttpClient::isLoopback(const QUrl &url)
{
    if (!isWeb(url))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    // A host that is no address literal gives a null address, which is not loopback.
    return !address.isNull() && address.isLoopback();
}

std::optional<HttpError> OwnLoopbackHttpClient::refusal(const QUrl &url, const std::optional<LocalListeners> &listeners,
                                                        uid_t user)
{
    const QString server = QStringLiteral("%1:%2").arg(url.host()).arg(portOf(url));
    if (!isLoopback(url)) {
        // Its listener's owner is looked up at loopback addresses only: an
        // address that reaches this computer otherwise gets nothing.
        if (isWeb(url) && LocalListeners::isLocalButNotLoopback(url.host())) {
            return HttpError{HttpError::Code::cannotConnectToHost,
                             QStringLiteral("%1 is this computer but not a loopback address; a server on this computer is "
                                            "sent to only at 127.0.0.1, [::1] or localhost, where its owner is checked")
                                 .arg(server),
                             server};
        }
        return std::nullopt;
    }
    // When the listeners cannot be read, a loopback request is refused.
    if (!listeners) {
        return HttpError{HttpError::Code::cannotConnectToHost,
                         QStringLiteral("cannot tell who listens on %1").arg(server), server};
    }
    bool ours = false;
    for (const QHostAddress &address : loopbackAddresses(url)) {
        for (const uid_t owner : listeners->ownersFor(address, portOf(url))) {
            // Any listener of another user refuses the request, even when one of the user's own
            // also listens there.
            if (owner != user) {
                return HttpError{HttpError::Code::localServerOfAnotherUser,
                                 QStringLiteral("held by user %1").arg(owner), server};
            }
            ours = true;
        }
    }
    // No listener at all on that port, for example when the backend is not running.
    if (!ours)
        return HttpError{HttpError::Code::localServerNotRunning,
                         QStringLiteral("nothing of ours listens on %1").arg(server), server};
    return std::nullopt;
}

OwnLoopbackHttpClient::Check OwnLoopbackHttpClient::check(const QUrl &url) const
{
    // The listeners (long tables on a busy machine) and this computer's
    // addresses are read off the main thread.
    auto check = [url, listeners = m_d.listeners, user = m_d.user] {
        // The lambda holds copies of url, the listener source and the user rather than this; only
        // loopback URLs need the listeners read.
        return refusal(url, isLoopback(url) ? listeners() : std::nullopt, user);
    };
    return runOnWorker(std::move(check));
}

void OwnLoopbackHttpClient::prepare(const QUrl &url)
{
    // Without a clock a prepared check could never be judged fresh, so none is started.
    if (!m_d.clock || !isWeb(url))
        return;
    m_prepared.emplace(check(url));
    m_preparedFor = url;
    m_preparedAt = m_d.clock->now();
}

std::optional<OwnLoopbackHttpClient::Check> OwnLoopbackHttpClient::takePrepared(const QUrl &url)
{
    // Taken out whether or not it is used, so one check serves at most one request.
    std::optional<Check> prepared = std::exchange(m_prepared, std::nullopt);
    if (!prepared || !m_d.clock || m_d.clock->now() - m_preparedAt > preparedFreshness)
        return std::nullopt;
    // The same server: the scheme, host and port the check was made for.
    if (url.scheme().compare(m_preparedFor.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(m_preparedFor.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(m_preparedFor))
        return std::nullopt;
    return prepared;
}

QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> OwnLoopbackHttpClient::open(HttpRequest request,
                                                                                          CancellationToken token)
{
    using R = Result<std::unique_ptr<HttpResponse>, HttpError>;
    // Held by the coroutine, which may outlive this client.
    const std::shared_ptr<HttpClient> inner = m_d.inner;
    if (isWeb(request.url)) {
        std::optional<Check> prepared = takePrepared(request.url);
        std::optional<HttpError> refused;
        if (prepared)
            refused = co_await std::move(*prepared);
        else
            refused = co_await check(request.url);
        // The check does not watch the token, so a cancellation during it is honoured here, before
        // anything is sent.
        if (token.isCancelled())
            co_return R(HttpError{HttpError::Code::cancelled, QStringLiteral("cancelled before sending")});
        if (refused) {
            // A loopback server that is simply not running is not logged; refusals for another
            // user's listener and for non-loopback hosts are logged.
            if (refused->code == HttpError::Code::localServerOfAnotherUser || !isLoopback(request.url))
                httpLog.error("HTTP: sent nothing to {}: {}", refused->server, refused->description);
            co_return R(*refused);
        }
    }
    // Both values are computed before the request is moved into the inner client.
    const bool loopback = isLoopback(request.url);
    const QString server = QStringLiteral("%1:%2").arg(request.url.host()).arg(portOf(request.url));
    auto opened = co_await inner->open(std::move(request), std::move(token));
    // The server stopped between the check and the connection.
    if (!opened && loopback && opened.error().code == HttpError::Code::cannotConnectToHost)
        co_return R(HttpError{HttpError::Code::localServerNotRunning, opened.error().description, server});
    co_return opened;
}

} // namespace solvane
