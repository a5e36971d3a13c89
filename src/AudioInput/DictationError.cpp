/*
 * Builds DictationError values and renders them two ways. uiMessage gives the fixed sentence a
 * user reads and keeps technical descriptions out of it. debugDescription gives the kind name from
 * dictationErrorKindName, plus that text for kinds carrying text, for logs. The factory functions
 * start from of, which sets only the kind, then fill the one or two fields that kind uses.
 */
#include "AudioInput/DictationError.h"

namespace solvane {

DictationError DictationError::languageUnavailable(QString languageName, bool onDeviceOnly)
{
    // Only this kind sets onDeviceOnly; every other error keeps it false, which the defaulted
    // equality also compares.
    DictationError error = of(Kind::languageUnavailable);
    error.text = std::move(languageName);
    error.onDeviceOnly = onDeviceOnly;
    return error;
}

DictationError DictationError::audioEngine(QString description)
{
    DictationError error = of(Kind::audioEngine);
    error.text = std::move(description);
    return error;
}

DictationError DictationError::recognition(QString description)
{
    DictationError error = of(Kind::recognition);
    error.text = std::move(description);
    return error;
}

DictationError DictationError::transcriptionFailed(QString description)
{
    DictationError error = of(Kind::transcriptionFailed);
    error.text = std::move(description);
    return error;
}

// Starts from a default error, so text is empty and onDeviceOnly false; kinds without payload
// differ only by kind.
DictationError DictationError::of(Kind kind)
{
    DictationError error;
    error.kind = kind;
    return error;
}

DictationErrorMessage DictationError::uiMessage() const
{
    // There is no per-application microphone or speech consent on this
    // system, so no message links into the settings.
    switch (kind) {
    case Kind::languageUnavailable:
        // The language name begins the sentence and onDeviceOnly picks the wording, e.g. French
        // with onDeviceOnly true gives "French dictation isn't available on-device. Only US
        // English speech recognition is installed on this computer."
        return {text
                    + (onDeviceOnly
                           ? QStringLiteral(" dictation isn't available on-device. Only US English speech "
                                            "recognition is installed on this computer.")
                           : QStringLiteral(" dictation isn't available on this computer.")),
                std::nullopt};
    // Both technical kinds share one generic sentence; their descriptions appear only in
    // debugDescription.
    case Kind::audioEngine:
    case Kind::recognition:
        return {QStringLiteral("Dictation failed. Try again."), std::nullopt};
    case Kind::transcriptionFailed:
        return {QStringLiteral("Voice dictation isn't available right now — type your prompt instead."), std::nullopt};
    case Kind::micDenied:
        // Recording needs no consent here: what can be missing is the microphone.
        return {QStringLiteral("No microphone found. Connect one and try again."), std::nullopt};
    case Kind::speechDenied:
        return {QStringLiteral("Speech recognition needed."), std::nullopt};
    case Kind::recognizerUnavailable:
        return {QStringLiteral("Dictation isn't available right now."), std::nullopt};
    case Kind::onDeviceUnavailable:
        return {QStringLiteral("On-device dictation isn't available for your locale."), std::nullopt};
    case Kind::noSpeech:
        return {QStringLiteral("Didn't catch anything. Try again."), std::nullopt};
    case Kind::transcriptionOffline:
        return {QStringLiteral("You're offline — Solvane needs a connection."), std::nullopt};
    case Kind::quotaExceeded:
        return {QStringLiteral("You've reached your weekly limit."), std::nullopt};
    case Kind::planInactive:
        return {QStringLiteral("Your plan is inactive. An active subscription is required to continue."), std::nullopt};
    }
    // Reached only for a kind value outside the enumerators, and gives the same generic sentence
    // as an engine failure.
    return {QStringLiteral("Dictation failed. Try again."), std::nullopt};
}

QString dictationErrorKindName(DictationError::Kind kind)
{
    switch (kind) {
    case DictationError::Kind::languageUnavailable: return QStringLiteral("languageUnavailable");
    case DictationError::Kind::audioEngine: return QStringLiteral("audioEngine");
    case DictationError::Kind::recognition: return QStringLiteral("recognition");
    case DictationError::Kind::transcriptionFailed: return QStringLiteral("transcriptionFailed");
    case DictationError::Kind::micDenied: return QStringLiteral("micDenied");
    case DictationError::Kind::speechDenied: return QStringLiteral("speechDenied");
    case DictationError::Kind::recognizerUnavailable: return QStringLiteral("recognizerUnavailable");
    case DictationError::Kind::onDeviceUnavailable: return QStringLiteral("onDeviceUnavailable");
    case DictationError::Kind::noSpeech: return QStringLiteral("noSpeech");
    case DictationError::Kind::transcriptionOffline: return QStringLiteral("transcriptionOffline");
    case DictationError::Kind::quotaExceeded: return QStringLiteral("quotaExceeded");
    case DictationError::Kind::planInactive: return QStringLiteral("planInactive");
    }
    // Returned only for a value outside the enumerators.
    return QStringLiteral("unknown");
}

QString DictationError::debugDescription() const
{
    QString out = dictationErrorKindName(kind);
    switch (kind) {
    case Kind::languageUnavailable:
        // Example: text French with onDeviceOnly true gives languageUnavailable("French",
        // onDeviceOnly: true).
        return out + QStringLiteral("(\"%1\", onDeviceOnly: %2)").arg(text, onDeviceOnly ? "true" : "false");
    case Kind::audioEngine:
    case Kind::recognition:
    case Kind::transcriptionFailed:
        return out + QStringLiteral("(\"%1\")").arg(text);
    // Kinds without payload log as the bare name, e.g. noSpeech.
    default:
        return out;
    }
}

} // namespace solvane
