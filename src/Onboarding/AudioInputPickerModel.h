#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Platform/Audio/AudioInputDevice.h"
#include "Preferences/AudioInputPreferences.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AudioDeviceEnumerating;
class MicLevelMeter;

// The microphone test's device list under unique display names, with
// "Default microphone" first, the chosen entry restored from the audio
// settings, and the level meter kept on the chosen device. Options are told
// apart by the device UID behind each display name. Main thread.
class AudioInputPickerModel : public QObject
{
    Q_OBJECT
public:
    static const QString defaultOptionName;

    AudioInputPickerModel(std::shared_ptr<AudioDeviceEnumerating> enumerator, std::unique_ptr<MicLevelMeter> meter,
                          AudioInputPreferences preferences, std::shared_ptr<Clock> clock,
                          QObject *parent = nullptr);
    ~AudioInputPickerModel() override;

    const QStringList &options() const { return m_options; }
    const QString &selectionName() const { return m_selectionName; }
    MicLevelMeter *meter() const { return m_meter.get(); }
    const std::shared_ptr<Clock> &clock() const { return m_clock; }
    // The UID behind a display name; nothing for the default entry.
    std::optional<QString> uid(const QString &displayName) const;

    void refresh();
    void start();
    void stop();
    void select(const QString &name);
    void startAutoRefresh(double intervalSeconds);
    void stopAutoRefresh();
    bool isAutoRefreshing() const { return m_autoRefresh.has_value(); }

signals:
    // After every refresh and selection, and with every meter change.
    void changed();

private:
    std::optional<AudioDeviceID> resolveDeviceID(const QString &name) const;
    static QCoro::Task<void> autoRefreshLoop(QPointer<AudioInputPickerModel> self, std::shared_ptr<Clock> clock,
                                             Duration interval, CancellationToken token);

    QStringList m_options;
    QString m_selectionName;
    std::unique_ptr<MicLevelMeter> m_meter;
    std::shared_ptr<AudioDeviceEnumerating> m_enumerator;
    AudioInputPreferences m_preferences;
    std::shared_ptr<Clock> m_clock;
    QHash<QString, QString> m_displayToUID;
    std::optional<CancellationSource> m_autoRefresh;
};

} // namespace solvane
