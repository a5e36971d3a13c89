#pragma once

#include "Platform/Audio/AudioDeviceChanges.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace solvane {

// An in-memory device list: tests plug and unplug devices; subscribers are
// called synchronously on every change, and lookups are recorded.
class FakeAudioDevices final : public AudioDeviceEnumerating, public AudioDeviceChanges
{
public:
    FakeAudioDevices() = default;
    explicit FakeAudioDevices(std::vector<AudioInputDevice> devices) : m_devices(std::move(devices)) {}

    // A device whose handle is "id-" + uid.
    static AudioInputDevice device(const QString &uid, const QString &name);

    void plug(AudioInputDevice device);
    void unplug(const QString &uid);

    std::vector<AudioInputDevice> inputDevices() const override;
    std::optional<AudioDeviceID> deviceID(const QString &uid) const override;
    std::unique_ptr<Subscription> subscribe(std::function<void()> onChange) override;

    // Every UID deviceID() was asked for.
    QStringList lookups() const;
    int subscriberCount() const;

private:
    struct Subscriber;
    class FakeSubscription;
    void notify();

    mutable std::mutex m_mutex;
    std::vector<AudioInputDevice> m_devices;
    mutable QStringList m_lookups;
    std::vector<std::shared_ptr<Subscriber>> m_subscribers;
};

} // namespace solvane
