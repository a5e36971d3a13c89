#include "Solvane/AppStateBox.h"

#include "Popup/PopupMetrics.h"
#include "Popup/StatusCapsule.h"

#include "AIClient/AIStreaming.h"
#include "Account/AccountService.h"
#include "AppCore/ClosureSettingsOpener.h"
#include "Billing/BillingNotifications.h"
#include "Solvane/CommunicationLanguageCache.h"
#include "Solvane/DeepLinkRouter.h"
#include "AppCore/GestureBindingConversions.h"
#include "AppCore/SelectionHint.h"
#include "Foundation/ProcessTuning.h"
#include "Foundation/UserDefaults.h"
#include "Masking/ClipboardText.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/PolicyNotifications.h"
#include "Preferences/Preferences.h"
#include "Rewrite/AskCoordinating.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinator.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/ShortcutRegistry.h"
#include "TextBridge/FocusedField.h"

#include <QTimer>
#include <QCoreApplication>
#include <QGuiApplication>

namespace solvane {

const QString AppStateBox::openSettingsRequested = QStringLiteral("io.solvane.app.openSettings");
const QString AppStateBox::usageDidChange = BillingNotifications::usageDidChange;
const QString AppStateBox::checkoutReturned = BillingNotifications::checkoutReturned;
const QString AppStateBox::checkoutCancelled = BillingNotifications::checkoutCancelled;

namespace {

const QStringList settingsLanguages{QStringLiteral("English (US)"),    QStringLiteral("English (UK)"),
                                    QStringLiteral("Spanish"),         QStringLiteral("French"),
                                    QStringLiteral("German"),          QStringLiteral("Portuguese (BR)"),
                                    QStringLiteral("Portuguese"),      QStringLiteral("Japanese"),
                                    QStringLiteral("Chinese (Simplified)")};

bool policyValue(const Notification &n, const QString &key, bool missing)
{
    const QVariant value = n.userInfo.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : missing;
}

} // namespace

AppStateBox::AppStateBox(std::unique_ptr<AppEnvironment> environment, Options options)
    : m_center(options.center ? *options.center : NotificationCenter::defaultCenter())
    , m_menubar(environment->menubar())
    , m_environment(std::move(environment))
    , m_fieldIcon(m_environment->fieldIcon())
    , m_settingsWindow(m_environment->settingsWindow())
    , m_self(std::make_shared<AppStateBox *>(this))
{
    Q_ASSERT(m_menubar);
    m_screenCapture = std::make_unique<ScreenCaptureController>(m_center);
    m_dock = std::make_unique<DockController>(m_environment->platform().taskbar, m_center);
    m_updater = std::make_unique<UpdaterController>(m_environment->updates());

    std::weak_ptr<AppStateBox *> weak = m_self;
    m_environment->settingsRoutes().setActions(
        [weak](const QString &banner) {
            if (auto self = weak.lock()) {
                (*self)->m_environment->settingsBanner()->setProviderModelBanner(banner);
                (*self)->activateSelf();
                (*self)->postOpenSettings();
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                (*self)->activateSelf();
                (*self)->settingsDeepLink().requestUpgrade();
                (*self)->postOpenSettings();
            }
        });
    // Signing out from the settings window relocks the application, which
    // tears the window down.
    m_environment->setOnSignedOut([weak] {
        if (auto self = weak.lock())
            (*self)->relock();
    });
    const auto defaults = m_environment->platform().defaults;
    m_fieldIconEnabled =
        options.fieldIconEnabled.value_or(defaults && defaults->boolValue(QStringLiteral("fieldIconEnabled"), false));

    configureMenubarMenuSources();

    QPointer<MenubarController> menu(m_menubar.get());
    m_updater->onStateChange = [menu](UpdaterController::State state) {
        if (menu)
            menu->setUpdateState(MenubarController::UpdateState(int(state)));
    };
    m_menubar->setUpdateState(MenubarController::UpdateState(int(m_updater->state())));

    DeepLinkRouter::shared().setHandler([weak](const QUrl &url) {
        if (auto self = weak.lock())
            (*self)->route(url);
    });

    m_menubar->setLocked(true);

    // The launch decision: a stored session unlocks, else the sign-in window.
    m_environment->authCoordinator()->showIfNeeded([weak] {
        if (auto self = weak.lock()) {
            auto task = (*self)->handleAuthenticated();
            Q_UNUSED(task);
        }
    });

    startObservers();

    if (auto popup = m_environment->popupController()) {
        popup->setOnPresenceChanged([weak](bool present) {
            auto self = weak.lock();
            if (!self)
                return;
            if (present)
                (*self)->m_fieldIcon->suspend();
            else
                (*self)->m_fieldIcon->resume();
        });
    }

    m_permissionsObserver = connect(m_environment->permissions().get(), &PermissionStatusStore::statusesChanged, this,
                                    [this] { evaluateOnboardingGate(); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_didBecomeActiveObserver = connect(app, &QGuiApplication::applicationStateChanged, this,
                                            [this](Qt::ApplicationState state) {
                                                if (state == Qt::ApplicationActive && m_isUnlocked)
                                                    m_environment->permissions()->refresh();
                                            });
    }
    m_environment->onboarding()->setOnDidClose([weak] {
        // The onboarding window and its video were the largest things the
        // application held; hand their memory back once they are gone.
        QTimer::singleShot(2000, [] { releaseFreedMemory(); });
        if (auto self = weak.lock())
            (*self)->evaluateOnboardingGate();
    });
    m_openSettingsObserver.emplace(m_center.addObserver(openSettingsRequested, [this](const Notification &) {
        if (m_isUnlocked)
            m_settingsWindow->show();
    }));
}

AppStateBox::~AppStateBox()
{
    m_observers.cancel();
    DeepLinkRouter::shared().setHandler(nullptr);
    disconnect(m_permissionsObserver);
    disconnect(m_accessibilityGate);
    disconnect(m_didBecomeActiveObserver);
}

CommunicationLanguageCache &AppStateBox::communicationLanguageCache()
{
    if (!m_languageCache)
        m_languageCache = std::make_unique<CommunicationLanguageCache>(m_environment->profileSync(),
                                                                       QPointer<MenubarController>(m_menubar.get()));
    return *m_languageCache;
}

SettingsDeepLink &AppStateBox::settingsDeepLink() const
{
    return *m_environment->settingsDeepLink();
}

void AppStateBox::activateSelf()
{
    // Our windows raise themselves when shown; there is no application-wide
    // activation on X11.
}

void AppStateBox::postOpenSettings()
{
    m_center.post(openSettingsRequested);
}

void AppStateBox::openHome()
{
    if (!m_isUnlocked)
        return;
    settingsDeepLink().requestHome();
    activateSelf();
    postOpenSettings();
}

void AppStateBox::route(const QUrl &url)
{
    if (url.host() == QLatin1String("billing")) {
        // Checkout returns mean nothing to a signed-out application.
        if (!m_isUnlocked)
            return;
        if (url.path() == QLatin1String("/success")) {
            // Kept until a plan model confirms it, so a window opened later
            // still follows the upgrade.
            settingsDeepLink().setCheckoutPending(true);
            m_center.post(checkoutReturned);
            activateSelf();
            settingsDeepLink().requestUpgrade();
            postOpenSettings();
        } else if (url.path() == QLatin1String("/cancel")) {
            m_center.post(checkoutCancelled);
        }
        return;
    }
    m_environment->authCoordinator()->handleDeepLink(url);
}

void AppStateBox::configureMenubarMenuSources()
{
    std::optional<MenubarMicrophoneSource> microphone;
    if (auto devices = m_environment->platform().audioDevices) {
        auto defaults = m_environment->platform().defaults;
        MenubarMicrophoneSource source;
        source.devices = [devices] {
            QList<MenubarMicrophoneSource::Device> out;
            for (const auto &device : devices->inputDevices())
                out.append({device.uid, device.name});
            return out;
        };
        source.selectedUID = [defaults]() -> std::optional<QString> {
            const QString stored =
                defaults ? defaults->string(AudioInputPreferences::inputDeviceUIDKey).value_or(QString()) : QString();
            if (stored.isEmpty() || stored == AudioDeviceEnumerating::systemDefaultUID)
                return std::nullopt;
            return stored;
        };
        source.select = [defaults](std::optional<QString> uid) {
            if (defaults)
                defaults->setString(AudioInputPreferences::inputDeviceUIDKey,
                                    uid.value_or(AudioDeviceEnumerating::systemDefaultUID));
        };
        microphone = std::move(source);
    }
    std::weak_ptr<AppStateBox *> weak = m_self;
    MenubarLanguageSource language{settingsLanguages,
                                   [weak]() -> std::optional<QString> {
                                       auto self = weak.lock();
                                       if (!self || !(*self)->m_isUnlocked)
                                           return std::nullopt;
                                       return (*self)->communicationLanguageCache().currentAndRefresh();
                                   },
                                   [weak](const QString &option) {
                                       auto self = weak.lock();
                                       if (self && (*self)->m_isUnlocked)
                                           (*self)->communicationLanguageCache().set(option);
                                   }};
    communicationLanguageCache();
    m_menubar->setMenuSources(std::move(microphone), std::move(language));
}

// Sign-in gate ---------------------------------------------------------------

QCoro::Task<void> AppStateBox::handleAuthenticated()
{
    if (m_isUnlocked) {
        m_environment->authCoordinator()->finishHandoff(true);
        co_return;
    }
    co_await unlock();
}

QCoro::Task<void> AppStateBox::unlock()
{
    if (m_isUnlocked)
        co_return;
    m_isUnlocked = true;
    const quint64 generation = ++m_unlockGeneration;
    emit unlockedChanged(true);
    m_menubar->setLocked(false);
    std::weak_ptr<AppStateBox *> alive = m_self;
    // After every await: a relock (or a newer unlock) meanwhile ends this one.
    auto stale = [alive, generation] {
        auto self = alive.lock();
        return !self || (*self)->m_unlockGeneration != generation || !(*self)->m_isUnlocked;
    };

    co_await bootstrap();
    if (stale())
        co_return;
    auto account = m_environment->accountService();
    const auto session = co_await account->currentSession();
    if (stale())
        co_return;
    auto onboarding = m_environment->onboarding();
    onboarding->setCurrentUserID(session && session.value() ? std::optional<QString>(session.value()->userID)
                                                            : std::nullopt);
    m_environment->permissions()->refresh();
    onboarding->showIfNeeded(m_environment->authCoordinator()->presentedWindowFrame());
    evaluateOnboardingGate();
    co_await onboarding->awaitPendingPresent();
    if (stale())
        co_return;
    m_environment->authCoordinator()->finishHandoff(true);
}

QCoro::Task<void> AppStateBox::bootstrap()
{
    auto preferences = m_environment->preferences();
    m_screenCapture->start(preferences->privacy().allowScreenCapture);
    m_dock->start(preferences->system().showInDock);
    m_sidebarEnabled = preferences->system().showSidebar;

    m_sidebarPolicyObserver.emplace(
        m_center.addObserver(PolicyNotifications::solvaneSidebarPolicyChanged(), [this](const Notification &n) {
            m_sidebarEnabled = policyValue(n, PolicyNotifications::showSidebarKey(), true);
            if (!m_sidebarEnabled)
                m_environment->sidePanelController()->hide();
        }));
    if (m_fieldIconEnabled) {
        m_fieldIconPolicyObserver.emplace(
            m_center.addObserver(PolicyNotifications::solvaneFieldIconPolicyChanged(), [this](const Notification &n) {
                if (policyValue(n, PolicyNotifications::showFieldIconKey(), true))
                    m_fieldIcon->start();
                else
                    m_fieldIcon->stop();
            }));
    }
    m_log.info("Multi-key hotkeys disabled — Control gestures are the triggers");

    const GestureBindings bindings = GestureBindings::defaultValue();
    auto watcher = m_environment->controlGestureWatcher();
    std::weak_ptr<AppStateBox *> weak = m_self;
    watcher->setShouldWaitForDoubleTap([weak] {
        auto self = weak.lock();
        return !self || (*self)->shouldWaitForDoubleTap();
    });
    if (anyEnabled(bindings)) {
        watcher->configure(watcherModifiers(bindings), enabledKinds(bindings));
        startGesturesWhenAccessibilityGranted(enabledKinds(bindings));
    }
    m_log.info("Left-edge side bar disabled");
    co_return;
}

void AppStateBox::startGesturesWhenAccessibilityGranted(GestureKinds kinds)
{
    auto permissions = m_environment->permissions();
    permissions->refresh();
    disconnect(m_accessibilityGate);
    if (permissions->status(Permission::accessibility) == PermissionStatus::authorized) {
        m_environment->controlGestureWatcher()->start();
        m_log.info("Control gestures enabled: {}", privateValue(kindNames(kinds)));
        return;
    }
    m_log.info("Control gestures deferred until Accessibility is granted");
    m_accessibilityGate = connect(permissions.get(), &PermissionStatusStore::statusesChanged, this, [this, kinds] {
        if (!m_isUnlocked)
            return;
        if (m_environment->permissions()->status(Permission::accessibility) != PermissionStatus::authorized)
            return;
        disconnect(m_accessibilityGate);
        m_environment->controlGestureWatcher()->start();
        m_log.info("Accessibility granted — control gestures enabled: {}", privateValue(kindNames(kinds)));
    });
}

void AppStateBox::evaluateOnboardingGate()
{
    if (!m_isUnlocked)
        return;
    auto onboarding = m_environment->onboarding();
    const bool needed = onboarding->isSetupNeeded();
    m_menubar->setOnboardingItemVisible(needed);
    if (!needed)
        onboarding->dismissIfReprompt();
}

void AppStateBox::relock()
{
    if (!m_isUnlocked)
        return;
    m_isUnlocked = false;
    ++m_unlockGeneration;
    emit unlockedChanged(false);
    m_menubar->setLocked(true);
    m_menubar->setOnboardingItemVisible(false);
    m_environment->shortcuts()->unregisterAll();
    // What unlock started stops: a pending Accessibility wait included.
    disconnect(m_accessibilityGate);
    m_environment->controlGestureWatcher()->stop();
    m_environment->leftEdgeWatcher()->stop();
    m_environment->sidePanelController()->hide();
    auto preferences = m_environment->preferences();
    [](std::shared_ptr<Preferences> prefs) -> QCoro::Task<void> { co_await prefs->resetUserScoped(); }(preferences);
    m_environment->onboarding()->setCurrentUserID(std::nullopt);
    communicationLanguageCache().clear();
    // No destination carries over to the next user.
    settingsDeepLink().clearAll();
    m_settingsWindow->tearDown();
    m_environment->authCoordinator()->clearForm();
    m_environment->authCoordinator()->showForced();
}

// Dispatch -------------------------------------------------------------------

QString AppStateBox::waitingNote(const std::optional<QString> &appName)
{
    const QString name = appName && !appName->isEmpty() ? *appName : QStringLiteral("last");
    return QStringLiteral("Your ") + name + QStringLiteral(" reply is on the clipboard");
}

void AppStateBox::showNote(const QString &text, std::optional<QPointF> anchor)
{
    m_environment->rewriteHUD()->showNote(text, anchor);
}

QCoro::Task<std::optional<QPointF>> AppStateBox::fieldAnchor()
{
    auto workspace = m_environment->platform().workspace;
    auto accessibility = m_environment->platform().accessibility;
    auto clock = m_environment->platform().clock;
    const auto front = co_await workspace->frontmostApplication();
    if (!front || front->pid == workspace->ownProcessId())
        co_return std::nullopt;
    const auto field = co_await FocusedField::probe(accessibility, clock, front->pid);
    if (!field)
        co_return std::nullopt;
    // Never over the application's menu bar: inside the field when the
    // window has no room above it.
    co_return std::optional<QPointF>(field->displayAnchor(StatusCapsule::capsuleHeight, PopupMetrics::anchorGap));
}

bool AppStateBox::mayStartSession(std::optional<QPointF> anchor)
{
    auto popup = m_environment->popupController();
    if (!popup)
        return true;
    const PopupOccupancy occupancy = popup->occupancy();
    switch (occupancy.kind) {
    case PopupOccupancy::Kind::free:
        return true;
    case PopupOccupancy::Kind::recording:
        return false;
    case PopupOccupancy::Kind::working:
        showNote(busyNote(), anchor);
        return false;
    case PopupOccupancy::Kind::waiting:
        if (const auto &clipboard = m_environment->platform().clipboard)
            clipboard->write(ClipboardText::content(occupancy.heldReply));
        showNote(waitingNote(occupancy.targetAppName), std::nullopt);
        return true;
    }
    return true;
}

QCoro::Task<void> AppStateBox::dispatch(ShortcutAction action, std::optional<QPointF> anchor)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        m_environment->rewriteCoordinator()->start(ShortcutAction::instantRewrite, anchor);
        break;
    case ShortcutAction::popupPrompt:
        if (auto ask = m_environment->askCoordinator())
            ask->startText(anchor, false);
        break;
    case ShortcutAction::screenshotPopup:
        if (auto ask = m_environment->askCoordinator())
            ask->start(anchor);
        break;
    }
    co_return;
}

