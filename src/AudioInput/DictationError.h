#pragma once

#include "AudioInput/DictationErrorMessage.h"

#include <QString>

namespace solvane {

// Every way a dictation can fail. Equal when the kind and its values are equal.
struct DictationError
{
    enum class Kind {
        languageUnavailable,   // languageName, onDeviceOnly
        audioEngine,           // description (technical, never shown)
        recognition,           // description (technical, never shown)
        transcriptionFailed,   // description (technical, never shown)
        micDenied,
        speechDenied,
        recognizerUnavailable,
        onDeviceUnavailable,
        noSpeech,
        transcriptionOffline,
        quotaExceeded,
        planInactive,
    };

    Kind kind = Kind::audioEngine;
    // The language name for languageUnavailable; the technical description
    // for audioEngine, recognition and transcriptionFailed; empty otherwise.
    QString text;
    bool onDeviceOnly = false;

    static DictationError languageUnavailable(QString languageName, bool onDeviceOnly);
    static DictationError audioEngine(QString description);
    static DictationError recognition(QString description);
    static DictationError transcriptionFailed(QString description);
    static DictationError of(Kind kind);
    static DictationError micDenied() { return of(Kind::micDenied); }
    static DictationError speechDenied() { return of(Kind::speechDenied); }
    static DictationError recognizerUnavailable() { return of(Kind::recognizerUnavailable); }
    static DictationError onDeviceUnavailable() { return of(Kind::onDeviceUnavailable); }
    static DictationError noSpeech() { return of(Kind::noSpeech); }
    static DictationError transcriptionOffline() { return of(Kind::transcriptionOffline); }
    static DictationError quotaExceeded() { return of(Kind::quotaExceeded); }
    static DictationError planInactive() { return of(Kind::planInactive); }

    bool operator==(const DictationError &) const = default;

    // What the user reads; the technical descriptions never reach it.
    DictationErrorMessage uiMessage() const;

    // For logs and test output; never shown to users.
    QString debugDescription() const;
};

QString dictationErrorKindName(DictationError::Kind kind);

} // namespace solvane
