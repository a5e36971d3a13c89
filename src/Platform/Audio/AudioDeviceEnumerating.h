#pragma once

#include "Platform/Audio/AudioInputDevice.h"

#include <QString>
#include <optional>
#include <vector>

namespace solvane {

// The microphones, and the translation of a stored UID back into a device to
// record from. Keeps no state of its own; callable from any thread.
class AudioDeviceEnumerating
{
public:
    virtual ~AudioDeviceEnumerating() = default;

    // The UID that stands for the system's default input.
    static inline const QString systemDefaultUID = QStringLiteral("__system_default__");

    // The devices that can record, in the sound server's order, as known
    // now: never waits for the sound server, so it is empty until the list
    // has first been read and whenever it cannot be (change subscribers hear
    // when it arrives).
    virtual std::vector<AudioInputDevice> inputDevices() const = 0;

    // Whether inputDevices() reflects the sound server: its list has been
    // read since the connection was made, or no server could be reached.
    // Until then an empty list means "not known yet", not "no microphone";
    // change subscribers hear when it becomes known.
    virtual bool isListKnown() const { return true; }

    // Nothing for systemDefaultUID, for a UID no attached device has, and when
    // the lookup fails.
    virtual std::optional<AudioDeviceID> deviceID(const QString &uid) const = 0;
};

} // namespace solvane
