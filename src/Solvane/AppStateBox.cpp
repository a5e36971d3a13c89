/*
 * Wires the running shell together. The constructor builds the screen-capture, dock, updater and
 * language-cache controllers first, then the sign-in gate, the trigger dispatch, the menu actions
 * and the observer loops; later parts take references to earlier ones and to the shared
 * ShellState. Callbacks handed to the environment, the gesture watcher, the popup and the
 * deep-link router hold QPointer guards, so they do nothing once their target is gone. The gate is
 * given bootstrap as its first step, and bootstrap registers policy observers that are dropped
 * again when the gate reports a lock. Most public methods forward to one of the owned parts.
 */
#include "Solvane/AppStateBox.h"

#include "AppCore/ClosureSettingsOpener.h"
#include "SelectionHint/SelectionHint.h"
#include "Billing/BillingNotifications.h"
#include "Foundation/ProcessTuning.h"
#include "Foundation/UserDefaults.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Preferences/PolicyNotifications.h"
#include "Preferences/Preferences.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinator.h"
#include "Settings/SettingsDeepLink.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/GestureBindingConversions.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "Solvane/CommunicationLanguageCache.h"
#include "Solvane/DeepLinkRouter.h"
#include "Solvane/MenuActions.h"
#include "Solvane/ObserverLoops.h"
#include "Solvane/SignInGate.h"
#include "Solvane/TriggerDispatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace solvane {

// Re-exports the shell and billing notification names under this class, so code that holds only
// this class can observe them.
const QString AppStateBox::openSettingsRequested = ShellNotifications::openSettingsRequested();
const QString AppStateBox::usageDidChange = BillingNotifications::usageDidChange;
const QString AppStateBox::checkoutReturned = BillingNotifications::checkoutReturned;
const QString AppStateBox::checkoutCancelled = BillingNotifications::checkoutCancelled;

