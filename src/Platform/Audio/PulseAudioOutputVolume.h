#pragma once

#include "Platform/Audio/OutputVolumeControlling.h"

#include <memory>

namespace solvane {

class PulseAudioContext;

// The default sink's volume through the sound server. The sink's name is its
// UID; its level is the average of its channel volumes (1 = 100 %). Every
// call runs on a worker thread and ends within two seconds, all its round
// trips to the server included.
class PulseAudioOutputVolume final : public OutputVolumeControlling
{
public:
    PulseAudioOutputVolume();
    ~PulseAudioOutputVolume() override;

    QCoro::Task<std::optional<OutputVolumeState>> defaultOutput() override;
    QCoro::Task<std::optional<OutputVolumeState>> volume(QString uid) override;
    QCoro::Task<void> setVolume(float volume, QString uid) override;
    QCoro::Task<void> setChannelVolumes(std::vector<quint32> channelVolumes, QString uid) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};

} // namespace solvane
