#pragma once

#include "Platform/Audio/OutputVolumeControlling.h"

#include <map>
#include <memory>

namespace solvane {

// Output devices in memory, in the sound server's units (65536 = 100 %).
class Waker;

class FakeOutputVolume final : public OutputVolumeControlling
{
public:
    static constexpr quint32 norm = 65536;

    void addDevice(const QString &uid, std::vector<quint32> channelVolumes) { m_devices[uid] = std::move(channelVolumes); }
    void removeDevice(const QString &uid) { m_devices.erase(uid); }
    void setDefault(std::optional<QString> uid) { m_default = std::move(uid); }
    // A device whose volume cannot be set (no default output reported).
    void setSettable(bool settable) { m_settable = settable; }
    // Volume writes land rounded to this many units (a device with coarse steps).
    void setStep(quint32 step) { m_step = step; }
    // defaultOutput() waits until releaseReads(), like a slow sound server.
    void holdReads() { m_holdReads = true; }
    void releaseReads();
    bool isReadWaiting() const { return bool(m_readWaker); }

    std::vector<quint32> channels(const QString &uid) const;
    float level(const QString &uid) const;
    // "set uid 0.150", "channels uid" in call order.
    const std::vector<QString> &writes() const { return m_writes; }

    QCoro::Task<std::optional<OutputVolumeState>> defaultOutput() override;
    QCoro::Task<std::optional<OutputVolumeState>> volume(QString uid) override;
    QCoro::Task<void> setVolume(float volume, QString uid) override;
    QCoro::Task<void> setChannelVolumes(std::vector<quint32> channelVolumes, QString uid) override;

private:
    std::optional<OutputVolumeState> state(const QString &uid) const;

    std::map<QString, std::vector<quint32>> m_devices;
    std::optional<QString> m_default;
    bool m_settable = true;
    quint32 m_step = 1;
    std::vector<QString> m_writes;
    bool m_holdReads = false;
    std::shared_ptr<Waker> m_readWaker;
};

} // namespace solvane
