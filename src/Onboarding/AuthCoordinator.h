#pragma once

#include "Foundation/DesktopScreens.h"
#include "Onboarding/AuthRoute.h"

#include <QRect>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;
class AuthViewModel;
class AuthWindowController;
class Clock;
class CompositorStatus;
class WebAuthenticating;

// The gate between launch and a usable application: shows the sign-in
// window when nobody is signed in, completes account links, and hands over
// to the application once the user is in. Creates its flow model and window
// on first presentation and keeps both. Main thread.
class AuthCoordinator
{
public:
    // Asks the user before an account link replaces the signed-in user.
    using ConfirmReplace = std::function<QCoro::Task<bool>()>;

    // `compositor` is the sign-in window's; it must outlive the coordinator.
    // `screens`: where the window opens.
    AuthCoordinator(std::shared_ptr<AccountService> account, std::shared_ptr<WebAuthenticating> webAuth,
                    std::shared_ptr<Clock> clock, const CompositorStatus &compositor, DesktopScreens screens,
                    ConfirmReplace confirmReplace = {});
    ~AuthCoordinator();

    // Calls `onAuthenticated` when a confirmed session is stored, else shows
    // the welcome screen. Returns at once.
    void showIfNeeded(std::function<void()> onAuthenticated);
    void showForced();
    // The sign-in window in front, on the page the user left it at (the
    // welcome page when it never showed).
    void bringForward();
    // An io.solvane.app link for the account. Links this application did not
    // ask for are dropped without a window. Returns at once.
    void handleDeepLink(const QUrl &url);
    QCoro::Task<void> completeDeepLink(QUrl url);
    void finishHandoff(bool animated);
    // Empties the form (passwords, codes, e-mail, name) for the next person.
    void clearForm();

    std::optional<QRect> presentedWindowFrame() const;
    bool isWindowVisible() const;
    AuthViewModel *viewModel() const { return m_vm.get(); }
    AuthWindowController *windowController() const { return m_windowController.get(); }

    static constexpr double handoffFadeSeconds = 0.28;

private:
    void present(AuthRoute route);
    QCoro::Task<void> decide(std::function<void()> callback);

    std::shared_ptr<AccountService> m_account;
    std::shared_ptr<WebAuthenticating> m_webAuth;
    std::shared_ptr<Clock> m_clock;
    const CompositorStatus &m_compositor;
    DesktopScreens m_screens;
    ConfirmReplace m_confirmReplace;
    std::unique_ptr<AuthViewModel> m_vm;
    std::unique_ptr<AuthWindowController> m_windowController;
    std::function<void()> m_onAuthenticated;
    std::shared_ptr<AuthCoordinator *> m_self;
};

} // namespace solvane
