#pragma once

#include "Platform/Http/HttpClient.h"

#include <QNetworkReply>

class QNetworkAccessManager;

namespace solvane {

// HttpClient over QNetworkAccessManager. Lives on the thread that made it
// (the main thread); the reply body is read as it arrives.
class QtHttpClient final : public HttpClient
{
public:
    // Uses `manager` when given (not owned), else a manager of its own.
    explicit QtHttpClient(QNetworkAccessManager *manager = nullptr);
    ~QtHttpClient() override;

    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token = {}) override;

    // How a failed QNetworkReply reads as a load failure; nothing for the
    // errors that only repeat an HTTP status (the reply is still a response).
    // `abortedByCaller` tells a cancellation from the transfer time-out, which
    // Qt also reports as a cancelled operation.
    static std::optional<HttpError> mapReplyError(QNetworkReply::NetworkError error, bool abortedByCaller,
                                                  const QString &description = {});

private:
    QNetworkAccessManager *m_manager;
    std::unique_ptr<QNetworkAccessManager> m_ownedManager;
};

} // namespace solvane
