#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// What the transcription service heard.
struct CloudTranscript
{
    QString text;
    std::optional<QString> language;

    bool operator==(const CloudTranscript &) const = default;
};

// The transcription failures that have their own message.
enum class CloudTranscriptionError { offline, quotaExceeded, planInactive };

// A failed transcription: one of the errors above, or any other failure with
// its technical description (never shown).
struct CloudTranscriptionFailure
{
    std::optional<CloudTranscriptionError> error;
    QString description;

    CloudTranscriptionFailure() = default;
    CloudTranscriptionFailure(CloudTranscriptionError known) : error(known) {}
    static CloudTranscriptionFailure other(QString description)
    {
        CloudTranscriptionFailure failure;
        failure.description = std::move(description);
        return failure;
    }

    bool operator==(const CloudTranscriptionFailure &) const = default;
};

using CloudTranscriptionResult = Result<CloudTranscript, CloudTranscriptionFailure>;

// Transcribes a whole WAV recording (16 kHz mono 16-bit, more than 1024
// bytes). Called on the main thread; cancelling the token abandons the upload.
using CloudTranscribe = std::function<QCoro::Task<CloudTranscriptionResult>(QByteArray wav, CancellationToken token)>;

} // namespace solvane
