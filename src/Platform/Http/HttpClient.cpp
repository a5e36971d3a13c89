/*
 * Helpers for the HTTP types: a case-insensitive header lookup on a request, fixed string names
 * for error codes, and a coroutine that drains a response body chunk by chunk.
 */
#include "Platform/Http/HttpClient.h"

namespace solvane {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // The first matching header wins. A missing header gives an empty array, the same as a header
    // whose value is empty.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString httpErrorCodeName(HttpError::Code code)
{
    switch (code) {
    case HttpError::Code::notConnectedToInternet: return QStringLiteral("notConnectedToInternet");
    case HttpError::Code::networkConnectionLost: return QStringLiteral("networkConnectionLost");
    case HttpError::Code::timedOut: return QStringLiteral("timedOut");
    case HttpError::Code::cancelled: return QStringLiteral("cancelled");
    case HttpError::Code::cannotConnectToHost: return QStringLiteral("cannotConnectToHost");
    case HttpError::Code::cannotFindHost: return QStringLiteral("cannotFindHost");
    case HttpError::Code::badServerResponse: return QStringLiteral("badServerResponse");
    case HttpError::Code::secureConnectionFailed: return QStringLiteral("secureConnectionFailed");
    case HttpError::Code::localServerOfAnotherUser: return QStringLiteral("localServerOfAnotherUser");
    case HttpError::Code::localServerNotRunning: return QStringLiteral("localServerNotRunning");
    case HttpError::Code::other: return QStringLiteral("other");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("other");
}

QCoro::Task<QByteArray> HttpResponse::readAll(qsizetype limit)
{
    QByteArray all;
    for (;;) {
        QByteArray chunk = co_await read();
        // An empty chunk ends the body.
        if (chunk.isEmpty())
            break;
        all.append(chunk);
        // A limit of 0 or less means no limit. With limit 100 and 64-byte chunks, the second chunk
        // brings the size to 128, which is cut to 100, and the rest stays unread.
        if (limit > 0 && all.size() >= limit) {
            all.truncate(limit);
            break;
        }
    }
    co_return all;
}

} // namespace solvane
