/*
 * Scripted HTTP client: open() records each request, takes the next queued Reply and feeds its
 * chunks into an AsyncStream whose continuation sits in a shared Body state, so a test can push
 * more later. FakeHttpResponse reads that stream, skipping empty chunks, and keeps a stream error
 * item as its load failure. Cancellation arrives through abort(), the caller's token checked in
 * read(), or the token's onCancel callback. Each path marks the Body cancelled and finishes its
 * stream, so a read suspended in next() wakes up.
 */
#include "Platform/Http/FakeHttpClient.h"

namespace solvane {

struct FakeHttpClient::Body::State
{
    using Item = std::variant<QByteArray, HttpError>;
    AsyncStream<Item>::Continuation continuation;
    // Set by markCancelled() from abort(), read() or the onCancel callback; tests read it through
    // wasCancelled().
    std::atomic<bool> cancelled{false};
};

void FakeHttpClient::Body::push(const QByteArray &chunk) const
{
    m_state->continuation.push(chunk);
}

void FakeHttpClient::Body::finish(std::optional<HttpError> error) const
{
    // The error travels as a stream item before the end, so read() records it in error() instead
    // of seeing a plain end of body.
    if (error)
        m_state->continuation.push(*error);
    m_state->continuation.finish();
}

bool FakeHttpClient::Body::wasCancelled() const
{
    return m_state->cancelled;
}

void FakeHttpClient::Body::markCancelled() const
{
    m_state->cancelled = true;
    // Finishing the stream ends a pending next(), which then sees the abort or cancelled token and
    // records the cancelled error.
    m_state->continuation.finish();
}

namespace {

class FakeHttpResponse final : public HttpResponse
{
public:
    using Item = std::variant<QByteArray, HttpError>;

    FakeHttpResponse(int status, QList<std::pair<QByteArray, QByteArray>> headers, AsyncStream<Item> stream,
                     std::shared_ptr<FakeHttpClient::Body> body, CancellationToken token)
        : m_status(status)
        , m_headers(std::move(headers))
        , m_stream(std::move(stream))
        , m_body(std::move(body))
        , m_token(token)
    {
    }

    int status() const override { return m_status; }
    // Case-insensitive linear scan: the first matching header wins, and a missing one yields an
    // empty array.
    QByteArray header(const QByteArray &name) const override
    {
        for (const auto &[key, value] : m_headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }

    QCoro::Task<QByteArray> read() override
    {
        // Once an error is recorded, every later read returns an empty array at once.
        if (m_error)
            co_return QByteArray();
        for (;;) {
            if (m_aborted || m_token.isCancelled()) {
                m_error = HttpError{HttpError::Code::cancelled, QStringLiteral("aborted")};
                m_body->markCancelled();
                co_return QByteArray();
            }
            auto item = co_await m_stream.next(m_cancel.token());
            if (!item) {
                // An end caused by cancellation loops back so the check above records the
                // cancelled error instead of reporting a clean end.
                if (m_aborted || m_token.isCancelled())
                    continue;
                co_return QByteArray();
            }
            if (auto *error = std::get_if<HttpError>(&*item)) {
                m_error = *error;
                co_return QByteArray();
            }
            auto chunk = std::get<QByteArray>(std::move(*item));
            // Empty chunks are skipped because an empty result is what signals the end of the body
            // or an error.
            if (!chunk.isEmpty())
                co_return chunk;
        }
    }

    std::optional<HttpError> error() const override { return m_error; }
    void abort() override
    {
        m_aborted = true;
        m_body->markCancelled();
        m_cancel.cancel();
    }

    void watchCancellation()
    {
        // Captures the cancel source and the shared body by value instead of this.
        m_registration = m_token.onCancel([source = m_cancel, body = m_body]() mutable {
            body->markCancelled();
            source.cancel();
        });
    }

private:
    int m_status;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    AsyncStream<Item> m_stream;
    std::shared_ptr<FakeHttpClient::Body> m_body;
    CancellationToken m_token;
    CancellationSource m_cancel;
    CancellationRegistration m_registration;
    bool m_aborted = false;
    std::optional<HttpError> m_error;
};

} // namespace

void FakeHttpClient::enqueue(Reply reply)
{
    m_queue.push_back(std::move(reply));
}

void FakeHttpClient::enqueueStatus(int status, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    // An empty body gets no chunks, so its stream simply finishes.
    if (!body.isEmpty())
        reply.chunks = {body};
    enqueue(std::move(reply));
}

QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> FakeHttpClient::open(HttpRequest request,
                                                                                   CancellationToken token)
{
    using R = Result<std::unique_ptr<HttpResponse>, HttpError>;
    // Recorded before the cancellation and openError checks, so refused requests appear in
    // requests() too.
    m_requests.push_back(request);
    Reply reply;
    // With an empty queue the default Reply applies: status 200 and no body.
    if (!m_queue.empty()) {
        reply = std::move(m_queue.front());
        m_queue.pop_front();
    }
    // The queued reply is consumed even when the request is already cancelled.
    if (token.isCancelled())
        co_return R(HttpError{HttpError::Code::cancelled, QStringLiteral("cancelled")});
    if (reply.openError)
        co_return R(*reply.openError);

    auto [stream, continuation] = AsyncStream<Body::State::Item>::create();
    Body body;
    body.m_state = std::make_shared<Body::State>();
    body.m_state->continuation = continuation;
    // Only opened responses get a Body, so openedCount() can be lower than requests().size().
    m_bodies.push_back(body);
    for (const QByteArray &chunk : reply.chunks)
        continuation.push(chunk);
    // keepOpen leaves the stream unfinished and ignores bodyError; the test ends it through
    // body().finish().
    if (!reply.keepOpen) {
        if (reply.bodyError)
            continuation.push(*reply.bodyError);
        continuation.finish();
    }
    auto response = std::make_unique<FakeHttpResponse>(reply.status, reply.headers, std::move(stream),
                                                       std::make_shared<Body>(body), token);
    // Registered after the response exists so a later token cancellation reaches its Body.
    response->watchCancellation();
    co_return R(std::unique_ptr<HttpResponse>(std::move(response)));
}

} // namespace solvane