QCoro::Task<void> AppStateBox::handleGesture(GestureTrigger trigger)
{
    // The watcher runs only while unlocked; a trigger that raced a relock is dropped.
    if (!m_isUnlocked)
        co_return;
    std::weak_ptr<AppStateBox *> alive = m_self;
    switch (trigger) {
    case GestureTrigger::quickRewrite: {
        const auto anchor = co_await fieldAnchor();
        if (alive.expired() || !m_isUnlocked)
            co_return;
        if (mayStartSession(anchor))
            m_environment->rewriteCoordinator()->start(ShortcutAction::instantRewrite, anchor);
        break;
    }
    case GestureTrigger::tap: {
        auto popup = m_environment->popupController();
        if (popup && popup->isUpHere())
            co_return;
        const auto anchor = co_await fieldAnchor();
        if (alive.expired() || !m_isUnlocked)
            co_return;
        if (mayStartSession(anchor)) {
            if (auto ask = m_environment->askCoordinator())
                ask->startText(anchor, true);
        }
        break;
    }
    case GestureTrigger::audioBegin:
    case GestureTrigger::audioEnd:
    case GestureTrigger::audioCancel:
        break;
    }
}

bool AppStateBox::shouldWaitForDoubleTap() const
{
    return m_environment->selectionHint()->shouldWaitForDoubleTap();
}

