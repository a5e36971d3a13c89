/*
 * Reads and sets the default output sink's volume over one PulseAudio connection that every call
 * shares. Each public coroutine builds a job that captures the shared connection and hands it to
 * runOnWorker. There, blocking helpers issue an operation under the context lock and wait on a
 * PulseReply until a single deadline taken when the job starts. The C callbacks get a
 * heap-allocated shared_ptr to that reply as userdata, so the reply stays alive even after the
 * waiter stops waiting, and each callback frees that holder on its final call. Setting a volume
 * first reads the sink back, then writes values for each channel.
 */
#include "Platform/Audio/PulseAudioOutputVolume.h"

#include "Foundation/Worker.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Platform/Audio/PulseAudioContext.h"

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace solvane {

namespace {

using Deadline = PulseAudioContext::Deadline;

// Each call, however many round trips it takes, ends within this.
constexpr auto callTimeout = std::chrono::seconds(2);

// Taken once per job and passed down. Every round trip of a job shares the same two-second budget,
// for example the two sink reads and the one write of setVolume.
Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + callTimeout;
}

// Filled from one sink_info callback. A default-constructed reading (found false, zero channels)
// stands for no sink or a failed request.
struct SinkReading
{
    bool found = false;
    QString name;
    pa_cvolume volume{};
    bool settable = true;
};

void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *reply = static_cast<std::shared_ptr<PulseReply<SinkReading>> *>(userdata);
    // A matching sink arrives with eol 0. The holder is kept, because the end-of-list call (eol
    // nonzero, info null) still follows and frees it.
    if (eol == 0 && info) {
        SinkReading reading;
        reading.found = true;
        reading.name = QString::fromUtf8(info->name);
        reading.volume = info->volume;
        reading.settable = info->volume.channels > 0;
        (*reply)->complete(reading);
        return;
    }
    (*reply)->complete(SinkReading{});
    // End of list or error: the reply is completed with an empty reading and the holder is freed
    // here, since no later call uses it.
    delete reply;
}

void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    // The server answers once, so this call frees the holder. An empty QString means the server
    // names no default sink.
    auto *reply = static_cast<std::shared_ptr<PulseReply<QString>> *>(userdata);
    (*reply)->complete(info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString());
    delete reply;
}

void success(pa_context *, int ok, void *userdata)
{
    auto *reply = static_cast<std::shared_ptr<PulseReply<bool>> *>(userdata);
    (*reply)->complete(ok != 0);
    delete reply;
}

std::optional<OutputVolumeState> stateOf(const SinkReading &reading)
{
    // Example: channels at 65536 and 32768 average to 49152, which gives a level of 49152 / 65536
    // = 0.75. The raw per-channel values are kept for setChannelVolumes.
    if (!reading.found || reading.volume.channels == 0)
        return std::nullopt;
    OutputVolumeState state;
    state.uid = reading.name;
    state.volume = float(double(pa_cvolume_avg(&reading.volume)) / PA_VOLUME_NORM);
    for (unsigned i = 0; i < reading.volume.channels; ++i)
        state.channelVolumes.push_back(reading.volume.values[i]);
    return state;
}

