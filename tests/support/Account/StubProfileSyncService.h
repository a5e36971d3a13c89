#pragma once

#include "Account/ProfileSyncService.h"

#include <mutex>

namespace solvane {

// Keeps the profile and style in memory: nothing reaches a backend and
// nothing fails. For tests whose account service is not the backend one.
class StubProfileSyncService final : public ProfileSyncService
{
public:
    StubProfileSyncService(UserProfile profile, StylePreferences style);

    QCoro::Task<Result<UserProfile, AccountError>> fetchProfile() override;
    QCoro::Task<VoidResult> saveProfile(UserProfile profile) override;
    QCoro::Task<VoidResult> saveCommunicationLanguage(QString language) override;
    QCoro::Task<Result<StylePreferences, AccountError>> fetchStyle() override;
    QCoro::Task<VoidResult> saveStyle(StylePreferences style) override;

private:
    std::mutex m_lock;
    UserProfile m_profile;
    StylePreferences m_style;
};

} // namespace solvane
