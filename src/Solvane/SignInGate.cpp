#include "Solvane/SignInGate.h"

#include "Account/AccountService.h"
#include "AppCore/AppEnvironment.h"
#include "AppCore/GestureBindingConversions.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Preferences/Preferences.h"
#include "Settings/SettingsDeepLink.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/ShortcutRegistry.h"

#include <QPointer>

namespace solvane {

SignInGate::SignInGate(AppEnvironment &environment, ShellState &state, Steps steps)
    : m_environment(environment)
    , m_state(state)
    , m_steps(std::move(steps))
{
    Q_ASSERT(m_steps.bootstrap && m_steps.forgetUser);
}

SignInGate::~SignInGate()
{
    disconnect(m_accessibilityGate);
}

QCoro::Task<void> SignInGate::handleAuthenticated()
{
    if (m_state.isUnlocked) {
        m_environment.authCoordinator()->finishHandoff(true);
        co_return;
    }
    co_await unlock();
}

QCoro::Task<void> SignInGate::unlock()
{
    if (m_state.isUnlocked)
        co_return;
    m_state.isUnlocked = true;
    const quint64 generation = ++m_state.unlockGeneration;
    emit unlockedChanged(true);
    m_environment.menubar()->setLocked(false);
    QPointer<SignInGate> alive(this);
    // After every await: a relock (or a newer unlock) meanwhile ends this one.
    auto stale = [alive, generation] {
        return !alive || alive->m_state.unlockGeneration != generation || !alive->m_state.isUnlocked;
    };

    auto account = m_environment.accountService();
    const auto session = co_await account->currentSession();
    if (stale())
        co_return;
    const std::optional<QString> userID =
        session && session.value() ? std::optional<QString>(session.value()->userID) : std::nullopt;
    // The user's own excluded applications are back before anything that
    // takes screenshots starts.
    if (userID)
        m_environment.preferences()->restoreUserScoped(*userID);
    co_await m_steps.bootstrap();
    if (stale())
        co_return;
    auto onboarding = m_environment.onboarding();
    onboarding->setCurrentUserID(userID);
    m_environment.permissions()->refresh();
    onboarding->showIfNeeded(m_environment.authCoordinator()->presentedWindowFrame());
    evaluateOnboardingGate();
    co_await onboarding->awaitPendingPresent();
    if (stale())
        co_return;
    m_environment.authCoordinator()->finishHandoff(true);
}

void SignInGate::startGesturesWhenAccessibilityGranted(GestureKinds kinds)
{
    auto permissions = m_environment.permissions();
    permissions->refresh();
    disconnect(m_accessibilityGate);
    if (permissions->status(Permission::accessibility) == PermissionStatus::authorized) {
        m_environment.controlGestureWatcher()->start();
        m_log.info("Control gestures enabled: {}", privateValue(kindNames(kinds)));
        return;
    }
    m_log.info("Control gestures deferred until Accessibility is granted");
    m_accessibilityGate = connect(permissions.get(), &PermissionStatusStore::statusesChanged, this, [this, kinds] {
        if (!m_state.isUnlocked)
            return;
        if (m_environment.permissions()->status(Permission::accessibility) != PermissionStatus::authorized)
            return;
        disconnect(m_accessibilityGate);
        m_environment.controlGestureWatcher()->start();
        m_log.info("Accessibility granted — control gestures enabled: {}", privateValue(kindNames(kinds)));
    });
}

void SignInGate::evaluateOnboardingGate()
{
    if (!m_state.isUnlocked)
        return;
    auto onboarding = m_environment.onboarding();
    const bool needed = onboarding->isSetupNeeded();
    m_environment.menubar()->setOnboardingItemVisible(needed);
    if (!needed)
        onboarding->dismissIfReprompt();
}

void SignInGate::relock()
{
    if (!m_state.isUnlocked)
        return;
    m_state.isUnlocked = false;
    ++m_state.unlockGeneration;
    emit unlockedChanged(false);
    auto menubar = m_environment.menubar();
    menubar->setLocked(true);
    menubar->setOnboardingItemVisible(false);
    m_environment.shortcuts()->unregisterAll();
    // What unlock started stops: a pending Accessibility wait included.
    disconnect(m_accessibilityGate);
    m_environment.controlGestureWatcher()->stop();
    m_environment.leftEdgeWatcher()->stop();
    m_environment.sidePanelController()->hide();
    auto preferences = m_environment.preferences();
    [](std::shared_ptr<Preferences> prefs) -> QCoro::Task<void> { co_await prefs->resetUserScoped(); }(preferences);
    m_environment.onboarding()->setCurrentUserID(std::nullopt);
    m_steps.forgetUser();
    // No destination carries over to the next user.
    m_environment.settingsDeepLink()->clearAll();
    m_environment.settingsWindow()->tearDown();
    m_environment.authCoordinator()->clearForm();
    m_environment.authCoordinator()->showForced();
}

} // namespace solvane
