#pragma once

#include "Preferences/UserProfile.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class MenubarController;
class ProfileSyncService;

// The signed-in user's communication language for the tray menu: answered
// from a cache at once while a refresh runs behind it, and saved in the
// background. Main thread.
class CommunicationLanguageCache
{
public:
    static QString saveFailedMessage()
    {
        return QStringLiteral("Couldn't save the language — try again from Solvane's Profile settings.");
    }

    CommunicationLanguageCache(std::shared_ptr<ProfileSyncService> profileSync, QPointer<MenubarController> toasts);
    ~CommunicationLanguageCache();

    // Starts a refresh unless one runs, then answers from the cache.
    std::optional<QString> currentAndRefresh();
    // Saves the language in the background; only that field is written.
    void set(const QString &language);
    // Forgets everything; saves and refreshes under way end without effect.
    void clear();

    bool isRefreshing() const { return m_refreshing; }
    QCoro::Task<void> setAndWait(QString language);

private:
    QCoro::Task<void> refresh(quint64 generation);
    void showSaveFailure();

    std::shared_ptr<ProfileSyncService> m_profileSync;
    QPointer<MenubarController> m_toasts;
    std::optional<UserProfile> m_profile;
    bool m_refreshing = false;
    quint64 m_generation = 0;
    std::shared_ptr<CommunicationLanguageCache *> m_self;
};

} // namespace solvane
