/*
 * Keeps the device list, the known flag, the lookup log and the subscribers under one mutex. plug,
 * unplug and setListKnown change state under the lock and then call notify() after releasing it.
 * Each subscriber is a shared Subscriber record held both by m_subscribers and by the
 * FakeSubscription handle given to the caller. Destroying that handle marks the record inactive
 * and removes it from the list.
 */
#include "Platform/Audio/FakeAudioDevices.h"

#include <algorithm>

namespace solvane {

// Shared by the list and its handle; active turns false when the handle is destroyed, so a
// notify() working from an earlier copy of the list skips it.
struct FakeAudioDevices::Subscriber
{
    std::function<void()> onChange;
    bool active = true;
};

class FakeAudioDevices::FakeSubscription final : public AudioDeviceChanges::Subscription
{
public:
    FakeSubscription(FakeAudioDevices *owner, std::shared_ptr<Subscriber> subscriber)
        : m_owner(owner), m_subscriber(std::move(subscriber))
    {
    }
    // m_owner is a raw pointer, so the FakeAudioDevices must outlive every subscription it handed
    // out.
    ~FakeSubscription() override
    {
        m_subscriber->active = false;
        std::lock_guard lock(m_owner->m_mutex);
        std::erase(m_owner->m_subscribers, m_subscriber);
    }

private:
    FakeAudioDevices *m_owner;
    std::shared_ptr<Subscriber> m_subscriber;
};

AudioInputDevice FakeAudioDevices::device(const QString &uid, const QString &name)
{
    // Example: device("mic", "Mic") gets the handle bytes "id-mic".
    return AudioInputDevice{AudioDeviceID{"id-" + uid.toUtf8()}, uid, name};
}

void FakeAudioDevices::plug(AudioInputDevice device)
{
    {
        std::lock_guard lock(m_mutex);
        m_devices.push_back(std::move(device));
    }
    notify();
}

void FakeAudioDevices::unplug(const QString &uid)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_devices, [&](const AudioInputDevice &d) { return d.uid == uid; });
    }
    notify();
}

void FakeAudioDevices::setListKnown(bool known)
{
    {
        std::lock_guard lock(m_mutex);
        m_listKnown = known;
    }
    notify();
}

bool FakeAudioDevices::isListKnown() const
{
    std::lock_guard lock(m_mutex);
    return m_listKnown;
}

std::vector<AudioInputDevice> FakeAudioDevices::inputDevices() const
{
    std::lock_guard lock(m_mutex);
    // While the list is unknown, callers see no devices; plugged devices are still kept and
    // reappear after setListKnown(true).
    return m_listKnown ? m_devices : std::vector<AudioInputDevice>{};
}

std::optional<AudioDeviceID> FakeAudioDevices::deviceID(const QString &uid) const
{
    std::lock_guard lock(m_mutex);
    // Every asked UID is logged, including systemDefaultUID, which always answers nullopt; lookups
    // do not depend on whether the list is known.
    m_lookups << uid;
    if (uid == systemDefaultUID)
        return std::nullopt;
    for (const auto &d : m_devices) {
        if (d.uid == uid)
            return d.id;
    }
    return std::nullopt;
}

std::unique_ptr<AudioDeviceChanges::Subscription> FakeAudioDevices::subscribe(std::function<void()> onChange)
{
    auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(onChange), true});
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.push_back(subscriber);
    }
    return std::make_unique<FakeSubscription>(this, subscriber);
}

QStringList FakeAudioDevices::lookups() const
{
    std::lock_guard lock(m_mutex);
    return m_lookups;
}

int FakeAudioDevices::subscriberCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_subscribers.size());
}

// Copies the subscribers under the lock and calls them unlocked, so a callback can read the
// devices or drop its own subscription without locking the non-recursive mutex twice.
void FakeAudioDevices::notify()
{
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
        std::lock_guard lock(m_mutex);
        subscribers = m_subscribers;
    }
    for (const auto &s : subscribers) {
        if (s->active)
            s->onChange();
    }
}

} // namespace solvane
