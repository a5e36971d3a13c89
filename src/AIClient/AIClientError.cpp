/*
 * Builds AIClientError values and renders them for logs. Each named constructor starts from of()
 * and then fills only the fields its kind carries. debugDescription starts from the kind's name
 * and appends those values in parentheses.
 */
#include "AIClient/AIClientError.h"

namespace solvane {

AIClientError AIClientError::quotaExceeded(std::optional<QDateTime> resetAt, std::optional<qint64> used,
                                           std::optional<qint64> limit)
{
    AIClientError error = of(Kind::quotaExceeded);
    error.resetAt = std::move(resetAt);
    error.used = used;
    error.limit = limit;
    return error;
}

AIClientError AIClientError::http(int status, std::optional<QString> message)
{
    AIClientError error = of(Kind::http);
    error.status = status;
    error.message = std::move(message);
    return error;
}

AIClientError AIClientError::network(HttpError urlError)
{
    AIClientError error = of(Kind::network);
    error.urlError = std::move(urlError);
    return error;
}

AIClientError AIClientError::decoding(QString text)
{
    AIClientError error = of(Kind::decoding);
    error.text = std::move(text);
    return error;
}

// Every factory goes through here, so fields a kind does not use keep their defaults (status 0,
// empty text, no optionals); that keeps operator==, which compares every field, meaningful between
// errors of one kind.
AIClientError AIClientError::of(Kind kind)
{
    AIClientError error;
    error.kind = kind;
    return error;
}

QString aiClientErrorKindName(AIClientError::Kind kind)
{
    using K = AIClientError::Kind;
    switch (kind) {
    case K::quotaExceeded: return QStringLiteral("quotaExceeded");
    case K::http: return QStringLiteral("http");
    case K::network: return QStringLiteral("network");
    case K::decoding: return QStringLiteral("decoding");
    case K::unauthorized: return QStringLiteral("unauthorized");
    case K::paymentRequired: return QStringLiteral("paymentRequired");
    case K::emailUnverified: return QStringLiteral("emailUnverified");
    case K::offline: return QStringLiteral("offline");
    case K::providerFailed: return QStringLiteral("providerFailed");
    case K::canceled: return QStringLiteral("canceled");
    case K::requestTimedOut: return QStringLiteral("requestTimedOut");
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return {};
}

QString AIClientError::debugDescription() const
{
    QString out = aiClientErrorKindName(kind);
    switch (kind) {
    case Kind::quotaExceeded:
        // Absent values print as "none": quotaExceeded(std::nullopt, 5, 10) gives
        // "quotaExceeded(resetAt: none, used: 5, limit: 10)".
        out += QStringLiteral("(resetAt: %1, used: %2, limit: %3)")
                   .arg(resetAt ? resetAt->toString(Qt::ISODateWithMs) : QStringLiteral("none"),
                        used ? QString::number(*used) : QStringLiteral("none"),
                        limit ? QString::number(*limit) : QStringLiteral("none"));
        break;
    case Kind::http:
        // The message is quoted, so a present but empty one shows as "" and not as none; http(500)
        // gives "http(500, none)".
        out += QStringLiteral("(%1, %2)").arg(status).arg(message ? QLatin1Char('"') + *message + QLatin1Char('"')
                                                                  : QStringLiteral("none"));
        break;
    case Kind::network:
        // "?" appears only for a network error built without its urlError, as of(Kind::network)
        // would make.
        out += QStringLiteral("(%1)").arg(urlError ? httpErrorCodeName(urlError->code) : QStringLiteral("?"));
        break;
    case Kind::decoding: out += QStringLiteral("(%1)").arg(text); break;
    default: break;
    }
    return out;
}

} // namespace solvane
