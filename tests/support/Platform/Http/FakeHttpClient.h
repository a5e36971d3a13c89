#pragma once

#include "Foundation/AsyncStream.h"
#include "Platform/Http/HttpClient.h"

#include <QList>
#include <deque>

namespace solvane {

// Scripted HttpClient for tests: each request takes the next queued reply
// (a 200 with an empty body when none is queued) and is recorded.
class FakeHttpClient final : public HttpClient
{
public:
    struct Reply
    {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QList<QByteArray> chunks;
        // The body ends with this load failure after the chunks.
        std::optional<HttpError> bodyError;
        // Fails before any response.
        std::optional<HttpError> openError;
        // The body stays open after the chunks until the test pushes more
        // through body() and finishes it.
        bool keepOpen = false;
    };

    // Feeds a kept-open body.
    class Body
    {
    public:
        void push(const QByteArray &chunk) const;
        void finish(std::optional<HttpError> error = std::nullopt) const;
        bool wasCancelled() const;
        // The request was cancelled or aborted: the body ends.
        void markCancelled() const;

    private:
        friend class FakeHttpClient;
        struct State;
        std::shared_ptr<State> m_state;
    };

    void enqueue(Reply reply);
    void enqueueStatus(int status, const QByteArray &body = {});

    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token = {}) override;

    const std::vector<HttpRequest> &requests() const { return m_requests; }
    // The body of the n-th opened response.
    Body body(int index) const { return m_bodies.at(size_t(index)); }
    int openedCount() const { return int(m_bodies.size()); }

private:
    std::deque<Reply> m_queue;
    std::vector<HttpRequest> m_requests;
    std::vector<Body> m_bodies;
};

} // namespace solvane
