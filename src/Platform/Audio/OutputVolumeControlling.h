#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

namespace solvane {

// The default output device's volume: one level for the whole device (the
// average of its channels, 1 = 100 %, above 1 when amplified) and the exact
// per-channel volumes behind it, in the sound server's units.
struct OutputVolumeState
{
    QString uid;
    float volume = 0;
    std::vector<quint32> channelVolumes;

    bool operator==(const OutputVolumeState &) const = default;
};

// The default output's volume, read and set by the device's persistent UID.
// Operations never block the calling thread and report no errors: a device
// that cannot be found or read gives nothing, a write that fails is ignored.
class OutputVolumeControlling
{
public:
    virtual ~OutputVolumeControlling() = default;

    // The default output, or nothing when there is none, its volume cannot be
    // set or a read fails.
    virtual QCoro::Task<std::optional<OutputVolumeState>> defaultOutput() = 0;

    // The current state of the device with `uid`, or nothing.
    virtual QCoro::Task<std::optional<OutputVolumeState>> volume(QString uid) = 0;

    // Sets the device's level to `volume` (clamped to 0...1) by scaling every
    // channel by the same factor, so the balance between channels is kept.
    virtual QCoro::Task<void> setVolume(float volume, QString uid) = 0;

    // Sets the exact per-channel volumes (as read before); a list that does
    // not match the device's channel count is ignored.
    virtual QCoro::Task<void> setChannelVolumes(std::vector<quint32> channelVolumes, QString uid) = 0;
};

} // namespace solvane
