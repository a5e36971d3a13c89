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
    // As the sound server's list just after start: not known until the test
    // says it is (which tells the subscribers). Known from the start by default.
    void setListKnown(bool known);

    std::vector<AudioInputDevice> inputDevices() const override;
    std::optional<AudioDeviceID> deviceID(const QString &uid) const override;
    bool isListKnown() const override;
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
    bool m_listKnown = true;
    mutable QStringList m_lookups;
    std::vector<std::shared_ptr<Subscriber>> m_subscribers;
};

} // namespace solvane
