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

// How much of a body Qt may hold before it stops reading from the
// connection: the rest waits in the socket until the reader takes what is
// there, so a server that sends faster than we read cannot fill memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        // What an abort emits must reach no handler of ours (nor a coroutine
        // still waiting on the reply). Only these signals are let go: the
        // reply reaches its network thread through signals of its own, and
        // without them the abort would never get there, and the thread would
        // go on reading the whole body.
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        QObject::disconnect(reply, &QNetworkReply::errorOccurred, nullptr, nullptr);
        QObject::disconnect(reply, &QNetworkReply::metaDataChanged, nullptr, nullptr);
        QObject::disconnect(reply, &QNetworkReply::redirected, nullptr, nullptr);
        QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
        QObject::disconnect(reply, &QNetworkReply::uploadProgress, nullptr, nullptr);
        QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
        QObject::disconnect(reply, &QIODevice::readChannelFinished, nullptr, nullptr);
        QObject::disconnect(reply, &QIODevice::aboutToClose, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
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
    // The body is, or was declared, longer than the request allows.
    std::atomic<bool> overLimit{false};
    qsizetype limit = HttpRequest::defaultMaxResponseBytes;

    // Stops the load because of its length. Main thread (the reply's).
    void stopOverLimit(QNetworkReply *target)
    {
        overLimit = true;
        if (target->isRunning())
            target->abort();
    }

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

HttpError tooLong(qsizetype limit)
{
    return HttpError{HttpError::Code::badServerResponse, QStringLiteral("reply longer than %1 bytes").arg(limit)};
}

// A head whose Content-Length is over `limit`.
bool declaresMoreThan(QNetworkReply *reply, qsizetype limit)
{
    if (!reply->hasRawHeader("Content-Length"))
        return false;
    bool ok = false;
    const qulonglong declared = reply->rawHeader("Content-Length").trimmed().toULongLong(&ok);
    // A length that is no number is no promise to keep: the count while
    // reading still holds.
    return ok && declared > qulonglong(limit);
}

std::optional<HttpError> replyFailure(QNetworkReply *reply, const AbortState &state)
{
    if (state.redirectRefused)
        return refusedRedirect();
    if (state.overLimit)
        return tooLong(state.limit);
    // Qt reports a body it could not decode (a failed decompression, say) as
    // a content error, a code it also gives to 4xx replies; below 400 it is
    // no status, but a broken body.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::UnknownContentError && (!status.isValid() || status.toInt() < 400))
        return HttpError{HttpError::Code::badServerResponse, reply->errorString()};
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
            if (m_state->overLimit) {
                m_error = tooLong(m_state->limit);
                co_return QByteArray();
            }
            if (reply->bytesAvailable() > 0) {
                QByteArray chunk = reply->readAll();
                m_received += chunk.size();
                if (m_received > m_state->limit) {
                    // Nothing of a body past its limit is handed on.
                    m_state->stopOverLimit(reply);
                    m_error = tooLong(m_state->limit);
                    co_return QByteArray();
                }
                co_return chunk;
            }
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
    qsizetype m_received = 0;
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
    // Bodies come as they are: a compressed one could unpack to far more
    // than crossed the connection, out of reach of the limits below.
    if (request.header("Accept-Encoding").isEmpty())
        qrequest.setRawHeader("Accept-Encoding", "identity");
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
    if (request.sent)
        request.sent();
    // The network thread's side of the reply learns the limit only once the
    // reply has started, and a reply with a body starts from an event that
    // sendCustomRequest posts. The limit is set again from an event posted
    // after that one, which reaches the network thread before the request
    // is written (and so before any of the response can come).
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply.get(), [raw = reply.get()] { raw->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    auto state = std::make_shared<AbortState>();
    state->reply = reply.get();
    state->limit = qMax<qsizetype>(0, request.maxResponseBytes);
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
    auto onMeta = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [waker, raw, state] {
        if (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || isRedirectHead(raw))
            return;
        // A body declared longer than allowed is refused before any of it
        // is read.
        if (declaresMoreThan(raw, state->limit))
            state->stopOverLimit(raw);
        waker->fire(true);
    });
    // The count as bytes arrive, for a reply nobody reads yet.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, state](qint64 received, qint64) {
        if (received > state->limit && !state->overLimit)
            state->stopOverLimit(raw);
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
    if (state->overLimit || declaresMoreThan(raw, state->limit)) {
        state->stopOverLimit(raw);
        co_return R(tooLong(state->limit));
    }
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