// The blocking forms, for the worker thread.
std::optional<QString> defaultSinkNameNow(PulseAudioContext &context, Deadline deadline)
{
    auto reply = std::make_shared<PulseReply<QString>>();
    const bool issued = context.withLock(deadline, [&](pa_context *c) {
        // The holder stays alive if the wait ends first, and the callback deletes it. When the
        // operation cannot be issued, no callback will ever run, so the holder is deleted here and
        // the reply completed at once.
        auto *holder = new std::shared_ptr<PulseReply<QString>>(reply);
        if (pa_operation *op = pa_context_get_server_info(c, &serverInfo, holder))
            pa_operation_unref(op);
        else {
            delete holder;
            reply->complete(QString());
        }
    });
    // When withLock could not run the request, there is no answer to wait for.
    if (!issued)
        return std::nullopt;
    const auto name = reply->wait(deadline);
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

std::optional<OutputVolumeState> sinkStateNow(PulseAudioContext &context, const QString &uid, Deadline deadline)
{
    // The system-default placeholder and an empty UID name no sink, so no request is made.
    if (uid.isEmpty() || uid == AudioDeviceEnumerating::systemDefaultUID)
        return std::nullopt;
    auto reply = std::make_shared<PulseReply<SinkReading>>();
    const QByteArray name = uid.toUtf8();
    const bool issued = context.withLock(deadline, [&](pa_context *c) {
        auto *holder = new std::shared_ptr<PulseReply<SinkReading>>(reply);
        if (pa_operation *op = pa_context_get_sink_info_by_name(c, name.constData(), &sinkInfo, holder))
            pa_operation_unref(op);
        else {
            delete holder;
            reply->complete(SinkReading{});
        }
    });
    if (!issued)
        return std::nullopt;
    const auto reading = reply->wait(deadline);
    // A sink that reports zero channels cannot be set and counts as not found.
    if (!reading || !reading->settable)
        return std::nullopt;
    return stateOf(*reading);
}

void setChannelVolumesNow(PulseAudioContext &context, const std::vector<quint32> &channelVolumes, const QString &uid,
                          Deadline deadline)
{
    const auto current = sinkStateNow(context, uid, deadline);
    // The write goes ahead only when the sink still exists with the same channel count and that
    // count fits a pa_cvolume. Each value is capped at PA_VOLUME_MAX.
    if (!current || current->channelVolumes.size() != channelVolumes.size() || channelVolumes.size() > PA_CHANNELS_MAX)
        return;
    pa_cvolume volume{};
    volume.channels = uint8_t(channelVolumes.size());
    for (size_t i = 0; i < channelVolumes.size(); ++i)
        volume.values[i] = std::min<quint32>(channelVolumes[i], PA_VOLUME_MAX);
    auto reply = std::make_shared<PulseReply<bool>>();
    const QByteArray name = uid.toUtf8();
    const bool issued = context.withLock(deadline, [&](pa_context *c) {
        auto *holder = new std::shared_ptr<PulseReply<bool>>(reply);
        if (pa_operation *op = pa_context_set_sink_volume_by_name(c, name.constData(), &volume, &success, holder))
            pa_operation_unref(op);
        else {
            delete holder;
            reply->complete(false);
        }
    });
    if (issued)
        reply->wait(deadline); // a failed write goes unnoticed, as the caller reads back what took
}

void setVolumeNow(PulseAudioContext &context, float level, const QString &uid, Deadline deadline)
{
    const auto current = sinkStateNow(context, uid, deadline);
    if (!current)
        return;
    // Only the requested average level is clamped to 0..1. The channels are then scaled from their
    // current values.
    const double target = std::clamp(double(level), 0.0, 1.0);
    std::vector<quint32> channels = current->channelVolumes;
    // One factor for every channel keeps the balance between them.
    for (quint32 &v : channels) {
        // Each channel is scaled by target / current level. Example: channels at 65536 and 32768
        // (level 0.75) with target 0.5 give 43691 and 21845, still in a 2:1 ratio. At level 0
        // there is no ratio to keep, so every channel gets target * PA_VOLUME_NORM.
        const double next = current->volume > 0 ? double(v) * target / double(current->volume)
                                                : target * PA_VOLUME_NORM;
        v = quint32(std::clamp(std::lround(next), 0L, long(PA_VOLUME_MAX)));
    }
    setChannelVolumesNow(context, channels, uid, deadline);
}

} // namespace

// Its own named connection. The copy that each job holds keeps it alive.
PulseAudioOutputVolume::PulseAudioOutputVolume()
    : m_context(std::make_shared<PulseAudioContext>(QStringLiteral("Solvane volume")))
{
}

PulseAudioOutputVolume::~PulseAudioOutputVolume() = default;

// The jobs hold the connection, not this object: one that is destroyed while
// a call runs leaves the call its connection.
QCoro::Task<std::optional<OutputVolumeState>> PulseAudioOutputVolume::defaultOutput()
{
    // Both round trips share one deadline: first the name lookup, then the sink read. If there is
    // no name, there is no state.
    auto job = [context = m_context]() -> std::optional<OutputVolumeState> {
        const Deadline deadline = deadlineFromNow();
        const auto name = defaultSinkNameNow(*context, deadline);
        return name ? sinkStateNow(*context, *name, deadline) : std::nullopt;
    };
    std::optional<OutputVolumeState> state = co_await runOnWorker(std::move(job));
    co_return state;
}

QCoro::Task<std::optional<OutputVolumeState>> PulseAudioOutputVolume::volume(QString uid)
{
    auto job = [context = m_context, uid] { return sinkStateNow(*context, uid, deadlineFromNow()); };
    std::optional<OutputVolumeState> state = co_await runOnWorker(std::move(job));
    co_return state;
}

QCoro::Task<void> PulseAudioOutputVolume::setVolume(float level, QString uid)
{
    auto job = [context = m_context, level, uid] { setVolumeNow(*context, level, uid, deadlineFromNow()); };
    co_await runOnWorker(std::move(job));
}

QCoro::Task<void> PulseAudioOutputVolume::setChannelVolumes(std::vector<quint32> channelVolumes, QString uid)
{
    auto job = [context = m_context, channelVolumes, uid] {
        setChannelVolumesNow(*context, channelVolumes, uid, deadlineFromNow());
    };
    co_await runOnWorker(std::move(job));
}

} // namespace solvane
