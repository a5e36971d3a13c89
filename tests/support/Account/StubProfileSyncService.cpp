/*
 * Keeps the profile and style behind one mutex. Each fetch copies the value out under the lock,
 * and each save replaces it, so a save shows in the next fetch. No operation can fail.
 */
#include "Account/StubProfileSyncService.h"

namespace solvane {

StubProfileSyncService::StubProfileSyncService(UserProfile profile, StylePreferences style)
    : m_profile(std::move(profile))
    , m_style(std::move(style))
{
}

QCoro::Task<Result<UserProfile, AccountError>> StubProfileSyncService::fetchProfile()
{
    // Copied under the lock, and the lock is released before co_return, so the mutex is never held
    // across the return.
    UserProfile copy;
    {
        std::lock_guard lock(m_lock);
        copy = m_profile;
    }
    co_return copy;
}

QCoro::Task<ProfileSyncService::VoidResult> StubProfileSyncService::saveProfile(UserProfile profile)
{
    {
        std::lock_guard lock(m_lock);
        m_profile = std::move(profile);
    }
    co_return Unit{};
}

QCoro::Task<ProfileSyncService::VoidResult> StubProfileSyncService::saveCommunicationLanguage(QString language)
{
    {
        std::lock_guard lock(m_lock);
        // Only the language changes; the other profile fields stay as they were.
        m_profile.communicationLanguage = std::move(language);
    }
    co_return Unit{};
}

QCoro::Task<Result<StylePreferences, AccountError>> StubProfileSyncService::fetchStyle()
{
    StylePreferences copy;
    {
        std::lock_guard lock(m_lock);
        copy = m_style;
    }
    co_return copy;
}

QCoro::Task<ProfileSyncService::VoidResult> StubProfileSyncService::saveStyle(StylePreferences style)
{
    {
        std::lock_guard lock(m_lock);
        m_style = std::move(style);
    }
    co_return Unit{};
}

} // namespace solvane
