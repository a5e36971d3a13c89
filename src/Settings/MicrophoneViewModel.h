#pragma once

#include "Platform/Audio/AudioInputDevice.h"
#include "Preferences/AudioInputPreferences.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace solvane {

class AudioDeviceChanges;
class AudioDeviceEnumerating;
class AudioDeviceListObserver;
class UserDefaults;

// The microphone card's model: the chosen input and the "Lower music while
// speaking" switch, each written to the audio settings the moment it
// changes, and the input devices, kept current while the model lives.
// Options are "Default microphone" and one unique label per device, so a
// label names exactly one device UID. Main thread.
class MicrophoneViewModel : public QObject
{
    Q_OBJECT
public:
    MicrophoneViewModel(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<AudioDeviceEnumerating> enumerator,
                        std::shared_ptr<AudioDeviceChanges> changes, QObject *parent = nullptr);
    ~MicrophoneViewModel() override;

    static const QString &defaultMicrophoneLabel();

    const std::optional<QString> &inputUID() const { return m_inputUID; }
    void setInputUID(const std::optional<QString> &uid);
    bool lowerMusicWhileSpeaking() const { return m_lowerMusicWhileSpeaking; }
    void setLowerMusicWhileSpeaking(bool lower);
    const std::vector<AudioInputDevice> &devices() const { return m_devices; }

    QStringList microphoneOptions() const;
    // The label of the chosen device when it is attached, else "Default
    // microphone" (the stored UID stays).
    QString microphoneLabel() const;
    // A device's label chooses that device; anything else the system default.
    void setMicrophoneLabel(const QString &label);

    void refreshDevices();

signals:
    void changed();

private:
    AudioInputPreferences m_prefs;
    std::shared_ptr<AudioDeviceEnumerating> m_enumerator;
    std::optional<QString> m_inputUID;
    bool m_lowerMusicWhileSpeaking;
    std::vector<AudioInputDevice> m_devices;
    std::unique_ptr<AudioDeviceListObserver> m_deviceObserver;
};

} // namespace solvane
