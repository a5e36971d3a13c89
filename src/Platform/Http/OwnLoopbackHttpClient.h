#pragma once

#include "Platform/Http/HttpClient.h"
#include "Platform/Http/LocalListeners.h"

#include <functional>
#include <memory>

namespace solvane {

// Sends a request to a loopback address only when the server listening there
// is one of the user's own processes. Any local user can listen on a free
// loopback port, and the requests to a local backend carry the user's
// password and tokens: when the listener belongs to another user (or nothing
// of the user's listens) the request fails with `localServerOfAnotherUser`
// (or `localServerNotRunning`, as does a connection refused there) and
// nothing is sent. The owner is looked up for
// every request, just before the connection is made or while its body is
// made (prepare()). An address that reaches
// this computer without being a loopback one (0.0.0.0, ::, an address of an
// interface of ours, this computer's name) is refused with
// `cannotConnectToHost`; other URLs go straight to the inner client.
class OwnLoopbackHttpClient final : public HttpClient
{
public:
    struct Dependencies
    {
        std::shared_ptr<HttpClient> inner;
        // The machine's listeners; nothing when they cannot be read. Runs on
        // a worker thread.
        std::function<std::optional<LocalListeners>()> listeners;
        // Whose listener may be sent to.
        uid_t user = 0;
        // Lets a check made by prepare() serve the request that follows
        // within preparedFreshness; without it every request checks afresh.
        std::shared_ptr<Clock> clock;
    };

    static constexpr Duration preparedFreshness = std::chrono::milliseconds(500);

    explicit OwnLoopbackHttpClient(Dependencies dependencies);

    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token = {}) override;

    // Why `url` may not be sent to under `listeners` (for `user`); nothing
    // when it may, or when it is a URL of another computer.
    static std::optional<HttpError> refusal(const QUrl &url, const std::optional<LocalListeners> &listeners, uid_t user);
    // An http(s) URL whose host is "localhost" or a loopback address.
    static bool isLoopback(const QUrl &url);

    // Checks `url`'s server now, for the next request to it.
    void prepare(const QUrl &url) override;

private:
    using Check = QCoro::Task<std::optional<HttpError>>;
    // The check of `url`'s server, off the main thread.
    Check check(const QUrl &url) const;
    // The check prepared for `url`'s server, when it is fresh; taken once.
    std::optional<Check> takePrepared(const QUrl &url);

    Dependencies m_d;
    std::optional<Check> m_prepared;
    QUrl m_preparedFor;
    TimePoint m_preparedAt{};
};

} // namespace solvane