namespace {

// The longest an unlock waits for the permissions to read the desktop as it is.
constexpr double permissionsSettleSeconds = 3;

// Maps each updater state onto the menu's equivalent. The trailing return covers values outside
// the enum, which fall back to none.
MenubarController::UpdateState menuUpdateState(UpdaterController::State state)
{
    switch (state) {
    case UpdaterController::State::none:
        return MenubarController::UpdateState::none;
    case UpdaterController::State::available:
        return MenubarController::UpdateState::available;
    case UpdaterController::State::ready:
        return MenubarController::UpdateState::ready;
    }
    return MenubarController::UpdateState::none;
}

// Reads a boolean policy from a notification's userInfo. A missing key or a non-bool value yields
// the caller's default, so with the true both callers pass, a notification carrying no info counts
// as the policy being on.
bool policyValue(const Notification &n, const QString &key, bool missing)
{
    const QVariant value = n.userInfo.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : missing;
}

// Each part of the shell gets the few services it works with, and nothing
// else of the environment.

// The desktop as the parts that work on it read it: the clock their waits
// run on, the applications in front and their accessibility trees.
template<typename Services>
void fillDesktop(Services &s, const AppEnvironment &env)
{
    s.clock = env.platform().clock;
    s.workspace = env.platform().workspace;
    s.accessibility = env.platform().accessibility;
}

// Copies the gate's services out of the environment as they are; nothing is checked here.
SignInGate::Services signInGateServices(const AppEnvironment &env)
{
    SignInGate::Services s;
    s.account = env.accountService();
    s.auth = env.authCoordinator();
    s.menubar = env.menubar();
    s.preferences = env.preferences();
    s.onboarding = env.onboarding();
    s.permissions = env.permissions();
    s.gestures = env.controlGestureWatcher();
    s.shortcuts = env.shortcuts();
    s.leftEdge = env.leftEdgeWatcher();
    s.sidePanel = env.sidePanelController();
    s.settingsDeepLink = env.settingsDeepLink();
    s.settingsWindow = env.settingsWindow();
    return s;
}

// Besides the desktop services, the dispatch gets the clipboard, the keyboard hold and the
// surfaces it drives. showSignIn is set only when the environment has an auth coordinator, and
// otherwise stays empty.
TriggerDispatch::Services triggerDispatchServices(const AppEnvironment &env)
{
    TriggerDispatch::Services s;
    fillDesktop(s, env);
    s.clipboard = env.platform().clipboard;
    s.keyboardHold = env.platform().keyboardHold;
    s.popup = env.popupController();
    s.ask = env.askCoordinator();
    s.rewrite = env.rewriteCoordinator();
    s.hud = env.rewriteHUD();
    s.selectionHint = env.selectionHint();
    s.textBridge = env.textBridge();
    s.passwordField = env.passwordField();
    if (auto auth = env.authCoordinator())
        s.showSignIn = [auth] { auth->bringForward(); };
    return s;
}

MenuActions::Services menuActionsServices(const AppEnvironment &env)
{
    MenuActions::Services s;
    s.menubar = env.menubar();
    s.auth = env.authCoordinator();
    s.onboarding = env.onboarding();
    s.settingsDeepLink = env.settingsDeepLink();
    s.settingsBanner = env.settingsBanner();
    s.audioDevices = env.platform().audioDevices;
    // The microphone getter and setter exist only when a user-defaults store does; without one,
    // MenuActions receives empty functions.
    if (auto defaults = env.platform().defaults) {
        s.chosenMicrophone = [defaults] {
            // An unset key reads as an empty string, which the menu's microphone source treats as
            // no selection.
            return defaults->string(AudioInputPreferences::inputDeviceUIDKey).value_or(QString());
        };
        s.chooseMicrophone = [defaults](const QString &uid) {
            defaults->setString(AudioInputPreferences::inputDeviceUIDKey, uid);
        };
    }
    s.openUrl = env.platform().openUrl;
    s.quit = env.platform().quit;
    return s;
}

ObserverLoops::Services observerLoopsServices(const AppEnvironment &env)
{
    ObserverLoops::Services s;
    fillDesktop(s, env);
    s.menubar = env.menubar();
    s.toasts = env.toasts();
    // The preference is read at each call rather than captured once, so a changed preference shows
    // at the next check.
    s.showFieldIcon = [preferences = env.preferences()] { return preferences->system().showFieldIcon; };
    s.shortcuts = env.shortcuts();
    s.gestures = env.controlGestureWatcher();
    s.fieldIcon = env.fieldIcon();
    s.sidePanel = env.sidePanelController();
    s.leftEdge = env.leftEdgeWatcher();
    s.rewrite = env.rewriteCoordinator();
    s.ask = env.askCoordinator();
    return s;
}

} // namespace

