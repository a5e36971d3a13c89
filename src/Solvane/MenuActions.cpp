/*
 * Carries out the tray menu's actions and gives the menu its microphone and language sources.
 * Opening any settings view follows the same steps: set which view the next showing opens on, then
 * post the open-settings notification, which the shell acts on only while unlocked. The class
 * reads the shared ShellState rather than keeping its own sign-in flag, and uses the updater and
 * the language cache by reference.
 */
#include "Solvane/MenuActions.h"

#include "Updates/UpdaterController.h"
#include "Foundation/NotificationCenter.h"
#include "MenubarUI/MenubarController.h"
#include "Onboarding/AuthCoordinator.h"
#include "Onboarding/OnboardingCoordinating.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"
#include "Settings/SettingsBannerStore.h"
#include "Settings/SettingsDeepLink.h"
#include "Solvane/CommunicationLanguageCache.h"
#include "Solvane/DeepLinkRouter.h"

#include <QPointer>

namespace solvane {

namespace {

const QStringList settingsLanguages{QStringLiteral("English (US)"),    QStringLiteral("English (UK)"),
                                    QStringLiteral("Spanish"),         QStringLiteral("French"),
                                    QStringLiteral("German"),          QStringLiteral("Portuguese (BR)"),
                                    QStringLiteral("Portuguese"),      QStringLiteral("Japanese"),
                                    QStringLiteral("Chinese (Simplified)")};

} // namespace

MenuActions::MenuActions(Services services, const ShellState &state, NotificationCenter &center,
                         UpdaterController &updater, CommunicationLanguageCache &languages)
    : m_s(std::move(services))
    , m_state(state)
    , m_center(center)
    , m_updater(updater)
    , m_languages(languages)
{
    // These five are required. The audio device service and the microphone functions are optional
    // and are checked where they are used.
    Q_ASSERT(m_s.menubar && m_s.auth && m_s.onboarding && m_s.settingsDeepLink && m_s.settingsBanner);
}

void MenuActions::activateSelf()
{
    // Our windows raise themselves when shown; there is no application-wide
    // activation on X11.
}

void MenuActions::postOpenSettings()
{
    m_center.post(ShellNotifications::openSettingsRequested());
}

void MenuActions::openHome()
{
    // Reopening while locked does nothing.
    if (!m_state.isUnlocked)
        return;
    m_s.settingsDeepLink->requestHome();
    activateSelf();
    postOpenSettings();
}

// Not gated on the lock here: the banner is set either way, and the open-settings observer ignores
// the request while locked.
void MenuActions::openProviderModel(const QString &banner)
{
    m_s.settingsBanner->setProviderModelBanner(banner);
    activateSelf();
    postOpenSettings();
}

void MenuActions::openUpgrade()
{
    activateSelf();
    m_s.settingsDeepLink->requestUpgrade();
    postOpenSettings();
}

void MenuActions::configureMenuSources()
{
    std::optional<MenubarMicrophoneSource> microphone;
    // Without an audio device service, the menu gets no microphone source at all.
    if (auto devices = m_s.audioDevices) {
        auto chosen = m_s.chosenMicrophone;
        auto choose = m_s.chooseMicrophone;
        MenubarMicrophoneSource source;
        source.devices = [devices] {
            QList<MenubarMicrophoneSource::Device> out;
            for (const auto &device : devices->inputDevices())
                out.append({device.uid, device.name});
            return out;
        };
        source.selectedUID = [chosen]() -> std::optional<QString> {
            const QString stored = chosen ? chosen() : QString();
            // An empty stored value and the system-default marker both report no selection; any
            // other stored device UID comes back unchanged.
            if (stored.isEmpty() || stored == AudioDeviceEnumerating::systemDefaultUID)
                return std::nullopt;
            return stored;
        };
        source.select = [choose](std::optional<QString> uid) {
            // Choosing no device stores the system-default marker rather than clearing the key,
            // and selectedUID reads both back as no selection.
            if (choose)
                choose(uid.value_or(AudioDeviceEnumerating::systemDefaultUID));
        };
        microphone = std::move(source);
    }
    // The language callbacks are stored in the menubar beyond this call, so they hold a QPointer.
    // While locked, the menu shows no language and ignores choices.
    QPointer<MenuActions> weak(this);
    MenubarLanguageSource language{settingsLanguages,
                                   [weak]() -> std::optional<QString> {
                                       if (!weak || !weak->m_state.isUnlocked)
                                           return std::nullopt;
                                       return weak->m_languages.currentAndRefresh();
                                   },
                                   [weak](const QString &option) {
                                       if (weak && weak->m_state.isUnlocked)
                                           weak->m_languages.set(option);
                                   }};
    m_s.menubar->setMenuSources(std::move(microphone), std::move(language));
}

void MenuActions::handle(MenubarAction action)
{
    switch (action) {
    case MenubarAction::openSolvane:
        // Same path as reopening the application, so it too is ignored while locked.
        openHome();
        break;
    case MenubarAction::updateClicked:
        m_updater.updateClicked();
        break;
    // Unlike openHome, which asks for the home view, this asks for the settings view.
    case MenubarAction::openSettings:
        if (m_state.isUnlocked) {
            activateSelf();
            m_s.settingsDeepLink->requestSettings();
            postOpenSettings();
        }
        break;
    case MenubarAction::showOnboarding:
        // Onboarding can be reopened only while unlocked; signing in is offered only while locked.
        if (m_state.isUnlocked)
            m_s.onboarding->showForced();
        break;
    case MenubarAction::signIn:
        if (!m_state.isUnlocked)
            m_s.auth->showForced();
        break;
    case MenubarAction::talkToSupport:
        m_s.openUrl(SupportLinks::support());
        break;
    case MenubarAction::shareFeedback:
        m_s.openUrl(SupportLinks::feedback());
        break;
    case MenubarAction::quit:
        m_s.quit();
        break;
    }
}

} // namespace solvane