void AppStateBox::handleMenuAction(MenubarAction action)
{
    switch (action) {
    case MenubarAction::openSolvane:
        openHome();
        break;
    case MenubarAction::updateClicked:
        m_updater->updateClicked();
        break;
    case MenubarAction::openSettings:
        if (m_isUnlocked) {
            activateSelf();
            settingsDeepLink().requestSettings();
            postOpenSettings();
        }
        break;
    case MenubarAction::showOnboarding:
        if (m_isUnlocked)
            m_environment->onboarding()->showForced();
        break;
    case MenubarAction::signIn:
        if (!m_isUnlocked)
            m_environment->authCoordinator()->showForced();
        break;
    case MenubarAction::talkToSupport:
        m_environment->platform().openUrl(SupportLinks::support());
        break;
    case MenubarAction::shareFeedback:
        m_environment->platform().openUrl(SupportLinks::feedback());
        break;
    case MenubarAction::quit:
        m_environment->platform().quit();
        break;
    }
}

void AppStateBox::handleStatus(const RewriteStatus &status)
{
    switch (status.kind) {
    case RewriteStatus::Kind::idle:
        m_menubar->setStatus(MenubarStatus::idle);
        break;
    case RewriteStatus::Kind::working:
        break;
    case RewriteStatus::Kind::success:
        m_menubar->setStatus(MenubarStatus::idle);
        m_center.post(usageDidChange);
        break;
    case RewriteStatus::Kind::error:
        m_menubar->setStatus(MenubarStatus::error);
        m_environment->toasts()->present(ToastSeverity::error, status.message);
        break;
    }
}

