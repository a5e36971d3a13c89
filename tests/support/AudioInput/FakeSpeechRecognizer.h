#pragma once

#include "AudioInput/SpeechRecognizing.h"

#include <QStringList>
#include <memory>

namespace solvane {

class Waker;

// A recognizer the test drives: it records the calls made, keeps the
// session's handlers, and lets the test deliver partials, finals, errors,
// unavailability and levels as the engine would.
class FakeSpeechRecognizer final : public SpeechRecognizing
{
public:
    ~FakeSpeechRecognizer() override;

    // The locales resolveLocale() chooses from; en-US by default.
    void setInstalledLocales(QStringList locales) { m_locales = std::move(locales); }
    void setStartFailure(QString description) { m_startFailure = std::move(description); }
    // startSession() waits until releaseStart().
    void holdStart() { m_holdStart = true; }
    void releaseStart();
    // What stopSession() gives; nothing by default.
    void setFinalTranscript(std::optional<QString> text) { m_finalTranscript = std::move(text); }

    std::optional<QString> resolveLocale(const QString &preferred, bool requiresOnDevice) const override;
    QCoro::Task<Result<Unit, QString>> startSession(QString locale, bool requiresOnDevice,
                                                    std::optional<QString> inputDeviceUID,
                                                    SpeechSessionHandlers handlers) override;
    QCoro::Task<std::optional<QString>> stopSession() override;

    // The handlers of the last session, even after it stopped (a late
    // delivery from an engine that has not noticed yet).
    const SpeechSessionHandlers &handlers() const { return m_handlers; }
    void partial(const QString &text) const { if (m_handlers.onPartial) m_handlers.onPartial(text); }
    void final(const QString &text) const { if (m_handlers.onFinal) m_handlers.onFinal(text); }
    void error(const QString &text) const { if (m_handlers.onError) m_handlers.onError(text); }
    void unavailable() const { if (m_handlers.onUnavailable) m_handlers.onUnavailable(); }
    void level(float value) const { if (m_handlers.onLevel) m_handlers.onLevel(value); }

    // "resolveLocale(en-US, true)", "startSession(en-US, true, none)", "stopSession".
    QStringList calls() const { return m_calls; }
    bool isRunning() const { return m_running; }
    bool isStarting() const { return bool(m_startWaker); }

private:
    QStringList m_locales{QStringLiteral("en-US")};
    std::optional<QString> m_startFailure;
    std::optional<QString> m_finalTranscript;
    bool m_holdStart = false;
    std::shared_ptr<Waker> m_startWaker;
    SpeechSessionHandlers m_handlers;
    mutable QStringList m_calls;
    bool m_running = false;
};

} // namespace solvane
