#pragma once

#include "AudioInput/DictationError.h"

#include <QString>
#include <optional>

namespace solvane {

// One event of a dictation's stream. Equal by kind and payload.
struct DictationEvent
{
    enum class Kind {
        partial,        // text: an interim transcript while the user still speaks
        final,          // text: the finished transcript after stop()
        silenceStopped, // text: the transcript when the dictator ended on silence
        failed,         // error: the dictation failed after it had started
        level,          // level: the current input level, 0 to 1
    };

    Kind kind = Kind::level;
    QString text;
    std::optional<DictationError> error;
    float level = 0;

    static DictationEvent partial(QString text) { return {Kind::partial, std::move(text), std::nullopt, 0}; }
    static DictationEvent final(QString text) { return {Kind::final, std::move(text), std::nullopt, 0}; }
    static DictationEvent silenceStopped(QString text)
    {
        return {Kind::silenceStopped, std::move(text), std::nullopt, 0};
    }
    static DictationEvent failed(DictationError error) { return {Kind::failed, {}, std::move(error), 0}; }
    static DictationEvent levelOf(float value) { return {Kind::level, {}, std::nullopt, value}; }

    // final, silenceStopped and failed end a dictation.
    bool isTerminal() const { return kind == Kind::final || kind == Kind::silenceStopped || kind == Kind::failed; }

    bool operator==(const DictationEvent &) const = default;

    // For logs and test output; the transcript is shown, so keep it out of logs.
    QString debugDescription() const;
};

} // namespace solvane
