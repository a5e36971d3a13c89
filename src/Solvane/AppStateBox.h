#pragma once

#include "AppCore/AppEnvironment.h"
#include "WindowPolicy/DockController.h"
#include "WindowPolicy/ScreenCaptureController.h"
#include "Updates/UpdaterController.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ScreenAnchor.h"
#include "Shortcuts/GestureTrigger.h"
#include "Shortcuts/ShortcutAction.h"
#include "Solvane/ShellState.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class CommunicationLanguageCache;
class DeepLinkRouter;
class MenuActions;
class MenubarController;
class ObserverLoops;
class SettingsDeepLink;
class SignInGate;
class TriggerDispatch;
struct RewriteStatus;
enum class MenubarAction;

// The running application: owns the composition root, the application's
// state (signed in or not, the side-bar and field-icon policies, deep links)
// and the order in which things start; the work itself is done by the parts
// it owns: the sign-in gate, the trigger dispatch, the menu actions and the
// observer loops. Built locked. Main thread.
class AppStateBox : public QObject
{
    Q_OBJECT
public:
    static const QString openSettingsRequested; // "io.solvane.app.openSettings"
    static const QString usageDidChange;        // "io.solvane.app.usageDidChange"
    static const QString checkoutReturned;      // "io.solvane.app.checkoutReturned"
    static const QString checkoutCancelled;     // "io.solvane.app.checkoutCancelled"

    struct Options
    {
        // Where the io.solvane.app:// links the process receives arrive;
        // without one, links reach the shell only through route().
        DeepLinkRouter *deepLinks = nullptr;
        // Whether the field icon may run at all ("fieldIconEnabled"); read
        // from the user defaults unless given.
        std::optional<bool> fieldIconEnabled;
    };

    // Runs over the services and surfaces the composition root built.
    AppStateBox(std::unique_ptr<AppEnvironment> environment, Options options);
    ~AppStateBox() override;

    AppEnvironment &environment() { return *m_environment; }
    MenubarController &menubar() { return *m_menubar; }
    bool isUnlocked() const { return m_state.isUnlocked; }
    // Which view the next showing of the settings window opens on.
    SettingsDeepLink &settingsDeepLink() const;
    CommunicationLanguageCache &communicationLanguageCache() { return *m_languageCache; }

    SignInGate &signInGate() { return *m_gate; }
    TriggerDispatch &triggerDispatch() { return *m_dispatch; }
    MenuActions &menuActions() { return *m_menuActions; }
    ObserverLoops &observerLoops() { return *m_loops; }

    // Reopening the application: the home window while unlocked.
    void openHome();
    // Routes an io.solvane.app link (checkout returns and account links).
    void route(const QUrl &url);

    // The sign-in gate.
    QCoro::Task<void> handleAuthenticated();
    void relock();
    void evaluateOnboardingGate();

    // Dispatch: the field's top-left corner (global, top-left origin) of the
    // frontmost other application, when it has one.
    QCoro::Task<std::optional<ScreenAnchor>> fieldAnchor();
    bool mayStartSession(std::optional<ScreenAnchor> anchor);
    QCoro::Task<void> dispatch(ShortcutAction action, std::optional<ScreenAnchor> anchor);
    QCoro::Task<void> handleGesture(GestureTrigger trigger);
    void handleMenuAction(MenubarAction action);
    void handleStatus(const RewriteStatus &status);
    // The gesture watcher's question after a first tap: wait for a second?
    bool shouldWaitForDoubleTap() const;

    static QString busyNote();
    static QString waitingNote(const std::optional<QString> &appName);

signals:
    void unlockedChanged(bool unlocked);

private:
    QCoro::Task<void> bootstrap();

    Log m_log{QStringLiteral("shortcuts")};
    NotificationCenter &m_center;
    DeepLinkRouter *m_deepLinks = nullptr;
    std::shared_ptr<MenubarController> m_menubar;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<ScreenCaptureController> m_screenCapture;
    std::unique_ptr<DockController> m_dock;
    std::unique_ptr<UpdaterController> m_updater;
    std::unique_ptr<CommunicationLanguageCache> m_languageCache;

    ShellState m_state;
    std::unique_ptr<SignInGate> m_gate;
    std::unique_ptr<TriggerDispatch> m_dispatch;
    std::unique_ptr<MenuActions> m_menuActions;
    std::unique_ptr<ObserverLoops> m_loops;

    std::optional<ObserverToken> m_openSettingsObserver;
    std::optional<ObserverToken> m_sidebarPolicyObserver;
    std::optional<ObserverToken> m_fieldIconPolicyObserver;
    QMetaObject::Connection m_permissionsObserver;
    QMetaObject::Connection m_didBecomeActiveObserver;
};

} // namespace solvane
