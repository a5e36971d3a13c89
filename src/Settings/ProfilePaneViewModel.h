#pragma once

#include "Preferences/UserProfile.h"
#include "Settings/SettingsFailureText.h"
#include "Settings/SettingsRecordSync.h"

#include <QObject>
#include <memory>

namespace solvane {

class Clock;
class ProfileSyncService;

// The user's profile as the profile pane edits it: five texts that load from
// the backend and save back after every change (typing waits for a pause).
// The window's user chip reads the name. Lives as long as its window. Main
// thread.
class ProfilePaneViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration typingPause = std::chrono::milliseconds(300);
    static QString loadFailedMessage() { return QStringLiteral("Couldn't load your profile."); }
    static QString saveFailedMessage() { return QStringLiteral("Couldn't save. Check your connection."); }

    enum class Field { name, role, company, nativeLanguage, communicationLanguage };

    ProfilePaneViewModel(std::shared_ptr<ProfileSyncService> profileSync, std::shared_ptr<Clock> clock,
                         QObject *parent = nullptr);
    ~ProfilePaneViewModel() override;

    const QString &name() const { return m_profile.name; }
    const QString &role() const { return m_profile.role; }
    const QString &company() const { return m_profile.company; }
    // The empty text is no language chosen.
    const QString &nativeLanguage() const { return m_profile.nativeLanguage; }
    const QString &communicationLanguage() const { return m_profile.communicationLanguage; }
    QString value(Field field) const;

    // Edits: the text fields' typing saves after a pause, a chosen language
    // at once.
    void setValue(Field field, const QString &value);

    UserProfile snapshot() const { return m_profile; }
    bool isLoaded() const { return m_sync.isLoaded(); }
    bool loadFailed() const { return m_sync.loadFailed(); }
    bool saveFailed() const { return m_sync.saveFailed(); }
    // The notice of a failed save: the backend named when it was the cause.
    QString saveFailedText() const { return saveFailedNotice(m_sync.saveError()); }
    bool isSaving() const { return m_sync.isSaving(); }
    const std::optional<UserProfile> &lastSaved() const { return m_sync.lastSaved(); }

    // Never fails towards the caller.
    QCoro::Task<void> load();
    QCoro::Task<void> persist();

signals:
    void changed();

private:
    std::shared_ptr<ProfileSyncService> m_profileSync;
    UserProfile m_profile;
    SettingsRecordSync<UserProfile> m_sync;
};

} // namespace solvane
