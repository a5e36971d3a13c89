#pragma once

#include "Account/ProfileSyncService.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace solvane {

class Waker;

// The backend's two records in memory. Fetches and saves can be made to fail,
// and saves can be held until released, to see what runs when; every call is
// written to `log` ("fetchProfile", "saveProfile:Ada", "saveStyle:Casual" —
// the name or the tone, "-" when empty).
class FakeProfileSyncService final : public ProfileSyncService
{
public:
    ~FakeProfileSyncService() override;

    QCoro::Task<Result<UserProfile, AccountError>> fetchProfile() override;
    QCoro::Task<VoidResult> saveProfile(UserProfile profile) override;
    QCoro::Task<VoidResult> saveCommunicationLanguage(QString language) override;
    QCoro::Task<Result<StylePreferences, AccountError>> fetchStyle() override;
    QCoro::Task<VoidResult> saveStyle(StylePreferences style) override;

    // Saves wait until release(); each release lets the oldest waiting one go.
    void holdSaves(bool hold) { m_holdSaves = hold; }
    bool releaseOne();
    int waitingSaves() const { return int(m_waiting.size()); }
    // Fetches wait until releaseFetches().
    void holdFetches(bool hold) { m_holdFetches = hold; }
    void releaseFetches();

    UserProfile profile;
    StylePreferences style;
    bool failFetchProfile = false;
    bool failFetchStyle = false;
    bool failSaves = false;
    // What a failed save fails with.
    AccountError saveError = AccountError::network();
    QStringList log;
    std::vector<UserProfile> savedProfiles;
    std::vector<StylePreferences> savedStyles;

private:
    QCoro::Task<void> gate(bool hold, std::vector<std::shared_ptr<Waker>> &queue);

    bool m_holdSaves = false;
    bool m_holdFetches = false;
    std::vector<std::shared_ptr<Waker>> m_waiting;
    std::vector<std::shared_ptr<Waker>> m_fetchWaiting;
};

} // namespace solvane
