#pragma once

#include "AppCore/AppEnvironment.h"
#include "AppCore/DockController.h"
#include "AppCore/ScreenCaptureController.h"
#include "AppCore/UpdaterController.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Platform/Taskbar/TaskbarPresence.h"
#include "Shortcuts/GestureKind.h"
#include "Shortcuts/GestureTrigger.h"
#include "Shortcuts/ShortcutAction.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class CommunicationLanguageCache;
class MenubarController;
class SettingsDeepLink;
struct RewriteStatus;
enum class MenubarAction;

// The running application: owns the composition root and, over the tray
// menu, field icon, taskbar and settings window it built, the screen-capture
// and update controllers and the language cache; runs the sign-in gate and
// the observer loops that turn triggers into work. Built locked. Main thread.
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
        // The process's notification centre unless given.
        NotificationCenter *center = nullptr;
        // Whether the field icon may run at all ("fieldIconEnabled"); read
        // from the user defaults unless given.
        std::optional<bool> fieldIconEnabled;
    };

    // Runs over the services and surfaces the composition root built.
    AppStateBox(std::unique_ptr<AppEnvironment> environment, Options options);
    ~AppStateBox() override;

    AppEnvironment &environment() { return *m_environment; }
    MenubarController &menubar() { return *m_menubar; }
    bool isUnlocked() const { return m_isUnlocked; }
    // Which view the next showing of the settings window opens on.
    SettingsDeepLink &settingsDeepLink() const;
    CommunicationLanguageCache &communicationLanguageCache();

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
    QCoro::Task<std::optional<QPointF>> fieldAnchor();
    bool mayStartSession(std::optional<QPointF> anchor);
    QCoro::Task<void> dispatch(ShortcutAction action, std::optional<QPointF> anchor);
    QCoro::Task<void> handleGesture(GestureTrigger trigger);
    void handleMenuAction(MenubarAction action);
    void handleStatus(const RewriteStatus &status);
    // The gesture watcher's question after a first tap: wait for a second?
    bool shouldWaitForDoubleTap() const;

    static QString busyNote() { return QStringLiteral("Still writing your last message"); }
    static QString waitingNote(const std::optional<QString> &appName);

signals:
    void unlockedChanged(bool unlocked);

private:
    QCoro::Task<void> unlock();
    QCoro::Task<void> bootstrap();
    void startGesturesWhenAccessibilityGranted(GestureKinds kinds);
    void configureMenubarMenuSources();
    void startObservers();
    void enableAccessibility(qint32 pid);
    void showNote(const QString &text, std::optional<QPointF> anchor);
    void postOpenSettings();
    void activateSelf();

    QCoro::Task<void> observeMenubar();
    QCoro::Task<void> observeGestures();
    QCoro::Task<void> observeShortcutStream(AsyncStream<ShortcutAction> *stream, bool fieldIcon);
    QCoro::Task<void> observeReveals();
    QCoro::Task<void> observeRewriteStatus();
    QCoro::Task<void> observeAskStatus();
    QCoro::Task<void> observeAppActivations();

    Log m_log{QStringLiteral("shortcuts")};
    NotificationCenter &m_center;
    std::shared_ptr<MenubarController> m_menubar;
    std::unique_ptr<AppEnvironment> m_environment;
    std::shared_ptr<FieldIconControlling> m_fieldIcon;
    std::shared_ptr<SettingsWindowing> m_settingsWindow;
    std::unique_ptr<ScreenCaptureController> m_screenCapture;
    std::unique_ptr<DockController> m_dock;
    std::unique_ptr<UpdaterController> m_updater;
    std::unique_ptr<CommunicationLanguageCache> m_languageCache;
    bool m_fieldIconEnabled = false;

    bool m_isUnlocked = false;
    // Each unlock has its own number; a relock makes the running one stale.
    quint64 m_unlockGeneration = 0;
    bool m_sidebarEnabled = true;
    std::optional<ObserverToken> m_openSettingsObserver;
    std::optional<ObserverToken> m_sidebarPolicyObserver;
    std::optional<ObserverToken> m_fieldIconPolicyObserver;
    QMetaObject::Connection m_permissionsObserver;
    QMetaObject::Connection m_accessibilityGate;
    QMetaObject::Connection m_didBecomeActiveObserver;
    CancellationSource m_observers;
    std::shared_ptr<AppStateBox *> m_self;
};

} // namespace solvane
