/*
 * Wires up the cloud dictation path. cloudTranscription wraps a transcription client as a
 * CloudTranscribe function, and cloudTranscriptionFailure turns the client's errors into the
 * dictator's failure type. cloudDictationFactory builds a new CloudDictator, with its own
 * WAVRecorder, for every dictation from the shared services.
 */
#include "AudioInput/CloudDictationFactory.h"

#include "AudioInput/CloudDictator.h"
#include "AudioInput/WAVRecorder.h"

namespace solvane {

CloudTranscriptionFailure cloudTranscriptionFailure(const TranscriptionError &error)
{
    if (const auto *client = std::get_if<AIClientError>(&error)) {
        switch (client->kind) {
        case AIClientError::Kind::quotaExceeded: return CloudTranscriptionError::quotaExceeded;
        case AIClientError::Kind::paymentRequired: return CloudTranscriptionError::planInactive;
        case AIClientError::Kind::offline: return CloudTranscriptionError::offline;
        // A network error counts as offline only for the two connection codes below; any other
        // network failure, or one with no URL error, falls through to other.
        case AIClientError::Kind::network:
            if (client->urlError
                && (client->urlError->code == HttpError::Code::notConnectedToInternet
                    || client->urlError->code == HttpError::Code::networkConnectionLost))
                return CloudTranscriptionError::offline;
            break;
        default: break;
        }
        return CloudTranscriptionFailure::other(client->debugDescription());
    }
    // Anything that isn't a client error is read as an access-token error; std::get throws
    // bad_variant_access if the variant holds another alternative.
    const auto &token = std::get<AccessTokenError>(error);
    return CloudTranscriptionFailure::other(QStringLiteral("access token: %1").arg(token.message));
}

CloudTranscribe cloudTranscription(std::shared_ptr<TranscriptionClient> client)
{
    return [client](QByteArray wav, CancellationToken token) -> QCoro::Task<CloudTranscriptionResult> {
        const TranscriptionOutcome outcome = co_await client->transcribe(std::move(wav), token);
        if (!outcome)
            co_return CloudTranscriptionResult(cloudTranscriptionFailure(outcome.error()));
        co_return CloudTranscriptionResult(CloudTranscript{outcome.value().text, outcome.value().language});
    };
}

DictationFactory cloudDictationFactory(CloudTranscribe transcribe, CloudDictationServices services)
{
    return [transcribe, services](bool autoStopOnSilence) -> std::shared_ptr<SpeechDictating> {
        // Only the defaults pointer is captured, so each provider call builds fresh
        // AudioInputPreferences and reads the current settings.
        auto defaults = services.defaults;
        return std::make_shared<CloudDictator>(
            transcribe, services.permissions, std::make_shared<WAVRecorder>(services.capture, services.clock),
            autoStopOnSilence, [defaults] { return AudioInputPreferences(defaults); }, services.devices,
            services.ducker);
    };
}

} // namespace solvane
