/*
 * Keeps the microphone choices shown to the user, a map from each display label to its device UID,
 * and the chosen label, and keeps the level meter on the chosen device. refresh rebuilds the list
 * and the map from the enumerator and restores the choice from the stored preference. select
 * stores the UID and restarts the meter, while start and stop run the meter on the current choice.
 * startAutoRefresh runs a coroutine that calls refresh after every interval until stopAutoRefresh
 * cancels it or the model is destroyed.
 */
#include "Onboarding/AudioInputPickerModel.h"

#include "Onboarding/MicLevelMeter.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Platform/Audio/AudioInputLabels.h"

namespace solvane {

const QString AudioInputPickerModel::defaultOptionName = AudioInputLabels::defaultLabel();

AudioInputPickerModel::AudioInputPickerModel(std::shared_ptr<AudioDeviceEnumerating> enumerator,
                                             std::unique_ptr<MicLevelMeter> meter, AudioInputPreferences preferences,
                                             std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_options{defaultOptionName}
    , m_selectionName(defaultOptionName)
    , m_meter(std::move(meter))
    , m_enumerator(std::move(enumerator))
    , m_preferences(std::move(preferences))
    , m_clock(std::move(clock))
{
    // Meter updates are passed on as changed, so listeners need only this one signal.
    connect(m_meter.get(), &MicLevelMeter::changed, this, &AudioInputPickerModel::changed);
}

AudioInputPickerModel::~AudioInputPickerModel()
{
    // Cancels the loop; the loop's QPointer check also stops it once the model is gone.
    stopAutoRefresh();
}

std::optional<QString> AudioInputPickerModel::uid(const QString &displayName) const
{
    const auto found = m_displayToUID.constFind(displayName);
    // The default entry is never put into the map, so it yields nothing here.
    return found == m_displayToUID.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void AudioInputPickerModel::refresh()
{
    QStringList options{defaultOptionName};
    QHash<QString, QString> displayToUID;
    const std::vector<AudioInputDevice> devices = m_enumerator->inputDevices();
    const QStringList labels = AudioInputLabels::labels(devices);
    // labels is read in step with devices, one label per device by index.
    for (size_t i = 0; i < devices.size(); ++i) {
        options.append(labels[qsizetype(i)]);
        // If two labels are equal, QHash::insert keeps only the later device's UID.
        displayToUID.insert(labels[qsizetype(i)], devices[i].uid);
    }
    // Both are replaced whole, so a device that has disappeared leaves no stale entry.
    m_options = options;
    m_displayToUID = displayToUID;

    QString selection = defaultOptionName;
    const std::optional<QString> stored = m_preferences.selectedInputUID();
    // A missing preference, the system-default UID, or a stored UID whose device is no longer
    // listed all select the default entry. The stored preference itself is not rewritten.
    if (stored && *stored != AudioDeviceEnumerating::systemDefaultUID) {
        for (const QString &label : m_options) {
            if (m_displayToUID.value(label) == *stored) {
                selection = label;
                break;
            }
        }
    }
    m_selectionName = selection;
    // Emitted on every refresh, even when nothing changed.
    emit changed();
}

std::optional<AudioDeviceID> AudioInputPickerModel::resolveDeviceID(const QString &name) const
{
    // The default entry resolves to nothing, the same result as an unknown name.
    if (name == defaultOptionName)
        return std::nullopt;
    const auto found = m_displayToUID.constFind(name);
    if (found == m_displayToUID.constEnd())
        return std::nullopt;
    // The enumerator's lookup may itself return nothing for a UID.
    return m_enumerator->deviceID(*found);
}

void AudioInputPickerModel::start()
{
    m_meter->start(resolveDeviceID(m_selectionName));
}

void AudioInputPickerModel::stop()
{
    m_meter->stop();
}

void AudioInputPickerModel::select(const QString &name)
{
    m_selectionName = name;
    // The name is not checked against options(); the default entry and any unknown name store
    // systemDefaultUID.
    m_preferences.setSelectedInputUID(uid(name).value_or(AudioDeviceEnumerating::systemDefaultUID));
    m_meter->restart(resolveDeviceID(name));
    emit changed();
}

void AudioInputPickerModel::startAutoRefresh(double intervalSeconds)
{
    // A second call while running is ignored, and the first call's interval stays in effect.
    if (m_autoRefresh)
        return;
    m_autoRefresh.emplace();
    // Seconds become whole milliseconds, truncated: 1.5 gives 1500 ms and 0.0004 gives 0.
    const Duration interval = std::chrono::milliseconds(qint64(intervalSeconds * 1000));
    // The task is not awaited; the loop is ended by the token or by the model's destruction.
    auto task = autoRefreshLoop(this, m_clock, interval, m_autoRefresh->token());
    Q_UNUSED(task);
}

void AudioInputPickerModel::stopAutoRefresh()
{
    if (!m_autoRefresh)
        return;
    // Reset after cancelling, so isAutoRefreshing turns false and a later start gets a new source.
    m_autoRefresh->cancel();
    m_autoRefresh.reset();
}

QCoro::Task<void> AudioInputPickerModel::autoRefreshLoop(QPointer<AudioInputPickerModel> self,
                                                         std::shared_ptr<Clock> clock, Duration interval,
                                                         CancellationToken token)
{
    while (!token.isCancelled()) {
        // The result is not used. Cancellation and the model's lifetime are checked right after,
        // and otherwise the loop refreshes.
        const bool slept = co_await clock->sleep(interval, token);
        Q_UNUSED(slept);
        if (token.isCancelled() || !self)
            co_return;
        self->refresh();
    }
}

} // namespace solvane
