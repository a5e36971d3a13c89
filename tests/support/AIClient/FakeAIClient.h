#pragma once

#include "AIClient/AIStreaming.h"

#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

namespace solvane {

// Scripted AIStreaming for tests of the coordinators: every completion takes
// the next queued reply (an empty reply that ends normally when none is
// queued) and is recorded. A reply kept open is fed by the test through
// push/finish/fail with the completion's index.
class FakeAIClient final : public AIStreaming
{
public:
    struct Reply
    {
        QStringList pieces;
        // Ends the reply after the pieces.
        std::optional<AIClientError> failure;
        // Stays open after the pieces.
        bool keepOpen = false;
    };

    void enqueue(Reply reply) { m_queue.push_back(std::move(reply)); }
    void enqueuePieces(QStringList pieces) { enqueue(Reply{std::move(pieces), std::nullopt, false}); }
    void enqueueFailure(AIClientError error, QStringList piecesBefore = {})
    {
        enqueue(Reply{std::move(piecesBefore), std::move(error), false});
    }

    AIReplyStream complete(const CompletionRequest &request) override;

    const std::vector<CompletionRequest> &requests() const { return m_requests; }
    int completionCount() const { return int(m_requests.size()); }

    // Feeding a kept-open reply.
    bool push(int index, const QString &piece);
    void finish(int index);
    void fail(int index, AIClientError error);
    // The consumer dropped the stream before its end.
    bool wasCancelled(int index) const;

private:
    struct Completion
    {
        AIReplyStream::Producer producer;
        std::shared_ptr<bool> ended = std::make_shared<bool>(false);
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    std::deque<Reply> m_queue;
    std::vector<CompletionRequest> m_requests;
    std::vector<Completion> m_completions;
};

} // namespace solvane
