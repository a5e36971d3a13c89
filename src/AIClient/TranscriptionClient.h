#pragma once

#include "AIClient/AIClientError.h"
#include "AIClient/AccessTokenProvider.h"
#include "AIClient/TranscriptionResult.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"
#include "Platform/Http/HttpClient.h"

#include <QUrl>
#include <memory>
#include <variant>

namespace solvane {

// A failed transcription: the upload's own failure, or the token provider's,
// which is passed on as it came.
using TranscriptionError = std::variant<AIClientError, AccessTokenError>;
using TranscriptionOutcome = Result<TranscriptionResult, TranscriptionError>;

// Turns one dictation recording into text through the transcription function:
// one multipart upload of the WAV bytes with the user's access token; a
// refused token is refreshed once and the upload sent again.
class TranscriptionClient
{
public:
    TranscriptionClient(std::shared_ptr<HttpClient> session, QUrl endpoint, QString anonKey,
                        std::shared_ptr<AccessTokenProvider> tokenProvider);

    // The transcription function of the local development backend.
    static QUrl defaultEndpoint();

    // Cancelling `token` aborts the upload, which then fails with `canceled`.
    QCoro::Task<TranscriptionOutcome> transcribe(QByteArray wav, CancellationToken token = {});

    // "solvane." and a new upper-case UUID.
    static QByteArray makeBoundary();
    // The one-part form body around the WAV bytes.
    static QByteArray multipartBody(const QByteArray &wav, const QByteArray &boundary);

    static constexpr Duration requestTimeout() { return std::chrono::seconds(30); }

private:
    QCoro::Task<TranscriptionOutcome> upload(QByteArray wav, bool forceRefresh, CancellationToken token);
    static AIClientError mapError(int status, const QByteArray &reply);
    static std::optional<QString> friendlyMessage(const QString &body);

    std::shared_ptr<HttpClient> m_session;
    QUrl m_endpoint;
    QString m_anonKey;
    std::shared_ptr<AccessTokenProvider> m_tokenProvider;
};

} // namespace solvane
