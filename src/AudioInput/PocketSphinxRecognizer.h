#pragma once

#include "AudioInput/SpeechDecoder.h"
#include "AudioInput/SpeechRecognizing.h"
#include "Foundation/Log.h"
#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/AudioDeviceChanges.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

#include <QStringList>
#include <memory>

namespace solvane {

// Recognition sessions on this computer: the shared audio capture feeds the
// shared speech decoder, and the decoder's transcripts come back here. The
// locales are those whose model is installed. The input counts as gone when
// the device it records from leaves the device list (or, recording from the
// default, when no input is left).
class PocketSphinxRecognizer final : public SpeechRecognizing
{
public:
    PocketSphinxRecognizer(std::shared_ptr<SpeechDecoder> decoder, std::shared_ptr<AudioCapture> capture,
                           std::shared_ptr<AudioDeviceEnumerating> devices,
                           std::shared_ptr<AudioDeviceChanges> deviceChanges);
    ~PocketSphinxRecognizer() override;

    std::optional<QString> resolveLocale(const QString &preferred, bool requiresOnDevice) const override;
    QCoro::Task<Result<Unit, QString>> startSession(QString locale, bool requiresOnDevice,
                                                    std::optional<QString> inputDeviceUID,
                                                    SpeechSessionHandlers handlers) override;
    QCoro::Task<std::optional<QString>> stopSession() override;

    // The locale `preferred` resolves to among `installed`: itself when
    // installed, else the first installed locale of its language in tag
    // order, else nothing. Tags compare with "-" or "_" alike.
    static std::optional<QString> resolveLocale(const QString &preferred, const QStringList &installed);

    // The input level of a buffer: (20·log10(rms) + 50) / 42 within 0 and 1,
    // 0 for silence.
    static float level(const qint16 *samples, qsizetype count);

    static const Log &log();

private:
    struct Life
    {
        PocketSphinxRecognizer *self = nullptr;
    };
    bool inputIsGone() const;

    std::shared_ptr<SpeechDecoder> m_decoder;
    std::shared_ptr<AudioCapture> m_capture;
    std::shared_ptr<AudioDeviceEnumerating> m_devices;
    std::shared_ptr<AudioDeviceChanges> m_deviceChanges;
    std::shared_ptr<Life> m_life;

    // The running session (0: none), and whether its start is still in progress.
    quint64 m_session = 0;
    bool m_starting = false;
    bool m_capturing = false;
    SpeechSessionHandlers m_handlers;
    std::unique_ptr<AudioDeviceChanges::Subscription> m_deviceSubscription;
    std::optional<QString> m_recordingUID; // a chosen device that opened
    bool m_hadInputs = false;
};

} // namespace solvane
