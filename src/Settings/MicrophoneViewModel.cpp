/*
 * Holds the microphone choices the card edits and writes each change through AudioInputPreferences
 * at once. It emits `changed` after every edit or device refresh. The methods rely on
 * AudioInputLabels returning labels in the same order as `m_devices`: a label's index is its
 * device's index.
 */
#include "Settings/MicrophoneViewModel.h"

#include "AudioInput/AudioDeviceListObserver.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Platform/Audio/AudioInputLabels.h"

#include <QPointer>

namespace solvane {

// Members initialize in declaration order, so m_prefs and m_enumerator exist before the values
// read from them. Without an enumerator the device list starts empty.
MicrophoneViewModel::MicrophoneViewModel(std::shared_ptr<UserDefaults> defaults,
                                         std::shared_ptr<AudioDeviceEnumerating> enumerator,
                                         std::shared_ptr<AudioDeviceChanges> changes, QObject *parent)
    : QObject(parent)
    , m_prefs(std::move(defaults))
    , m_enumerator(std::move(enumerator))
    , m_inputUID(m_prefs.selectedInputUID())
    , m_lowerMusicWhileSpeaking(m_prefs.lowerMusicWhileSpeaking())
    , m_devices(m_enumerator ? m_enumerator->inputDevices() : std::vector<AudioInputDevice>{})
{
    if (changes) {
        // The callback checks the pointer, so it does nothing once the model is gone.
        m_deviceObserver = std::make_unique<AudioDeviceListObserver>(std::move(changes), [self = QPointer(this)] {
            if (self)
                self->refreshDevices();
        });
    }
}

MicrophoneViewModel::~MicrophoneViewModel() = default;

const QString &MicrophoneViewModel::defaultMicrophoneLabel()
{
    return AudioInputLabels::defaultLabel();
}

void MicrophoneViewModel::setInputUID(const std::optional<QString> &uid)
{
    m_inputUID = uid;
    m_prefs.setSelectedInputUID(uid);
    emit changed();
}

void MicrophoneViewModel::setLowerMusicWhileSpeaking(bool lower)
{
    m_lowerMusicWhileSpeaking = lower;
    m_prefs.setLowerMusicWhileSpeaking(lower);
    emit changed();
}

QStringList MicrophoneViewModel::microphoneOptions() const
{
    return QStringList{defaultMicrophoneLabel()} + AudioInputLabels::labels(m_devices);
}

QString MicrophoneViewModel::microphoneLabel() const
{
    // With no stored choice, or a stored device that is not attached, the default label is shown;
    // the stored UID is kept.
    if (!m_inputUID)
        return defaultMicrophoneLabel();
    const QStringList labels = AudioInputLabels::labels(m_devices);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].uid == *m_inputUID)
            return labels[qsizetype(i)];
    }
    return defaultMicrophoneLabel();
}

void MicrophoneViewModel::setMicrophoneLabel(const QString &label)
{
    const QStringList labels = AudioInputLabels::labels(m_devices);
    const qsizetype index = labels.indexOf(label);
    // The default label is not among the device labels, so choosing it gives index -1 and stores
    // systemDefaultUID.
    setInputUID(index >= 0 ? m_devices[size_t(index)].uid : AudioDeviceEnumerating::systemDefaultUID);
}

void MicrophoneViewModel::refreshDevices()
{
    m_devices = m_enumerator ? m_enumerator->inputDevices() : std::vector<AudioInputDevice>{};
    emit changed();
}

} // namespace solvane
