#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <functional>

namespace solvane {

// The sound server's handle of an attached device: opaque to callers, valid
// only while the device is attached and this process runs.
struct AudioDeviceID
{
    QByteArray value;

    bool operator==(const AudioDeviceID &) const = default;
};

// A device that can record. Settings store `uid`, which survives restarts.
struct AudioInputDevice
{
    AudioDeviceID id;
    QString uid;
    QString name;

    bool operator==(const AudioInputDevice &) const = default;
};

inline size_t qHash(const AudioDeviceID &id, size_t seed = 0) { return qHash(id.value, seed); }
inline size_t qHash(const AudioInputDevice &device, size_t seed = 0)
{
    return qHashMulti(seed, device.id.value, device.uid, device.name);
}

} // namespace solvane

template<>
struct std::hash<solvane::AudioDeviceID>
{
    size_t operator()(const solvane::AudioDeviceID &id) const noexcept { return qHash(id); }
};

template<>
struct std::hash<solvane::AudioInputDevice>
{
    size_t operator()(const solvane::AudioInputDevice &device) const noexcept { return qHash(device); }
};
