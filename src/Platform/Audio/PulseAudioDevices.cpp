#include "Platform/Audio/PulseAudioDevices.h"

#include "Foundation/Log.h"
#include "Foundation/MainThread.h"
#include "Platform/Audio/PulseAudioContext.h"

#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <QPointer>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <atomic>
#include <map>

namespace solvane {

namespace {

struct SourceEntry
{
    uint32_t index = 0;
    AudioInputDevice device;
};

} // namespace

struct PulseAudioDevices::State : std::enable_shared_from_this<State>
{
    PulseAudioContext context{QStringLiteral("Solvane devices")};

    mutable std::mutex mutex;
    bool listed = false;
    bool unreachable = false; // the last connection attempt found no server
    std::atomic<bool> connecting = false;
    std::vector<AudioInputDevice> devices;
    std::optional<QString> defaultSource;
    // Server thread only.
    std::vector<SourceEntry> collecting;
    bool listing = false;
    bool relistQueued = false;
    bool unreported = false; // a change seen by a listing that was followed by another
    quint64 nextSubscriber = 1;
    std::map<quint64, std::function<void()>> subscribers;

    // Connects on a worker, one attempt at a time; the listing follows from
    // the connection's ready callback.
    void connectInBackground()
    {
        if (connecting.exchange(true))
            return;
        auto self = shared_from_this();
        (void)QtConcurrent::run([self] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            const bool connected = self->context.ensureConnected(deadline);
            bool settledNow = false;
            if (!connected) {
                std::lock_guard lock(self->mutex);
                settledNow = !self->listed && !self->unreachable;
                self->unreachable = true;
            }
            self->connecting = false;
            // No server: the list is known to be empty.
            if (settledNow)
                self->notify();
        });
    }

    // Stops the server thread before anything it touches goes away.
    ~State() { context.shutdown(); }

    // Server thread, event loop locked. The callbacks get the raw state: the
    // server thread never owns it, and it stops before the state is gone.
    void requestListing(pa_context *c)
    {
        collecting.clear();
        pa_operation *op = pa_context_get_source_info_list(c, &State::sourceInfo, this);
        if (op) {
            listing = true;
            pa_operation_unref(op);
        }
    }

    static void sourceInfo(pa_context *c, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<State *>(userdata);
        if (eol == 0 && info) {
            if (info->monitor_of_sink == PA_INVALID_INDEX && info->name) {
                SourceEntry entry;
                entry.index = info->index;
                entry.device.id = AudioDeviceID{QByteArray(info->name)};
                entry.device.uid = QString::fromUtf8(info->name);
                entry.device.name = QString::fromUtf8(info->description ? info->description : info->name);
                self->collecting.push_back(std::move(entry));
            }
            return;
        }
        self->listing = false;
        std::stable_sort(self->collecting.begin(), self->collecting.end(),
                         [](const SourceEntry &a, const SourceEntry &b) { return a.index < b.index; });
        std::vector<AudioInputDevice> devices;
        for (auto &entry : self->collecting)
            devices.push_back(std::move(entry.device));
        self->collecting.clear();
        {
            std::lock_guard lock(self->mutex);
            // The first list counts as a change too, even an empty one:
            // readers before it were told "not known yet".
            self->unreported = self->unreported || !self->listed || devices != self->devices;
            self->devices = std::move(devices);
            self->listed = true;
            self->unreachable = false;
        }
        if (std::exchange(self->relistQueued, false))
            self->requestListing(c);
        else if (std::exchange(self->unreported, false))
            self->notify();
    }

    // Server thread: asks for the server's default source.
    void requestServerInfo(pa_context *c)
    {
        if (pa_operation *op = pa_context_get_server_info(c, &State::serverInfo, this))
            pa_operation_unref(op);
    }

