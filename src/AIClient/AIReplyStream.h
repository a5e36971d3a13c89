#pragma once

#include "AIClient/AIClientError.h"
#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"

#include <QString>
#include <atomic>
#include <memory>
#include <variant>

namespace solvane {

// The restored reply of one completion, piece by piece, for one consumer.
//
//   auto reply = ai.complete(request);
//   while (auto piece = co_await reply.next())
//       show(*piece);
//   if (reply.error()) ...   // the reply failed; pieces already read stay valid
//
// Dropping the stream before its end cancels the request.
// Whether a stream's request has gone out; shared by its two sides.
struct SentSignal
{
    std::atomic<bool> told{false};
    CancellationSource sent;
};

class AIReplyStream
{
public:
    using Element = std::variant<QString, AIClientError>;

    // The producing side: pieces, then a normal end or one failure.
    class Producer
    {
    public:
        Producer() = default;
        // False once the consumer is gone or the stream has ended.
        bool yield(QString piece) const;
        void finish() const;
        void fail(AIClientError error) const;
        bool isTerminated() const;
        // Runs once when the stream ends or its consumer drops it.
        void setOnTermination(std::function<void()> callback) const;
        // This producer says when its request has gone out (see sent()),
        // with requestSent() or by ending the stream.
        void willTellSent() const;
        void requestSent() const;

    private:
        friend class AIReplyStream;
        Producer(AsyncStream<Element>::Continuation continuation, std::shared_ptr<SentSignal> sent)
            : m_continuation(std::move(continuation))
            , m_sent(std::move(sent))
        {
        }
        AsyncStream<Element>::Continuation m_continuation;
        std::shared_ptr<SentSignal> m_sent;
    };

    static std::pair<AIReplyStream, Producer> create();

    AIReplyStream() = default;
    AIReplyStream(AIReplyStream &&) noexcept = default;
    AIReplyStream &operator=(AIReplyStream &&) noexcept = default;

    // The next piece (never empty); nothing at the end of the reply, after a
    // failure (see error()), or when `token` is cancelled while waiting.
    QCoro::Task<std::optional<QString>> next(CancellationToken token = {});

    // The failure the reply ended with, once next() has given nothing.
    const std::optional<AIClientError> &error() const { return m_error; }

    // Cancelled once the request has gone out to the server (or the stream
    // has ended); none when the producer does not tell. Work of the
    // consumer's own that need not go first (putting a window on screen)
    // can wait for it, so it does not hold the request back.
    std::optional<CancellationToken> sent() const;

    // Everything that is left, for callers that want the whole reply at once.
    struct Collected
    {
        QString text;
        QStringList pieces;
        std::optional<AIClientError> error;
    };
    QCoro::Task<Collected> collect(CancellationToken token = {});

private:
    AIReplyStream(AsyncStream<Element> stream, std::shared_ptr<SentSignal> sent)
        : m_stream(std::move(stream))
        , m_sent(std::move(sent))
    {
    }
    AsyncStream<Element> m_stream;
    std::shared_ptr<SentSignal> m_sent;
    std::optional<AIClientError> m_error;
};

} // namespace solvane
