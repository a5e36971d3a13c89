#pragma once

#include "Account/AccountError.h"
#include "Foundation/Result.h"
#include "Preferences/StylePreferences.h"
#include "Preferences/UserProfile.h"

#include <QCoro/QCoroTask>

namespace solvane {

// Reads and saves the signed-in user's profile and writing style, which live
// on the backend. Main thread; every operation may fail.
class ProfileSyncService
{
public:
    using VoidResult = Result<Unit, AccountError>;

    virtual ~ProfileSyncService() = default;
    virtual QCoro::Task<Result<UserProfile, AccountError>> fetchProfile() = 0;
    virtual QCoro::Task<VoidResult> saveProfile(UserProfile profile) = 0;
    // Writes the profile's communication language and nothing else.
    virtual QCoro::Task<VoidResult> saveCommunicationLanguage(QString language) = 0;
    virtual QCoro::Task<Result<StylePreferences, AccountError>> fetchStyle() = 0;
    virtual QCoro::Task<VoidResult> saveStyle(StylePreferences style) = 0;
};

} // namespace solvane