void AppStateBox::enableAccessibility(qint32 pid)
{
    auto accessibility = m_environment->platform().accessibility;
    auto clock = m_environment->platform().clock;
    auto task = FocusedField::enableAccessibility(accessibility, clock, pid, m_observers.token());
    Q_UNUSED(task);
}

// Observer loops -------------------------------------------------------------

void AppStateBox::startObservers()
{
    auto t1 = observeMenubar();
    auto t2 = observeShortcutStream(&m_environment->shortcuts()->actions(), false);
    auto t3 = observeGestures();
    auto t4 = observeReveals();
    auto t5 = observeShortcutStream(&m_environment->sidePanelController()->actions(), false);
    auto t6 = observeShortcutStream(&m_fieldIcon->actions(), true);
    auto t7 = observeRewriteStatus();
    auto t8 = observeAskStatus();
    auto t9 = observeAppActivations();
}

QCoro::Task<void> AppStateBox::observeMenubar()
{
    auto token = m_observers.token();
    AsyncStream<MenubarAction> &actions = m_menubar->actions();
    for (;;) {
        auto action = co_await actions.next(token);
        if (!action || token.isCancelled())
            co_return;
        handleMenuAction(*action);
    }
}

QCoro::Task<void> AppStateBox::observeGestures()
{
    auto token = m_observers.token();
    AsyncStream<GestureTrigger> &triggers = m_environment->controlGestureWatcher()->triggers();
    for (;;) {
        auto trigger = co_await triggers.next(token);
        if (!trigger || token.isCancelled())
            co_return;
        co_await handleGesture(*trigger);
        if (token.isCancelled())
            co_return;
    }
}