// The initialiser list runs in declaration order: m_center, m_deepLinks, m_menubar, then
// m_environment. That order lets the environment be dereferenced before it is moved into
// m_environment, so reordering those fields would read a moved-from pointer.
AppStateBox::AppStateBox(std::unique_ptr<AppEnvironment> environment, Options options)
    : m_center(*environment->notifications())
    , m_deepLinks(options.deepLinks)
    , m_menubar(environment->menubar())
    , m_environment(std::move(environment))
{
    // Later code, including setLocked and the updater callback's first push, uses m_menubar
    // without checking it.
    Q_ASSERT(m_menubar);
    m_screenCapture = std::make_unique<ScreenCaptureController>(m_center);
    m_dock = std::make_unique<DockController>(m_environment->platform().taskbar, m_center);
    m_updater = std::make_unique<UpdaterController>(m_environment->updates());
    // The cache holds only a QPointer to the menubar, so its failure toasts are skipped if the
    // menubar goes first.
    m_languageCache = std::make_unique<CommunicationLanguageCache>(m_environment->profileSync(),
                                                                   QPointer<MenubarController>(m_menubar.get()));

    // Callbacks stored outside this box capture this guard and do nothing once the box is
    // destroyed. Lambdas that capture this directly live in parts or connections the box owns.
    QPointer<AppStateBox> weak(this);
    // The first step runs bootstrap. The second forgets the cached profile and any unsent popup
    // request.
    m_gate = std::make_unique<SignInGate>(signInGateServices(*m_environment), m_state,
                                          SignInGate::Steps{[this] { return bootstrap(); },
                                                            [this] {
                                                                m_languageCache->clear();
                                                                if (auto popup = m_environment->popupController())
                                                                    popup->forgetUnsentRequest();
                                                            }});
    // Re-emits the gate's lock changes as this box's own signal.
    connect(m_gate.get(), &SignInGate::unlockedChanged, this, &AppStateBox::unlockedChanged);
    // What the bootstrap registered ends with the session; the next unlock
    // registers it again.
    connect(m_gate.get(), &SignInGate::unlockedChanged, this, [this](bool unlocked) {
        if (!unlocked) {
            m_sidebarPolicyObserver.reset();
            m_fieldIconPolicyObserver.reset();
        }
    });
    // The dispatch is given the same ShellState as the gate and the other parts.
    m_dispatch = std::make_unique<TriggerDispatch>(triggerDispatchServices(*m_environment), m_state);
    // The watcher asks the dispatch at each tap, signed in or not.
    if (auto watcher = m_environment->controlGestureWatcher()) {
        // The watcher holds only a QPointer to the dispatch. Once the dispatch is destroyed, both
        // questions answer true and the press callbacks do nothing.
        QPointer<TriggerDispatch> dispatch(m_dispatch.get());
        watcher->setShouldWaitForDoubleTap([dispatch] { return !dispatch || dispatch->shouldWaitForDoubleTap(); });
        watcher->setOnFirstRelease([dispatch] {
            if (dispatch)
                dispatch->tapStarted();
        });
        watcher->setOnSecondPress([dispatch] {
            if (dispatch)
                dispatch->secondPressStarted();
        });
        watcher->setMayTakeKeyboard([dispatch] { return !dispatch || dispatch->mayTakeKeyboard(); });
    }
    // Built after the updater and language cache it references. The loops come last because they
    // take both the dispatch and the menu actions.
    m_menuActions = std::make_unique<MenuActions>(menuActionsServices(*m_environment), m_state, m_center, *m_updater,
                                                  *m_languageCache);
    m_loops = std::make_unique<ObserverLoops>(observerLoopsServices(*m_environment), m_state, m_center, *m_dispatch,
                                              *m_menuActions);

    // The settings' own links, which the coordinators reach through the
    // environment's settings opener, open the window through the menu's actions.
    QPointer<MenuActions> actions(m_menuActions.get());
    // Both routes go through a QPointer to the menu actions, so a settings link arriving after
    // teardown is dropped.
    m_environment->settingsRoutes().setActions(
        [actions](const QString &banner) {
            if (actions)
                actions->openProviderModel(banner);
        },
        [actions] {
            if (actions)
                actions->openUpgrade();
        });
    // Signing out from the settings window relocks the application, which
    // tears the window down.
    m_environment->setOnSignedOut([weak] {
        if (weak)
            weak->relock();
    });
    // A deleted account leaves nothing of its user on this computer.
    m_environment->setOnAccountDeleted([weak] {
        if (weak)
            weak->m_gate->relockForgettingUser();
    });
    const auto defaults = m_environment->platform().defaults;
    // An explicit option wins. Otherwise the stored "fieldIconEnabled" value is read, and without
    // a defaults store the icon is off. For example, no option and a stored true gives true.
    m_state.fieldIconEnabled =
        options.fieldIconEnabled.value_or(defaults && defaults->boolValue(QStringLiteral("fieldIconEnabled"), false));

    // Needs m_state and the language cache, both set above.
    m_menuActions->configureMenuSources();

    QPointer<MenubarController> menu(m_menubar.get());
    // Later changes reach the menu through this callback. The next line pushes the state the
    // updater has now, so the menu is right before any change arrives.
    m_updater->onStateChange = [menu](UpdaterController::State state) {
        if (menu)
            menu->setUpdateState(menuUpdateState(state));
    };
    m_menubar->setUpdateState(menuUpdateState(m_updater->state()));

    // Setting the handler delivers at once any links that queued before this box existed. Those
    // reach route while the shell is still locked as built, so queued billing links are dropped
    // there and the others go to the auth coordinator.
    if (m_deepLinks) {
        m_deepLinks->setHandler([weak](const QUrl &url) {
            if (weak)
                weak->route(url);
        });
    }

    // The menu shows the locked state until the gate unlocks.
    m_menubar->setLocked(true);
    m_gate->watchWhileSignedOut();

    // The launch decision: a stored session unlocks, else the sign-in window.
    m_environment->authCoordinator()->showIfNeeded([weak] {
        if (weak) {
            // The task starts at once and is not awaited, so this callback returns while the
            // unlock carries on.
            auto task = weak->handleAuthenticated();
            Q_UNUSED(task);
        }
    });

    // Started last among the parts, after every service they reference has been configured.
    m_loops->start();

    if (auto popup = m_environment->popupController()) {
        // The field icon is suspended while a popup is present and resumes when the popup goes
        // away.
        popup->setOnPresenceChanged([weak](bool present) {
            if (!weak)
                return;
            if (present)
                weak->m_environment->fieldIcon()->suspend();
            else
                weak->m_environment->fieldIcon()->resume();
        });
    }

    // Any permission change re-evaluates onboarding. The connection is kept so the destructor can
    // cut it.
    m_permissionsObserver = connect(m_environment->permissions().get(), &PermissionStatusStore::statusesChanged, this,
                                    [this] { evaluateOnboardingGate(); });
    // Only a GUI application reports activation states; in a core-only application this refresh is
    // never connected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_didBecomeActiveObserver = connect(app, &QGuiApplication::applicationStateChanged, this,
                                            [this](Qt::ApplicationState state) {
                                                // Becoming active again rechecks permissions, but
                                                // only while unlocked.
                                                if (state == Qt::ApplicationActive && m_state.isUnlocked)
                                                    m_environment->permissions()->refresh();
                                            });
    }
    m_environment->onboarding()->setOnDidClose([weak] {
        // The onboarding window and its video were the largest things the
        // application held; hand their memory back once they are gone.
        QTimer::singleShot(2000, [] { releaseFreedMemory(); });
        if (weak)
            weak->evaluateOnboardingGate();
    });
    // Open-settings requests are ignored while locked. The token lives as long as the box.
    m_openSettingsObserver.emplace(m_center.addObserver(openSettingsRequested, [this](const Notification &) {
        if (m_state.isUnlocked)
            m_environment->settingsWindow()->show();
    }));
}

