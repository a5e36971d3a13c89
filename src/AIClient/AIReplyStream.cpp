/*
 * Implements both sides of a reply stream over one AsyncStream of text or error elements, plus a
 * SentSignal the two sides share. The producer pushes pieces, then ends with finish() or with one
 * error element and finish. Either ending cancels the sent source. next() turns the error element
 * into m_error and returns nothing.
 */
#include "AIClient/AIReplyStream.h"

namespace solvane {

bool AIReplyStream::Producer::yield(QString piece) const
{
    // Empty pieces are dropped so next() never returns one; the result still reports whether the
    // stream is terminated.
    if (piece.isEmpty())
        return !m_continuation.isTerminated();
    return m_continuation.push(Element(std::in_place_index<0>, std::move(piece)));
}

void AIReplyStream::Producer::finish() const
{
    requestSent();
    m_continuation.finish();
}

void AIReplyStream::Producer::fail(AIClientError error) const
{
    requestSent();
    m_continuation.push(Element(std::in_place_index<1>, std::move(error)));
    m_continuation.finish();
}

void AIReplyStream::Producer::willTellSent() const
{
    if (m_sent)
        m_sent->told = true;
}

void AIReplyStream::Producer::requestSent() const
{
    if (m_sent)
        m_sent->sent.cancel();
}

bool AIReplyStream::Producer::isTerminated() const
{
    return m_continuation.isTerminated();
}

void AIReplyStream::Producer::setOnTermination(std::function<void()> callback) const
{
    m_continuation.setOnTermination(std::move(callback));
}

std::pair<AIReplyStream, AIReplyStream::Producer> AIReplyStream::create()
{
    auto [stream, continuation] = AsyncStream<Element>::create();
    auto sent = std::make_shared<SentSignal>();
    return {AIReplyStream(std::move(stream), sent), Producer(std::move(continuation), sent)};
}

std::optional<CancellationToken> AIReplyStream::sent() const
{
    // told is set only by willTellSent(), so a producer that never calls it leaves this empty even
    // after the stream ends.
    if (!m_sent || !m_sent->told)
        return std::nullopt;
    return m_sent->sent.token();
}

QCoro::Task<std::optional<QString>> AIReplyStream::next(CancellationToken token)
{
    // Once an error has been read, later calls return nothing without waiting on the stream.
    if (m_error)
        co_return std::nullopt;
    auto element = co_await m_stream.next(token);
    if (!element)
        co_return std::nullopt;
    if (auto *error = std::get_if<AIClientError>(&*element)) {
        m_error = *error;
        co_return std::nullopt;
    }
    co_return std::get<QString>(std::move(*element));
}

QCoro::Task<AIReplyStream::Collected> AIReplyStream::collect(CancellationToken token)
{
    Collected collected;
    for (;;) {
        auto piece = co_await next(token);
        if (!piece)
            break;
        collected.text += *piece;
        collected.pieces.append(*piece);
    }
    // Pieces read by earlier next() calls are not in collected; it holds only what was left.
    collected.error = m_error;
    co_return collected;
}

} // namespace solvane