QCoro::Task<void> AppStateBox::observeShortcutStream(AsyncStream<ShortcutAction> *stream, bool fieldIcon)
{
    auto token = m_observers.token();
    if (fieldIcon) {
        if (!m_fieldIconEnabled)
            co_return;
        if (m_environment->preferences()->system().showFieldIcon)
            m_fieldIcon->start();
    }
    for (;;) {
        auto action = co_await stream->next(token);
        if (!action || token.isCancelled())
            co_return;
        std::optional<QPointF> anchor;
        if (fieldIcon) {
            if (!m_isUnlocked)
                continue;
            anchor = m_fieldIcon->fieldAnchor();
        } else {
            anchor = co_await fieldAnchor();
            if (token.isCancelled())
                co_return;
        }
        if (!mayStartSession(anchor))
            continue;
        if (fieldIcon)
            m_fieldIcon->suspend();
        co_await dispatch(*action, anchor);
    }
}

QCoro::Task<void> AppStateBox::observeReveals()
{
    auto token = m_observers.token();
    AsyncStream<Unit> &reveals = m_environment->leftEdgeWatcher()->reveals();
    for (;;) {
        auto reveal = co_await reveals.next(token);
        if (!reveal || token.isCancelled())
            co_return;
        if (m_isUnlocked && m_sidebarEnabled)
            m_environment->sidePanelController()->show();
    }
}