// Undoes the registrations the constructor made outside the box's own parts.
AppStateBox::~AppStateBox()
{
    // The loops end first: nothing they wake may reach a part that is gone.
    m_loops.reset();
    // Clears the handler, so links that arrive later queue in the router instead of reaching a
    // destroyed box.
    if (m_deepLinks)
        m_deepLinks->setHandler(nullptr);
    // Members are destroyed before QObject's own teardown would drop these connections. Without
    // this, a status change could reach the environment while it is half destroyed.
    disconnect(m_permissionsObserver);
    disconnect(m_didBecomeActiveObserver);
}

SettingsDeepLink &AppStateBox::settingsDeepLink() const
{
    return *m_environment->settingsDeepLink();
}

void AppStateBox::openHome()
{
    m_menuActions->openHome();
}

// Billing links are handled here; every other host goes to the auth coordinator. A billing link
// with path /success, while unlocked, marks checkout pending, posts checkoutReturned, asks for the
// upgrade view and opens settings. Path /cancel posts checkoutCancelled, and any other billing
// path does nothing.
void AppStateBox::route(const QUrl &url)
{
    if (url.host() == QLatin1String("billing")) {
        // Checkout returns mean nothing to a signed-out application.
        if (!m_state.isUnlocked)
            return;
        if (url.path() == QLatin1String("/success")) {
            // Kept until a plan model confirms it, so a window opened later
            // still follows the upgrade.
            settingsDeepLink().setCheckoutPending(true);
            m_center.post(checkoutReturned);
            settingsDeepLink().requestUpgrade();
            m_menuActions->postOpenSettings();
        } else if (url.path() == QLatin1String("/cancel")) {
            m_center.post(checkoutCancelled);
        }
        return;
    }
    m_environment->authCoordinator()->handleDeepLink(url);
}

