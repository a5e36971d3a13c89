#pragma once

#include "AIClient/AIClientError.h"
#include "Foundation/AsyncStream.h"

#include <QString>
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

    private:
        friend class AIReplyStream;
        explicit Producer(AsyncStream<Element>::Continuation continuation)
            : m_continuation(std::move(continuation))
        {
        }
        AsyncStream<Element>::Continuation m_continuation;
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

    // Everything that is left, for callers that want the whole reply at once.
    struct Collected
    {
        QString text;
        QStringList pieces;
        std::optional<AIClientError> error;
    };
    QCoro::Task<Collected> collect(CancellationToken token = {});

private:
    explicit AIReplyStream(AsyncStream<Element> stream)
        : m_stream(std::move(stream))
    {
    }
    AsyncStream<Element> m_stream;
    std::optional<AIClientError> m_error;
};

} // namespace solvane
