#pragma once

#include "Platform/Audio/AudioDeviceChanges.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace solvane {

class PulseAudioContext;

// The sound server's recording sources, mirrored from its change events so
// that reading the list never waits on the server. The UID is the source's
// persistent name, the name its description; monitors of outputs are left
// out. Change notifications (of the list and of the server's default input)
// arrive on the main thread.
class PulseAudioDevices final : public AudioDeviceEnumerating, public AudioDeviceChanges
{
public:
    PulseAudioDevices();
    ~PulseAudioDevices() override;

    std::vector<AudioInputDevice> inputDevices() const override;
    bool isListKnown() const override;
    std::optional<AudioDeviceID> deviceID(const QString &uid) const override;
    std::unique_ptr<Subscription> subscribe(std::function<void()> onChange) override;
    // The server's default input (a source name, the UID of the devices
    // above), as of its last change event; subscribers hear of its changes.
    std::optional<QString> defaultInputUID() const;

private:
    struct State;
    class PulseSubscription;
    void ensureListed() const;

    std::shared_ptr<State> m_state;
};

} // namespace solvane
