/*
 * Uploads a WAV recording to the transcription endpoint and turns the reply into a
 * TranscriptionResult or an error. transcribe calls upload without a token refresh and retries
 * once with a forced refresh only on unauthorized. upload gets the token and sends a one-part
 * multipart body under a fresh boundary. It maps non-200 statuses through mapError and type-checks
 * the JSON before filling the result.
 */
#include "AIClient/TranscriptionClient.h"

#include "AIClient/AIClient.h"
#include "AIClient/AIProxyEncoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

namespace solvane {

TranscriptionClient::TranscriptionClient(std::shared_ptr<HttpClient> session, QUrl endpoint, QString anonKey,
                                         std::shared_ptr<AccessTokenProvider> tokenProvider)
    : m_session(std::move(session))
    , m_endpoint(std::move(endpoint))
    , m_anonKey(std::move(anonKey))
    , m_tokenProvider(std::move(tokenProvider))
{
}

QUrl TranscriptionClient::defaultEndpoint()
{
    return QUrl(QStringLiteral("http://127.0.0.1:54421/functions/v1/transcribe"));
}

QByteArray TranscriptionClient::makeBoundary()
{
    return "solvane." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QByteArray TranscriptionClient::multipartBody(const QByteArray &wav, const QByteArray &boundary)
{
    QByteArray body;
    // The reserve estimates the fixed header text plus two boundary lines only to avoid regrowth;
    // the body is correct either way.
    body.reserve(wav.size() + 110 + 2 * boundary.size());
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QCoro::Task<TranscriptionOutcome> TranscriptionClient::transcribe(QByteArray wav, CancellationToken token)
{
    TranscriptionOutcome first = co_await upload(wav, false, token);
    if (!first) {
        const auto *error = std::get_if<AIClientError>(&first.error());
        // Only an unauthorized upload is retried; a provider failure is an AccessTokenError and
        // never matches, so a refused refresh is not retried.
        if (error && error->kind == AIClientError::Kind::unauthorized) {
            // Returned as is, so a second unauthorized ends the call without a third try.
            TranscriptionOutcome second = co_await upload(wav, true, token);
            co_return second;
        }
    }
    co_return first;
}

QCoro::Task<TranscriptionOutcome> TranscriptionClient::upload(QByteArray wav, bool forceRefresh,
                                                             CancellationToken token)
{
    using R = TranscriptionOutcome;
    AccessTokenResult accessToken = co_await m_tokenProvider->accessToken(forceRefresh);
    // Checked after the token wait so a cancellation during it gives canceled before any upload
    // starts.
    if (token.isCancelled())
        co_return R(TranscriptionError(AIClientError::canceled()));
    if (!accessToken) {
        if (accessToken.error().kind == AccessTokenError::Kind::canceled)
            co_return R(TranscriptionError(AIClientError::canceled()));
        // Other token failures pass through unchanged, keeping their kind, message and reach.
        co_return R(TranscriptionError(accessToken.error()));
    }

    const QByteArray boundary = makeBoundary();
    HttpRequest request;
    request.method = "POST";
    request.url = m_endpoint;
    request.headers = {{"Authorization", "Bearer " + accessToken.value().toUtf8()},
                       {"apikey", m_anonKey.toUtf8()},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = multipartBody(wav, boundary);
    request.transferTimeout = requestTimeout();
    // One byte past the limit tells a reply that is too long.
    request.maxResponseBytes = AIClient::replyLimit + 1;

    auto opened = co_await m_session->open(std::move(request), token);
    if (!opened)
        co_return R(TranscriptionError(AIClient::mapURLError(opened.error())));
    std::unique_ptr<HttpResponse> response = std::move(opened).value();
    // One byte past the limit tells a reply that is too long.
    const QByteArray reply = co_await response->readAll(AIClient::replyLimit + 1);
    if (auto failure = response->error())
        co_return R(TranscriptionError(AIClient::mapURLError(*failure)));
    const int status = response->status();
    // Any negative status is reported as http(-1), whatever its value.
    if (status < 0)
        co_return R(TranscriptionError(AIClientError::http(-1)));
    if (status != 200)
        co_return R(TranscriptionError(mapError(status, reply)));
    // With replyLimit N, reading N+1 bytes means the server sent more than allowed; this fails as
    // http(200), like an undecodable body.
    if (reply.size() > AIClient::replyLimit)
        co_return R(TranscriptionError(AIClientError::http(200)));

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    const QJsonObject object = document.object();
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue language = object.value(QStringLiteral("language"));
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    // text must be a string; language and confidence may be absent or null, but if present must be
    // a string and a number, or the reply fails as http(200).
    const bool decodes = parseError.error == QJsonParseError::NoError && document.isObject() && text.isString()
                         && (language.isUndefined() || language.isNull() || language.isString())
                         && (confidence.isUndefined() || confidence.isNull() || confidence.isDouble());
    if (!decodes)
        co_return R(TranscriptionError(AIClientError::http(200)));
    TranscriptionResult result;
    result.text = text.toString();
    if (language.isString())
        result.language = language.toString();
    if (confidence.isDouble())
        result.confidence = confidence.toDouble();
    co_return R(std::move(result));
}

AIClientError TranscriptionClient::mapError(int status, const QByteArray &reply)
{
    // The first 4096 bytes; a character cut at the end makes the text empty.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Only the first 4096 bytes are decoded; if they hold invalid UTF-8 or end mid-character, the
    // status is mapped with an empty body.
    QString body = decoder.decode(reply.left(4096));
    if (decoder.hasError())
        body.clear();
    switch (status) {
    case 401: return AIClientError::unauthorized();
    case 402: return AIClientError::paymentRequired();
    case 403: return AIClientError::emailUnverified();
    case 429: return AIClient::parseQuota(body);
    // Any other status keeps its number: 400 with {"error":"audio_too_short"} gives http(400,
    // "That recording was too short.").
    default: return AIClientError::http(status, friendlyMessage(body));
    }
}

std::optional<QString> TranscriptionClient::friendlyMessage(const QString &body)
{
    const auto code = AIProxyEncoding::decodeError(body);
    if (!code)
        return std::nullopt;
    if (*code == QLatin1String("no_speech_detected"))
        return QStringLiteral("Didn't catch anything. Try again.");
    if (*code == QLatin1String("audio_too_large"))
        return QStringLiteral("That recording is too long.");
    if (*code == QLatin1String("audio_too_short"))
        return QStringLiteral("That recording was too short.");
    if (*code == QLatin1String("unsupported_audio_type"))
        return QStringLiteral("That audio format isn't supported.");
    if (*code == QLatin1String("transcription_failed"))
        return QStringLiteral("Couldn't transcribe — try again.");
    // An unrecognized code gives no message, as a body without one does.
    return std::nullopt;
}

} // namespace solvane
