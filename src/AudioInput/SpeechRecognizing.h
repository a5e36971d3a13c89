#pragma once

#include "Foundation/Result.h"

#include <QString>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// What a recognition session reports. All but onLevel are called on the main
// thread; onLevel is called on the capture thread, once per audio buffer,
// with the buffer's input level (0 to 1).
struct SpeechSessionHandlers
{
    std::function<void(const QString &text)> onPartial;
    std::function<void(const QString &text)> onFinal;
    std::function<void(const QString &description)> onError;
    // The input the session records from went away.
    std::function<void()> onUnavailable;
    std::function<void(float level)> onLevel;
};

// One live speech-recognition session at a time: records the chosen
// microphone and recognises what it hears, with partial transcripts on the
// way. Used on the main thread.
class SpeechRecognizing
{
public:
    virtual ~SpeechRecognizing() = default;

    // The locale to recognise in for `preferred` (a BCP 47 tag such as
    // "en-GB"), or nothing when no installed recogniser fits.
    virtual std::optional<QString> resolveLocale(const QString &preferred, bool requiresOnDevice) const = 0;

    // Starts recording and recognition. Fails with a technical description;
    // nothing runs then. A session still running is stopped first.
    virtual QCoro::Task<Result<Unit, QString>> startSession(QString locale, bool requiresOnDevice,
                                                            std::optional<QString> inputDeviceUID,
                                                            SpeechSessionHandlers handlers) = 0;

    // Ends the session; safe at any time. From the call on no handler runs.
    // Recording stops, and what was heard is recognised to its end: the task
    // gives that final transcript, or nothing when no session ran, when
    // recognition failed, or when it could not finish in time. A start still
    // in progress ends as a failure instead.
    virtual QCoro::Task<std::optional<QString>> stopSession() = 0;
};

} // namespace solvane
