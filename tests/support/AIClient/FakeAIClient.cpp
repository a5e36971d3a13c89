/*
 * Scripted completions for tests. Each complete() call records the request, takes the next queued
 * reply (or an empty one), and keeps a Completion that push, finish and fail later reach by its
 * index. The queued pieces are yielded before the stream is handed back; the reply then fails,
 * ends, or stays open for the test to feed.
 */
#include "AIClient/FakeAIClient.h"

namespace solvane {

AIReplyStream FakeAIClient::complete(const CompletionRequest &request)
{
    m_requests.push_back(request);
    Reply reply;
    if (!m_queue.empty()) {
        reply = std::move(m_queue.front());
        m_queue.pop_front();
    }
    auto [stream, producer] = AIReplyStream::create();
    Completion completion;
    completion.producer = producer;
    // The callback copies the shared flags, so it outlives moves of the vector's elements. It
    // marks a cancel only when the stream terminates before finish or fail has set `ended`.
    producer.setOnTermination([ended = completion.ended, cancelled = completion.cancelled] {
        if (!*ended)
            *cancelled = true;
    });
    m_completions.push_back(completion);
    const int index = int(m_completions.size()) - 1;
    for (const QString &piece : std::as_const(reply.pieces))
        push(index, piece);
    if (reply.failure)
        fail(index, *reply.failure);
    else if (!reply.keepOpen)
        finish(index);
    return std::move(stream);
}

bool FakeAIClient::push(int index, const QString &piece)
{
    return m_completions.at(size_t(index)).producer.yield(piece);
}

void FakeAIClient::finish(int index)
{
    auto &completion = m_completions.at(size_t(index));
    *completion.ended = true;
    completion.producer.finish();
}

void FakeAIClient::fail(int index, AIClientError error)
{
    auto &completion = m_completions.at(size_t(index));
    *completion.ended = true;
    completion.producer.fail(std::move(error));
}

bool FakeAIClient::wasCancelled(int index) const
{
    return *m_completions.at(size_t(index)).cancelled;
}

} // namespace solvane
