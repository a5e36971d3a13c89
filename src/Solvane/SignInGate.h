#pragma once

#include "Foundation/Log.h"
#include "Shortcuts/GestureKind.h"
#include "Solvane/ShellState.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;
class AuthCoordinator;
class ControlGesturing;
class LeftEdgeWatching;
class MenubarController;
class OnboardingCoordinating;
class PermissionStatusStore;
class Preferences;
class SettingsDeepLink;
class SettingsWindowing;
class ShortcutRegistering;
class SidePanelControlling;

// The sign-in gate: nothing that acts for a user runs until a session
// unlocks the application; a relock (sign-out, a lost session) stops all of
// it and shows the sign-in window again. Main thread.
class SignInGate : public QObject
{
    Q_OBJECT
public:
    // What the gate locks and unlocks; every one is required.
    struct Services
    {
        std::shared_ptr<AccountService> account;
        // The sign-in window.
        std::shared_ptr<AuthCoordinator> auth;
        std::shared_ptr<MenubarController> menubar;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<OnboardingCoordinating> onboarding;
        std::shared_ptr<PermissionStatusStore> permissions;
        std::shared_ptr<ControlGesturing> gestures;
        std::shared_ptr<ShortcutRegistering> shortcuts;
        std::shared_ptr<LeftEdgeWatching> leftEdge;
        std::shared_ptr<SidePanelControlling> sidePanel;
        std::shared_ptr<SettingsDeepLink> settingsDeepLink;
        std::shared_ptr<SettingsWindowing> settingsWindow;
    };

    struct Steps
    {
        // Starts what lives while signed in, once the session has been read.
        std::function<QCoro::Task<void>()> bootstrap;
        // Forgets what the application kept for the user beyond the environment.
        std::function<void()> forgetUser;
    };

    SignInGate(Services services, ShellState &state, Steps steps);
    ~SignInGate() override;

    bool isUnlocked() const { return m_state.isUnlocked; }
    // A session is there: unlocks, or only hands the sign-in window off when
    // already unlocked.
    QCoro::Task<void> handleAuthenticated();
    void relock();
    // The signed-in user's account was deleted: relocks, and removes what
    // this computer kept for that user instead of keeping it for a return.
    void relockForgettingUser();
    // Shows the tray's set-up item while set-up is needed.
    void evaluateOnboardingGate();
    // Starts the gesture watcher now, or once Accessibility is granted while unlocked.
    void startGesturesWhenAccessibilityGranted(GestureKinds kinds);
    // While locked the gesture watcher runs too, only so that a gesture can
    // say that it needs a sign-in; an unlock stops it until its own start.
    void watchWhileSignedOut();

signals:
    void unlockedChanged(bool unlocked);

private:
    QCoro::Task<void> unlock();

    Log m_log{QStringLiteral("shortcuts")};
    Services m_s;
    ShellState &m_state;
    Steps m_steps;
    QMetaObject::Connection m_accessibilityGate;
    // Whose session unlocked the application.
    std::optional<QString> m_userID;
    bool m_forgetUser = false;
};

} // namespace solvane
