/*
 * Logs each recognizer call as a formatted string and leaves the choice of locale to
 * PocketSphinxRecognizer::resolveLocale over the installed list. It keeps the handlers of a
 * started session so the test can deliver engine callbacks. A held startSession awaits a Waker
 * that releaseStart() or the destructor fires.
 */
#include "AudioInput/FakeSpeechRecognizer.h"

#include "AudioInput/PocketSphinxRecognizer.h"
#include "Foundation/Waker.h"

namespace solvane {

FakeSpeechRecognizer::~FakeSpeechRecognizer()
{
    if (m_startWaker)
        m_startWaker->fire(false);
}

void FakeSpeechRecognizer::releaseStart()
{
    // Also clears the hold, so later sessions start at once.
    m_holdStart = false;
    if (auto waker = std::exchange(m_startWaker, nullptr))
        waker->fire(true);
}

std::optional<QString> FakeSpeechRecognizer::resolveLocale(const QString &preferred, bool requiresOnDevice) const
{
    // m_calls is mutable so this const method can log; requiresOnDevice is logged but plays no
    // part in the choice.
    m_calls.append(QStringLiteral("resolveLocale(%1, %2)").arg(preferred, requiresOnDevice ? "true" : "false"));
    return PocketSphinxRecognizer::resolveLocale(preferred, m_locales);
}

QCoro::Task<Result<Unit, QString>> FakeSpeechRecognizer::startSession(QString locale, bool requiresOnDevice,
                                                                      std::optional<QString> inputDeviceUID,
                                                                      SpeechSessionHandlers handlers)
{
    m_calls.append(QStringLiteral("startSession(%1, %2, %3)")
                       .arg(locale, requiresOnDevice ? "true" : "false", inputDeviceUID.value_or("none")));
    // Logged before waiting, so calls() already shows a start that is held.
    if (m_holdStart) {
        auto waker = std::make_shared<Waker>();
        m_startWaker = waker;
        WakerAwaiter awaiter(waker);
        co_await awaiter;
    }
    // A failure keeps the previous handlers and leaves the recognizer not running.
    if (m_startFailure)
        co_return Result<Unit, QString>(*m_startFailure);
    m_handlers = std::move(handlers);
    m_running = true;
    co_return Result<Unit, QString>(Unit{});
}

QCoro::Task<std::optional<QString>> FakeSpeechRecognizer::stopSession()
{
    m_calls.append(QStringLiteral("stopSession"));
    // Only a running session gives the transcript. For example, start then stop gives the text,
    // and a second stop gives nullopt.
    const bool wasRunning = std::exchange(m_running, false);
    co_return wasRunning ? m_finalTranscript : std::nullopt;
}

} // namespace solvane
