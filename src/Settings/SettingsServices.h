#pragma once

#include <functional>
#include <memory>

namespace solvane {

class AccountService;
class BillingService;
class Clock;
class MotionPreference;
class PermissionStatusStore;
class Preferences;
class ProfileSyncService;
class SettingsBannerStore;
class SettingsDeepLink;
class ToastPresenting;
class UrlOpener;

// What the settings window is built from: the composition root's services
// and the process-wide destination flags and banner. Main thread.
struct SettingsServices
{
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<AccountService> account;
    std::shared_ptr<BillingService> billing;
    std::shared_ptr<ProfileSyncService> profileSync;
    std::shared_ptr<PermissionStatusStore> permissions;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<Clock> clock;
    // Short messages under the tray icon, for what outlives the window.
    std::shared_ptr<ToastPresenting> toasts;
    // Without one, everything moves.
    MotionPreference *motion = nullptr;
    SettingsDeepLink *deepLink = nullptr;
    SettingsBannerStore *bannerStore = nullptr;
    // Called once the account was deleted, in place of the window's
    // signed-out callback, so the shell also forgets the user here.
    std::function<void()> onAccountDeleted;
};

} // namespace solvane