QCoro::Task<void> AppStateBox::observeRewriteStatus()
{
    auto token = m_observers.token();
    AsyncStream<RewriteStatus> &statuses = m_environment->rewriteCoordinator()->status();
    for (;;) {
        auto status = co_await statuses.next(token);
        if (!status || token.isCancelled())
            co_return;
        handleStatus(*status);
    }
}

QCoro::Task<void> AppStateBox::observeAskStatus()
{
    auto ask = m_environment->askCoordinator();
    if (!ask)
        co_return;
    auto token = m_observers.token();
    AsyncStream<RewriteStatus> &statuses = ask->status();
    for (;;) {
        auto status = co_await statuses.next(token);
        if (!status || token.isCancelled())
            co_return;
        handleStatus(*status);
    }
}

QCoro::Task<void> AppStateBox::observeAppActivations()
{
    auto token = m_observers.token();
    auto workspace = m_environment->platform().workspace;
    const qint32 own = workspace->ownProcessId();
    const auto running = co_await workspace->runningApplications();
    for (const auto &app : running) {
        if (app.pid != own)
            enableAccessibility(app.pid);
    }
    AsyncStream<RunningApplication> activations = workspace->activations();
    for (;;) {
        auto app = co_await activations.next(token);
        if (!app || token.isCancelled())
            co_return;
        if (app->pid > 0 && app->pid != own)
            enableAccessibility(app->pid);
    }
}

} // namespace solvane
