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

constexpr auto deadline = std::chrono::seconds(2);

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
    delete reply;
}

void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
{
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
    if (!reading.found || reading.volume.channels == 0)
        return std::nullopt;
    OutputVolumeState state;
    state.uid = reading.name;
    state.volume = float(double(pa_cvolume_avg(&reading.volume)) / PA_VOLUME_NORM);
    for (unsigned i = 0; i < reading.volume.channels; ++i)
        state.channelVolumes.push_back(reading.volume.values[i]);
    return state;
}

} // namespace

PulseAudioOutputVolume::PulseAudioOutputVolume()
    : m_context(std::make_shared<PulseAudioContext>(QStringLiteral("Solvane volume")))
{
}

PulseAudioOutputVolume::~PulseAudioOutputVolume() = default;

std::optional<QString> PulseAudioOutputVolume::defaultSinkNameNow()
{
    auto reply = std::make_shared<PulseReply<QString>>();
    const bool issued = m_context->withLock([&](pa_context *c) {
        auto *holder = new std::shared_ptr<PulseReply<QString>>(reply);
        if (pa_operation *op = pa_context_get_server_info(c, &serverInfo, holder))
            pa_operation_unref(op);
        else {
            delete holder;
            reply->complete(QString());
        }
    });
    if (!issued)
        return std::nullopt;
    const auto name = reply->wait(deadline);
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

std::optional<OutputVolumeState> PulseAudioOutputVolume::sinkStateNow(const QString &uid)
{
    if (uid.isEmpty() || uid == AudioDeviceEnumerating::systemDefaultUID)
        return std::nullopt;
    auto reply = std::make_shared<PulseReply<SinkReading>>();
    const QByteArray name = uid.toUtf8();
    const bool issued = m_context->withLock([&](pa_context *c) {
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
    if (!reading || !reading->settable)
        return std::nullopt;
    return stateOf(*reading);
}

void PulseAudioOutputVolume::setChannelVolumesNow(const std::vector<quint32> &channelVolumes, const QString &uid)
{
    const auto current = sinkStateNow(uid);
    if (!current || current->channelVolumes.size() != channelVolumes.size() || channelVolumes.size() > PA_CHANNELS_MAX)
        return;
    pa_cvolume volume{};
    volume.channels = uint8_t(channelVolumes.size());
    for (size_t i = 0; i < channelVolumes.size(); ++i)
        volume.values[i] = std::min<quint32>(channelVolumes[i], PA_VOLUME_MAX);
    auto reply = std::make_shared<PulseReply<bool>>();
    const QByteArray name = uid.toUtf8();
    const bool issued = m_context->withLock([&](pa_context *c) {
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

void PulseAudioOutputVolume::setVolumeNow(float level, const QString &uid)
{
    const auto current = sinkStateNow(uid);
    if (!current)
        return;
    const double target = std::clamp(double(level), 0.0, 1.0);
    std::vector<quint32> channels = current->channelVolumes;
    // One factor for every channel keeps the balance between them.
    for (quint32 &v : channels) {
        const double next = current->volume > 0 ? double(v) * target / double(current->volume)
                                                : target * PA_VOLUME_NORM;
        v = quint32(std::clamp(std::lround(next), 0L, long(PA_VOLUME_MAX)));
    }
    setChannelVolumesNow(channels, uid);
}

QCoro::Task<std::optional<OutputVolumeState>> PulseAudioOutputVolume::defaultOutput()
{
    auto job = [this]() -> std::optional<OutputVolumeState> {
        const auto name = defaultSinkNameNow();
        return name ? sinkStateNow(*name) : std::nullopt;
    };
    std::optional<OutputVolumeState> state = co_await runOnWorker(std::move(job));
    co_return state;
}

QCoro::Task<std::optional<OutputVolumeState>> PulseAudioOutputVolume::volume(QString uid)
{
    auto job = [this, uid] { return sinkStateNow(uid); };
    std::optional<OutputVolumeState> state = co_await runOnWorker(std::move(job));
    co_return state;
}

QCoro::Task<void> PulseAudioOutputVolume::setVolume(float level, QString uid)
{
    auto job = [this, level, uid] { setVolumeNow(level, uid); };
    co_await runOnWorker(std::move(job));
}

QCoro::Task<void> PulseAudioOutputVolume::setChannelVolumes(std::vector<quint32> channelVolumes, QString uid)
{
    auto job = [this, channelVolumes, uid] { setChannelVolumesNow(channelVolumes, uid); };
    co_await runOnWorker(std::move(job));
}

} // namespace solvane
