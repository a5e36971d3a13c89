#pragma once

#include "Onboarding/OnboardingCoordinating.h"
#include "Onboarding/OnboardingStep.h"
#include "Onboarding/OnboardingWindowController.h"

#include <memory>

namespace solvane {

class OnboardingViewModel;
class PermissionStatusStore;
class ProfileSyncService;
class UserDefaults;
class Waker;

// Owns the first-run onboarding: one flow model and one window controller for
// the life of the process. It decides on which step the window opens, loads
// the user's records before showing it, and closes a window it opened by
// itself once nothing is missing any more. Main thread.
class OnboardingCoordinator final : public OnboardingCoordinating
{
public:
    // `effects` are the window's; they must outlive the coordinator.
    OnboardingCoordinator(std::shared_ptr<PermissionStatusStore> permissions,
                          std::shared_ptr<ProfileSyncService> profileSync, std::shared_ptr<UserDefaults> defaults,
                          std::function<void(const QString &)> onSaveError, WindowEffects effects,
                          OnboardingWindowController::PickerFactory makePicker = {});
    ~OnboardingCoordinator() override;

    // A change of user empties the flow model; signing out also closes the
    // window.
    void setCurrentUserID(std::optional<QString> userID) override;
    std::optional<QString> currentUserID() const override;
    void forgetUser(const QString &userID) override;
    bool isSetupNeeded() const override;
    void showIfNeeded(std::optional<QRect> handoffFrom) override;
    void showForced() override;
    QCoro::Task<void> awaitPendingPresent() override;
    void dismissIfReprompt() override;
    void setOnDidClose(std::function<void()> callback) override { m_onDidClose = std::move(callback); }

    bool isWindowVisible() const;
    bool openedAsReprompt() const { return m_openedAsReprompt; }
    // The step a presentation opens on, from the stored progress and the
    // store's last statuses.
    OnboardingStep landingStep() const;

    OnboardingViewModel *viewModel() const { return m_vm.get(); }
    OnboardingWindowController *windowController() const { return m_windowController.get(); }

private:
    struct Presentation;

    bool isSetupComplete() const;
    void present(bool asReprompt, std::optional<QRect> handoffFrame);
    static QCoro::Task<void> runPresentation(std::weak_ptr<OnboardingCoordinator *> weak,
                                             std::shared_ptr<Presentation> presentation, OnboardingStep landing,
                                             std::optional<QRect> handoffFrame);

    std::unique_ptr<OnboardingViewModel> m_vm;
    std::unique_ptr<OnboardingWindowController> m_windowController;
    std::shared_ptr<UserDefaults> m_defaults;
    std::function<void()> m_onDidClose;
    bool m_openedAsReprompt = false;
    std::shared_ptr<Presentation> m_pendingPresent;
    // Raised by every change of user: a presentation begun for another user
    // does not show.
    quint64 m_userGeneration = 0;
    std::shared_ptr<OnboardingCoordinator *> m_self;
};

} // namespace solvane
