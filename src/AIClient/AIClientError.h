#pragma once

#include "Platform/Http/HttpClient.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace solvane {

// Every way a request to the AI proxy or the transcription function can fail.
// Equal when the kind and its values are equal.
struct AIClientError
{
    enum class Kind {
        quotaExceeded,   // 429: resetAt, used, limit (each optional)
        http,            // any other refused status: status, message (the user text for its error code)
        network,         // a loading failure other than lost connectivity: urlError
        decoding,        // text
        unauthorized,    // the token was refused twice, or could not be had
        paymentRequired, // 402
        emailUnverified, // 403
        offline,         // no network, or the connection dropped
        providerFailed,  // the model failed in the middle of the reply
        canceled,        // the caller stopped the request
        requestTimedOut, // the overall limit ran out
    };

    Kind kind = Kind::canceled;
    std::optional<QDateTime> resetAt;
    std::optional<qint64> used;
    std::optional<qint64> limit;
    int status = 0;
    std::optional<QString> message;
    std::optional<HttpError> urlError;
    QString text;

    static AIClientError quotaExceeded(std::optional<QDateTime> resetAt, std::optional<qint64> used,
                                       std::optional<qint64> limit);
    static AIClientError http(int status, std::optional<QString> message = std::nullopt);
    static AIClientError network(HttpError error);
    static AIClientError decoding(QString text);
    static AIClientError of(Kind kind);
    static AIClientError unauthorized() { return of(Kind::unauthorized); }
    static AIClientError paymentRequired() { return of(Kind::paymentRequired); }
    static AIClientError emailUnverified() { return of(Kind::emailUnverified); }
    static AIClientError offline() { return of(Kind::offline); }
    static AIClientError providerFailed() { return of(Kind::providerFailed); }
    static AIClientError canceled() { return of(Kind::canceled); }
    static AIClientError requestTimedOut() { return of(Kind::requestTimedOut); }

    bool operator==(const AIClientError &other) const = default;

    // For logs and test output; never shown to users.
    QString debugDescription() const;
};

QString aiClientErrorKindName(AIClientError::Kind kind);

} // namespace solvane
