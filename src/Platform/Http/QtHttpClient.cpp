#include "Platform/Http/QtHttpClient.h"

#include "Foundation/Log.h"
#include "Foundation/Waker.h"

#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <atomic>

namespace solvane {

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply) {
            reply->disconnect();
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Shared between the response and the cancellation callback, which may run
// on another thread.
struct AbortState
{
    QPointer<QNetworkReply> reply;
    std::atomic<bool> abortedByCaller{false};
    // The server sent the request elsewhere and we refused to follow.
    std::atomic<bool> redirectRefused{false};

    void abort()
    {
        abortedByCaller = true;
        QPointer<QNetworkReply> target = reply;
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (target && target->isRunning())
                    target->abort();
            },
            Qt::AutoConnection);
    }
};

bool networkReportsOffline()
{
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    if (!loaded || !QNetworkInformation::instance())
        return false;
    return QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Disconnected;
}

HttpError refusedRedirect()
{
    return HttpError{HttpError::Code::badServerResponse, QStringLiteral("redirect to another origin refused")};
}

std::optional<HttpError> replyFailure(QNetworkReply *reply, const AbortState &state)
{
    if (state.redirectRefused)
        return refusedRedirect();
    auto error = QtHttpClient::mapReplyError(reply->error(), state.abortedByCaller, reply->errorString());
    if (error && (error->code == HttpError::Code::cannotFindHost || error->code == HttpError::Code::cannotConnectToHost
                  || error->code == HttpError::Code::timedOut)
        && networkReportsOffline()) {
        error->code = HttpError::Code::notConnectedToInternet;
    }
    return error;
}

class QtHttpResponse final : public HttpResponse
{
public:
    QtHttpResponse(ReplyPtr reply, std::shared_ptr<AbortState> state, CancellationRegistration registration)
        : m_reply(std::move(reply))
        , m_state(std::move(state))
        , m_registration(std::move(registration))
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        m_status = status.isValid() ? status.toInt() : -1;
    }

    int status() const override { return m_status; }
    QByteArray header(const QByteArray &name) const override { return m_reply->rawHeader(name); }

    QCoro::Task<QByteArray> read() override
    {
        QNetworkReply *reply = m_reply.get();
        for (;;) {
            if (reply->bytesAvailable() > 0)
                co_return reply->readAll();
            if (reply->isFinished()) {
                if (!m_error)
                    m_error = replyFailure(reply, *m_state);
                co_return QByteArray();
            }
            // Resumes on new data or when the reply finishes; never awaits
            // readyRead as a repeating signal. (QCoro's readAll() is this wait
            // followed by a read, which warns on a reply closed by abort.)
            co_await qCoro(reply).waitForReadyRead(std::chrono::milliseconds(-1));
        }
    }

    std::optional<HttpError> error() const override { return m_error; }

    void abort() override { m_state->abort(); }

private:
    ReplyPtr m_reply;
    std::shared_ptr<AbortState> m_state;
    CancellationRegistration m_registration;
    int m_status = -1;
    std::optional<HttpError> m_error;
};

// Scheme, host and port, with the scheme's default port filled in.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    auto port = [](const QUrl &url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// A head that Qt follows with a new request (once we allow it), rather than
// the reply itself.
bool isRedirectHead(QNetworkReply *reply)
{
    static const QList<int> followed{301, 302, 303, 305, 307, 308};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && followed.contains(status.toInt()) && reply->hasRawHeader("Location");
}

// Where a request went, for the log: queries, fragments and user info may
// carry codes or tokens.
QString loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

QtHttpClient::QtHttpClient(QNetworkAccessManager *manager)
    : m_manager(manager)
{
    if (!m_manager) {
        m_ownedManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownedManager.get();
    }
}

QtHttpClient::~QtHttpClient() = default;

std::optional<HttpError> QtHttpClient::mapReplyError(QNetworkReply::NetworkError error, bool abortedByCaller,
                                                     const QString &description)
{
    using E = QNetworkReply::NetworkError;
    using C = HttpError::Code;
    auto make = [&](C code) { return std::optional<HttpError>(HttpError{code, description}); };
    switch (error) {
    case E::NoError: return std::nullopt;
    case E::ConnectionRefusedError: return make(C::cannotConnectToHost);
    case E::RemoteHostClosedError: return make(C::networkConnectionLost);
    case E::HostNotFoundError: return make(C::cannotFindHost);
    case E::TimeoutError: return make(C::timedOut);
    case E::OperationCanceledError: return make(abortedByCaller ? C::cancelled : C::timedOut);
    case E::SslHandshakeFailedError: return make(C::secureConnectionFailed);
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError: return make(C::notConnectedToInternet);
    case E::ProtocolFailure: return make(C::badServerResponse);
    // Qt's name for an HTTP 400 reply.
    case E::ProtocolInvalidOperationError: return std::nullopt;
    default: break;
    }
    const int code = int(error);
    // Content (2xx) and server (4xx) errors only repeat the HTTP status.
    if ((code >= 201 && code <= 299) || (code >= 401 && code <= 499))
        return std::nullopt;
    return make(C::other);
}

QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> QtHttpClient::open(HttpRequest request,
                                                                                 CancellationToken token)
{
    using R = Result<std::unique_ptr<HttpResponse>, HttpError>;
    if (token.isCancelled())
        co_return R(HttpError{HttpError::Code::cancelled, QStringLiteral("cancelled before sending")});

    QNetworkRequest qrequest(request.url);
    for (const auto &[name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    // The request carries the user's token: a redirect may stay on the
    // origin it was sent to, never leave it.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (request.transferTimeout > Duration::zero()) {
        qrequest.setTransferTimeout(
            int(std::chrono::ceil<std::chrono::milliseconds>(request.transferTimeout).count()));
    }
    ReplyPtr reply(m_manager->sendCustomRequest(qrequest, request.method, request.body));
    auto state = std::make_shared<AbortState>();
    state->reply = reply.get();
    auto registration = token.onCancel([state] { state->abort(); });
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, state, origin = request.url](const QUrl &location) {
        const QUrl target = location.isRelative() ? origin.resolved(location) : location;
        if (sameOrigin(origin, target)) {
            emit raw->redirectAllowed();
            return;
        }
        state->redirectRefused = true;
        Log(QStringLiteral("network"))
            .notice("HTTP: refused a redirect from {} to {}", loggableUrl(origin), loggableUrl(target));
        raw->abort();
    });

    // Wait for the head of the reply (status and headers) or its end; the
    // head of a redirect waits for where it leads.
    auto waker = std::make_shared<Waker>();
    auto onMeta = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [waker, raw] {
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !isRedirectHead(raw))
            waker->fire(true);
    });
    auto onFinished = QObject::connect(raw, &QNetworkReply::finished, raw, [waker] { waker->fire(true); });
    if (raw->isFinished() || raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        waker->fire(true);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    QObject::disconnect(onMeta);
    QObject::disconnect(onFinished);

    if (state->redirectRefused)
        co_return R(refusedRedirect());
    const bool hasStatus = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!hasStatus) {
        auto failure = replyFailure(raw, *state);
        if (!failure)
            failure = HttpError{HttpError::Code::badServerResponse, QStringLiteral("no HTTP status")};
        co_return R(*failure);
    }
    co_return R(std::unique_ptr<HttpResponse>(new QtHttpResponse(std::move(reply), state, std::move(registration))));
}

} // namespace solvane
