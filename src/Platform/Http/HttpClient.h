#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

namespace solvane {

// One request. Header fields are sent in the order given.
struct HttpRequest
{
    QByteArray method = "POST";
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The load fails with `timedOut` when no data moves for this long; zero
    // means no limit.
    Duration transferTimeout = Duration::zero();
    // The most body bytes the reply may bring. A reply that declares a longer
    // body fails before any of it is read; one that turns out longer is
    // stopped as the limit is passed, and its body ends with
    // `badServerResponse`. Either way no more than about this much is ever
    // held for it.
    qsizetype maxResponseBytes = defaultMaxResponseBytes;
    // Called on the calling thread once the request has been handed to the
    // network, before its reply; an implementation that cannot tell does
    // not call it.
    std::function<void()> sent;

    static constexpr qsizetype defaultMaxResponseBytes = 1024 * 1024;

    QByteArray header(const QByteArray &name) const;
};

// Why a load failed below HTTP: the URL-loading error of the request.
struct HttpError
{
    enum class Code {
        notConnectedToInternet, // the machine has no network
        networkConnectionLost,  // the connection dropped while the reply was loading
        timedOut,               // no data for the transfer time-out
        cancelled,              // aborted by its caller
        cannotConnectToHost,    // refused or unreachable
        cannotFindHost,         // the name did not resolve
        badServerResponse,      // not an HTTP response, or a broken one
        secureConnectionFailed, // TLS failed
        // Another user of this computer listens on the loopback address;
        // nothing was sent.
        localServerOfAnotherUser,
        // Nothing of the user's listens on the loopback address: a server of
        // this computer (the local backend) is not running.
        localServerNotRunning,
        other,
    };

    HttpError() = default;
    HttpError(Code code, QString description = {}, QString server = {})
        : code(code)
        , description(std::move(description))
        , server(std::move(server))
    {
    }

    Code code = Code::other;
    // Developer-facing detail from the network stack; never shown to users.
    QString description;
    // The host and port the failure is about, when it names one
    // (`localServerOfAnotherUser`, `localServerNotRunning`), as "127.0.0.1:54421".
    QString server;

    bool operator==(const HttpError &other) const { return code == other.code; }
};

QString httpErrorCodeName(HttpError::Code code);

// A reply whose status and headers have arrived; the body is read as it comes.
class HttpResponse
{
public:
    virtual ~HttpResponse() = default;

    // The HTTP status code; -1 when the reply was not HTTP.
    virtual int status() const = 0;
    virtual QByteArray header(const QByteArray &name) const = 0;

    // The next bytes of the body as they arrive; an empty array once the body
    // has ended. A failure while loading (connection lost, time-out, abort)
    // ends the body too, and `error()` then tells what happened.
    virtual QCoro::Task<QByteArray> read() = 0;
    virtual std::optional<HttpError> error() const = 0;

    // Stops loading; a pending read ends with `cancelled`.
    virtual void abort() = 0;

    // The whole remaining body (up to `limit` bytes when positive).
    QCoro::Task<QByteArray> readAll(qsizetype limit = -1);
};

// Sends requests. Implemented over QNetworkAccessManager; tests use a fake or
// a local server.
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    // Sends the request and resolves once the reply's status and headers have
    // arrived, or with the failure that stopped it. Cancelling `token` aborts
    // the load; it then fails with `cancelled` (and a reply already opened
    // ends its body with `cancelled`).
    virtual QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                               CancellationToken token = {}) = 0;

    // A request to `url` follows shortly (its body is still being made):
    // what sending it must look up first may be looked up from now. By
    // default nothing.
    virtual void prepare(const QUrl &url) { Q_UNUSED(url); }
};

} // namespace solvane