    static void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<State *>(userdata);
        std::optional<QString> source;
        if (info && info->default_source_name)
            source = QString::fromUtf8(info->default_source_name);
        bool changed = false;
        {
            std::lock_guard lock(self->mutex);
            changed = self->defaultSource != source;
            self->defaultSource = source;
        }
        if (changed)
            self->notify();
    }

    static void subscribeEvent(pa_context *c, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<State *>(userdata);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) {
            self->requestServerInfo(c);
            return;
        }
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        // Coalesce bursts: one listing at a time, one more after it if needed.
        if (self->listing) {
            self->relistQueued = true;
            return;
        }
        self->requestListing(c);
    }

    void notify()
    {
        std::weak_ptr<State> weak = weak_from_this();
        QMetaObject::invokeMethod(
            mainThreadContext(),
            [weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                std::vector<quint64> ids;
                {
                    std::lock_guard lock(self->mutex);
                    for (const auto &[id, fn] : self->subscribers)
                        ids.push_back(id);
                }
                for (quint64 id : ids) {
                    std::function<void()> fn;
                    {
                        std::lock_guard lock(self->mutex);
                        auto it = self->subscribers.find(id);
                        if (it == self->subscribers.end())
                            continue; // removed by an earlier callback
                        fn = it->second;
                    }
                    fn();
                }
            },
            Qt::QueuedConnection);
    }
};

class PulseAudioDevices::PulseSubscription final : public AudioDeviceChanges::Subscription
{
public:
    PulseSubscription(std::shared_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    ~PulseSubscription() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->subscribers.erase(m_id);
    }

private:
    std::shared_ptr<State> m_state;
    quint64 m_id;
};

PulseAudioDevices::PulseAudioDevices()
    : m_state(std::make_shared<State>())
{
    State *state = m_state.get();
    m_state->context.setOnReady([state](pa_context *c) {
        pa_context_set_subscribe_callback(c, &State::subscribeEvent, state);
        pa_operation *op = pa_context_subscribe(
            c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr);
        if (op)
            pa_operation_unref(op);
        state->requestListing(c);
        state->requestServerInfo(c);
    });
    // The server went away: no devices until it is back (the next read
    // reconnects).
    m_state->context.setOnLost([state] {
        bool had = false;
        {
            std::lock_guard lock(state->mutex);
            had = !state->devices.empty();
            state->devices.clear();
            state->defaultSource.reset();
            state->listed = false;
        }
        if (had)
            state->notify();
    });
    m_state->connectInBackground();
}

PulseAudioDevices::~PulseAudioDevices() = default;

std::optional<QString> PulseAudioDevices::defaultInputUID() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->listed)
        m_state->connectInBackground();
    return m_state->defaultSource;
}

void PulseAudioDevices::ensureListed() const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->listed)
            return;
    }
    // Never wait for the server: the caller gets what is known now (nothing
    // without a server), and subscribers hear of the list once it arrives.
    m_state->connectInBackground();
}

std::vector<AudioInputDevice> PulseAudioDevices::inputDevices() const
{
    ensureListed();
    std::lock_guard lock(m_state->mutex);
    return m_state->devices;
}

bool PulseAudioDevices::isListKnown() const
{
    ensureListed();
    std::lock_guard lock(m_state->mutex);
    return m_state->listed || m_state->unreachable;
}

std::optional<AudioDeviceID> PulseAudioDevices::deviceID(const QString &uid) const
{
    if (uid == systemDefaultUID)
        return std::nullopt;
    ensureListed();
    std::lock_guard lock(m_state->mutex);
    for (const auto &device : m_state->devices) {
        if (device.uid == uid)
            return device.id;
    }
    return std::nullopt;
}

std::unique_ptr<AudioDeviceChanges::Subscription> PulseAudioDevices::subscribe(std::function<void()> onChange)
{
    quint64 id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextSubscriber++;
        m_state->subscribers.emplace(id, std::move(onChange));
    }
    // Connecting starts the server's change events.
    m_state->connectInBackground();
    return std::make_unique<PulseSubscription>(m_state, id);
}

} // namespace solvane
