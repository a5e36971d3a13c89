/*
 * Keeps each output device as its per-channel volumes in units of norm; a device's level is the
 * channel mean divided by norm. defaultOutput() can wait on a Waker until releaseReads(). It
 * answers nullopt when no default is set or the device is marked not settable. Both setters log
 * their call in m_writes, even for unknown devices.
 */
#include "Platform/Audio/FakeOutputVolume.h"

#include "Foundation/Waker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace solvane {

std::vector<quint32> FakeOutputVolume::channels(const QString &uid) const
{
    auto it = m_devices.find(uid);
    return it == m_devices.end() ? std::vector<quint32>{} : it->second;
}

float FakeOutputVolume::level(const QString &uid) const
{
    const auto s = state(uid);
    // -1 marks an unknown device or one with no channels.
    return s ? s->volume : -1;
}

std::optional<OutputVolumeState> FakeOutputVolume::state(const QString &uid) const
{
    auto it = m_devices.find(uid);
    if (it == m_devices.end() || it->second.empty())
        return std::nullopt;
    const double sum = std::accumulate(it->second.begin(), it->second.end(), 0.0);
    // Example: channels {65536, 32768} have a mean of 49152, which gives a level of 0.75.
    return OutputVolumeState{uid, float(sum / double(it->second.size()) / norm), it->second};
}

void FakeOutputVolume::releaseReads()
{
    // The hold is cleared first so reads started afterwards pass straight through; exchange takes
    // the waker, so a second release does nothing.
    m_holdReads = false;
    if (auto waker = std::exchange(m_readWaker, nullptr))
        waker->fire(true);
}

QCoro::Task<std::optional<OutputVolumeState>> FakeOutputVolume::defaultOutput()
{
    if (m_holdReads) {
        auto waker = std::make_shared<Waker>();
        m_readWaker = waker;
        WakerAwaiter awaiter(waker);
        co_await awaiter;
    }
    if (!m_default || !m_settable)
        co_return std::nullopt;
    co_return state(*m_default);
}

QCoro::Task<std::optional<OutputVolumeState>> FakeOutputVolume::volume(QString uid)
{
    co_return state(uid);
}

QCoro::Task<void> FakeOutputVolume::setVolume(float volume, QString uid)
{
    m_writes.push_back(QStringLiteral("set %1 %2").arg(uid).arg(double(volume), 0, 'f', 3));
    auto it = m_devices.find(uid);
    if (it == m_devices.end())
        co_return;
    const auto current = state(uid);
    const double target = std::clamp(double(volume), 0.0, 1.0);
    for (quint32 &v : it->second) {
        // Channels keep their ratios: at level 0.5 with target 0.25, a channel at 40000 becomes
        // 20000. With no current level, or a level of 0, every channel is set to target * norm
        // instead.
        double next = current && current->volume > 0 ? v * target / current->volume : target * norm;
        // Example: with step 1000, 20400 rounds to 20000.
        next = std::round(next / m_step) * m_step;
        v = quint32(next);
    }
    co_return;
}

QCoro::Task<void> FakeOutputVolume::setChannelVolumes(std::vector<quint32> channelVolumes, QString uid)
{
    m_writes.push_back(QStringLiteral("channels %1").arg(uid));
    auto it = m_devices.find(uid);
    // A list of the wrong length is ignored, though the write is still logged.
    if (it != m_devices.end() && it->second.size() == channelVolumes.size())
        it->second = std::move(channelVolumes);
    co_return;
}

} // namespace solvane
