/*
 * Guards everything that acts for a user behind a signed-in session. An unlock reads the session,
 * restores the user's preferences, runs the bootstrap step, then shows onboarding and finishes the
 * sign-in handoff. A relock undoes all of this and returns to the sign-in window. Each unlock
 * numbers itself in the shared ShellState; after every await, a relock, a newer unlock or this
 * object's destruction ends that unlock. The Accessibility wait is one stored connection, and it
 * is dropped on every restart, relock and destruction.
 */
#include "Solvane/SignInGate.h"

#include "Account/AccountService.h"
#include "Preferences/GestureBindingConversions.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Preferences/Preferences.h"
#include "Settings/SettingsDeepLink.h"
#include "Settings/SettingsWindowing.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/ShortcutRegistering.h"
#include "SidePanel/LeftEdgeWatching.h"
#include "SidePanel/SidePanelControlling.h"

#include <QPointer>

namespace solvane {

SignInGate::SignInGate(Services services, ShellState &state, Steps steps)
    : m_s(std::move(services))
    , m_state(state)
    , m_steps(std::move(steps))
{
    Q_ASSERT(m_steps.bootstrap && m_steps.forgetUser);
    Q_ASSERT(m_s.account && m_s.auth && m_s.menubar && m_s.preferences && m_s.onboarding && m_s.permissions &&
             m_s.gestures && m_s.shortcuts && m_s.leftEdge && m_s.sidePanel && m_s.settingsDeepLink &&
             m_s.settingsWindow);
}

SignInGate::~SignInGate()
{
    // Drops a pending Accessibility wait, whose handler captures this.
    disconnect(m_accessibilityGate);
}

QCoro::Task<void> SignInGate::handleAuthenticated()
{
    if (m_state.isUnlocked) {
        // A second session while unlocked only closes the sign-in window and keeps the running
        // unlock.
        m_s.auth->finishHandoff(true);
        co_return;
    }
    co_await unlock();
}

QCoro::Task<void> SignInGate::unlock()
{
    if (m_state.isUnlocked)
        co_return;
    m_state.isUnlocked = true;
    // Suppose the counter is at 4. This unlock takes 5; a relock during an await moves it to 6, so
    // stale() becomes true and this unlock stops.
    const quint64 generation = ++m_state.unlockGeneration;
    // The signed-out watch ends; the bootstrap starts the watcher again once
    // Accessibility allows.
    m_s.gestures->stop();
    emit unlockedChanged(true);
    m_s.menubar->setLocked(false);
    QPointer<SignInGate> alive(this);
    // After every await: a relock (or a newer unlock) meanwhile ends this one.
    auto stale = [alive, generation] {
        return !alive || alive->m_state.unlockGeneration != generation || !alive->m_state.isUnlocked;
    };

    auto account = m_s.account;
    const auto session = co_await account->currentSession();
    if (stale())
        co_return;
    const std::optional<QString> userID =
        session && session.value() ? std::optional<QString>(session.value()->userID) : std::nullopt;
    // The user's own excluded applications are back before anything that
    // takes screenshots starts.
    m_userID = userID;
    if (userID)
        m_s.preferences->restoreUserScoped(*userID);
    co_await m_steps.bootstrap();
    if (stale())
        co_return;
    auto onboarding = m_s.onboarding;
    onboarding->setCurrentUserID(userID);
    m_s.permissions->refresh();
    // Onboarding is placed using the sign-in window's frame, which is why the handoff comes only
    // after it.
    onboarding->showIfNeeded(m_s.auth->presentedWindowFrame());
    evaluateOnboardingGate();
    co_await onboarding->awaitPendingPresent();
    if (stale())
        co_return;
    m_s.auth->finishHandoff(true);
}

void SignInGate::startGesturesWhenAccessibilityGranted(GestureKinds kinds)
{
    auto permissions = m_s.permissions;
    // Refreshes first, so the check below does not read an old status.
    permissions->refresh();
    // Drops any earlier wait, so only the latest request's kinds are started.
    disconnect(m_accessibilityGate);
    if (permissions->status(Permission::accessibility) == PermissionStatus::authorized) {
        m_s.gestures->start();
        m_log.info("Control gestures enabled: {}", privateValue(kindNames(kinds)));
        return;
    }
    m_log.info("Control gestures deferred until Accessibility is granted");
    m_accessibilityGate = connect(permissions.get(), &PermissionStatusStore::statusesChanged, this, [this, kinds] {
        // A grant that arrives while locked is ignored and the wait stays connected.
        if (!m_state.isUnlocked)
            return;
        if (m_s.permissions->status(Permission::accessibility) != PermissionStatus::authorized)
            return;
        // Disconnects before starting, so the watcher starts once per grant.
        disconnect(m_accessibilityGate);
        m_s.gestures->start();
        m_log.info("Accessibility granted — control gestures enabled: {}", privateValue(kindNames(kinds)));
    });
}

void SignInGate::watchWhileSignedOut()
{
    if (m_state.isUnlocked)
        return;
    // No user is signed in, so the default bindings are used instead of a user's own; if none is
    // enabled, nothing watches.
    const GestureBindings bindings = GestureBindings::defaultValue();
    if (!anyEnabled(bindings))
        return;
    m_s.gestures->configure(watcherModifiers(bindings), enabledKinds(bindings));
    m_s.gestures->start();
}

void SignInGate::evaluateOnboardingGate()
{
    if (!m_state.isUnlocked)
        return;
    auto onboarding = m_s.onboarding;
    const bool needed = onboarding->isSetupNeeded();
    m_s.menubar->setOnboardingItemVisible(needed);
    // Once set-up is complete, a set-up window that was reopened is closed too.
    if (!needed)
        onboarding->dismissIfReprompt();
}

void SignInGate::relockForgettingUser()
{
    // The flag lives only for this call, so an ordinary relock keeps the user's data for a return.
    m_forgetUser = true;
    relock();
    m_forgetUser = false;
}

void SignInGate::relock()
{
    if (!m_state.isUnlocked)
        return;
    // Read before anything below can change it.
    const std::optional<QString> forgotten = m_forgetUser ? m_userID : std::nullopt;
    m_userID.reset();
    m_state.isUnlocked = false;
    ++m_state.unlockGeneration;
    emit unlockedChanged(false);
    auto menubar = m_s.menubar;
    menubar->setLocked(true);
    menubar->setOnboardingItemVisible(false);
    m_s.shortcuts->unregisterAll();
    // What unlock started stops: a pending Accessibility wait included.
    disconnect(m_accessibilityGate);
    m_s.gestures->stop();
    m_s.leftEdge->stop();
    m_s.sidePanel->hide();
    auto preferences = m_s.preferences;
    if (forgotten) {
        // The coroutine takes its arguments by value, so the preferences and the ID stay alive
        // across its await. Relock goes on without waiting for it.
        [](std::shared_ptr<Preferences> prefs, QString id) -> QCoro::Task<void> {
            co_await prefs->forgetUserScoped(id);
        }(preferences, *forgotten);
    } else {
        [](std::shared_ptr<Preferences> prefs) -> QCoro::Task<void> { co_await prefs->resetUserScoped(); }(preferences);
    }
    m_s.onboarding->setCurrentUserID(std::nullopt);
    if (forgotten)
        m_s.onboarding->forgetUser(*forgotten);
    m_steps.forgetUser();
    // No destination carries over to the next user.
    m_s.settingsDeepLink->clearAll();
    m_s.settingsWindow->tearDown();
    m_s.auth->clearForm();
    // Runs after the lock flag is cleared, so the call below does start the signed-out gesture
    // watch.
    m_s.auth->showForced();
    watchWhileSignedOut();
}

} // namespace solvane
