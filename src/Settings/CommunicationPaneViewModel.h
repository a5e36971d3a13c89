#pragma once

#include "Preferences/StylePreferences.h"
#include "Settings/SettingsFailureText.h"
#include "Settings/SettingsRecordSync.h"

#include <QObject>
#include <memory>

namespace solvane {

class Clock;
class ProfileSyncService;

// The user's writing style as the writing style pane edits it: five choices
// that load from the backend and save back after every change. Lives as long
// as its window. Main thread.
class CommunicationPaneViewModel : public QObject
{
    Q_OBJECT
public:
    static QString loadFailedMessage() { return QStringLiteral("Couldn't load your writing style."); }
    static QString saveFailedMessage() { return QStringLiteral("Couldn't save. Check your connection."); }

    enum class Field { tone, length, directness, polish, emoji };

    CommunicationPaneViewModel(std::shared_ptr<ProfileSyncService> profileSync, std::shared_ptr<Clock> clock,
                               QObject *parent = nullptr);
    ~CommunicationPaneViewModel() override;

    std::optional<QString> value(Field field) const;
    // A choice saves at once; choosing the chosen option again saves nothing.
    void setValue(Field field, const std::optional<QString> &value);

    StylePreferences snapshot() const { return m_style; }
    bool isLoaded() const { return m_sync.isLoaded(); }
    bool loadFailed() const { return m_sync.loadFailed(); }
    bool saveFailed() const { return m_sync.saveFailed(); }
    // The notice of a failed save: the backend named when it was the cause.
    QString saveFailedText() const { return saveFailedNotice(m_sync.saveError()); }
    bool isSaving() const { return m_sync.isSaving(); }
    const std::optional<StylePreferences> &lastSaved() const { return m_sync.lastSaved(); }

    // Never fails towards the caller.
    QCoro::Task<void> load();
    QCoro::Task<void> persist();

signals:
    void changed();

private:
    std::optional<QString> &slot(Field field);

    std::shared_ptr<ProfileSyncService> m_profileSync;
    StylePreferences m_style;
    SettingsRecordSync<StylePreferences> m_sync;
};

} // namespace solvane