// What lives while signed in starts, in this order, once an unlock has read the session.
QCoro::Task<void> AppStateBox::bootstrap()
{
    // Screen capture, the dock icon and the sidebar flag start from the stored preferences; a
    // later sidebar policy notification overrides the flag.
    auto preferences = m_environment->preferences();
    m_screenCapture->start(preferences->privacy().allowScreenCapture);
    m_dock->start(preferences->system().showInDock);
    m_state.sidebarEnabled = preferences->system().showSidebar;

    // A sidebar policy change updates the flag and hides the panel when it is turned off. The
    // token is reset when the gate reports a lock.
    m_sidebarPolicyObserver.emplace(
        m_center.addObserver(PolicyNotifications::solvaneSidebarPolicyChanged(), [this](const Notification &n) {
            m_state.sidebarEnabled = policyValue(n, PolicyNotifications::showSidebarKey(), true);
            if (!m_state.sidebarEnabled)
                m_environment->sidePanelController()->hide();
        }));
    // The field-icon policy is followed only when the icon may run at all. With fieldIconEnabled
    // false, no observer is registered and that policy is ignored.
    if (m_state.fieldIconEnabled) {
        m_fieldIconPolicyObserver.emplace(
            m_center.addObserver(PolicyNotifications::solvaneFieldIconPolicyChanged(), [this](const Notification &n) {
                if (policyValue(n, PolicyNotifications::showFieldIconKey(), true))
                    m_environment->fieldIcon()->start();
                else
                    m_environment->fieldIcon()->stop();
            }));
    }
    m_log.info("Multi-key hotkeys disabled — Control gestures are the triggers");

    // Gestures come from the default bindings, not stored ones. With none enabled, the watcher
    // stays unconfigured and the gate starts no gestures.
    const GestureBindings bindings = GestureBindings::defaultValue();
    auto watcher = m_environment->controlGestureWatcher();
    // Focus following starts whatever the bindings are.
    m_dispatch->startFollowingFocus();
    if (anyEnabled(bindings)) {
        watcher->configure(watcherModifiers(bindings), enabledKinds(bindings));
        m_gate->startGesturesWhenAccessibilityGranted(enabledKinds(bindings));
    }
    m_log.info("Left-edge side bar disabled");
    // What the unlock decides next on the permissions (whether set-up is
    // still needed) reads the desktop as it is: the sound server's device
    // list is empty for a moment after start.
    auto permissions = m_environment->permissions();
    // Waits at most three seconds. The task handed to the gate completes only after this settle.
    co_await permissions->settle(seconds(permissionsSettleSeconds));
}

// The parts' own entry points, under the names the rest of the application uses.

QCoro::Task<void> AppStateBox::handleAuthenticated()
{
    // Returns the gate's task without awaiting it, so the caller decides whether to await.
    return m_gate->handleAuthenticated();
}

void AppStateBox::relock()
{
    m_gate->relock();
}

void AppStateBox::evaluateOnboardingGate()
{
    m_gate->evaluateOnboardingGate();
}

// Static, so it can be called without a box; the texts come from TriggerDispatch.
QString AppStateBox::busyNote()
{
    return TriggerDispatch::busyNote();
}

QString AppStateBox::waitingNote(const std::optional<QString> &appName)
{
    return TriggerDispatch::waitingNote(appName);
}

QCoro::Task<std::optional<ScreenAnchor>> AppStateBox::fieldAnchor()
{
    return m_dispatch->fieldAnchor();
}

bool AppStateBox::mayStartSession(std::optional<ScreenAnchor> anchor)
{
    return m_dispatch->mayStartSession(anchor);
}

QCoro::Task<void> AppStateBox::dispatch(ShortcutAction action, std::optional<ScreenAnchor> anchor)
{
    return m_dispatch->dispatch(action, anchor);
}

QCoro::Task<void> AppStateBox::handleGesture(GestureTrigger trigger)
{
    return m_dispatch->handleGesture(trigger);
}

bool AppStateBox::shouldWaitForDoubleTap() const
{
    return m_dispatch->shouldWaitForDoubleTap();
}

void AppStateBox::handleMenuAction(MenubarAction action)
{
    m_menuActions->handle(action);
}

void AppStateBox::handleStatus(const RewriteStatus &status)
{
    m_loops->handleStatus(status);
}

} // namespace solvane
