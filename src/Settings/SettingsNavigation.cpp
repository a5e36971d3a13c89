/*
 * Holds the settings window's navigation state: the home selection, the menu, the pane of the
 * settings modal and the three small modals. Every public change ends in notify, which emits
 * changed(animated) and bumps m_modalInstance whenever a different small modal becomes active.
 * Deep-link flags are taken once in appear, without animation, and after that on each change of
 * the deep link. Taking a flag clears it on the deep link. Closing the settings modal also closes
 * every small modal.
 */
#include "Settings/SettingsNavigation.h"

#include "Settings/SettingsDeepLink.h"

namespace solvane {

SettingsNavigation::SettingsNavigation(SettingsDeepLink *deepLink, QObject *parent)
    : QObject(parent)
    , m_deepLink(deepLink)
{
}

// When several flags are set, change password wins, then delete account, then upgrade. With both
// password and upgrade set, the answer is changePassword.
std::optional<SettingsModalKind> SettingsNavigation::activeModal() const
{
    if (m_showChangePassword)
        return SettingsModalKind::changePassword;
    if (m_showDeleteAccount)
        return SettingsModalKind::deleteAccount;
    if (m_showUpgrade)
        return SettingsModalKind::upgrade;
    return std::nullopt;
}

bool SettingsNavigation::isAnyModalShown() const
{
    // Unlike activeModal, this also counts the settings modal itself.
    return m_modalPane || m_showChangePassword || m_showDeleteAccount || m_showUpgrade;
}

void SettingsNavigation::notify()
{
    const auto modal = activeModal();
    // The count rises only when the active modal changes to a non-null one. changePassword → none
    // → changePassword adds two, and changePassword → deleteAccount adds one. Repeated notifies
    // with the same modal add nothing.
    if (modal != m_lastModal) {
        m_lastModal = modal;
        if (modal)
            ++m_modalInstance;
    }
    emit changed(m_animated);
}

void SettingsNavigation::appear()
{
    // Only the first call does anything.
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_deepLink) {
        // m_animated is false while the pending flags are taken, so the opening state is reported
        // without animation.
        m_animated = false;
        m_handling = true;
        consumeUpgrade();
        consumeSettings();
        consumeHome();
        // These values are the baseline onDeepLinkChanged compares against.
        m_seenUpgrade = m_deepLink->pendingUpgrade();
        m_seenSettings = m_deepLink->pendingSettings();
        m_seenHome = m_deepLink->pendingHome();
        m_handling = false;
        notify();
        m_animated = true;
        // The connection is made only after the initial take, so flags already raised are handled
        // once, here.
        connect(m_deepLink, &SettingsDeepLink::changed, this, &SettingsNavigation::onDeepLinkChanged);
    } else {
        notify();
    }
}

void SettingsNavigation::onDeepLinkChanged()
{
    // Taking a flag writes it, which signals again: note it and go round once
    // more instead of recursing.
    if (m_handling) {
        m_dirty = true;
        return;
    }
    m_handling = true;
    // For example, requestUpgrade sets the flag and emits. Here true differs from the seen false,
    // so consumeUpgrade clears the flag, which emits again and only marks m_dirty. The next pass
    // finds nothing new and the loop ends.
    do {
        m_dirty = false;
        if (!m_deepLink)
            break;
        if (m_deepLink->pendingUpgrade() != m_seenUpgrade) {
            m_seenUpgrade = m_deepLink->pendingUpgrade();
            consumeUpgrade();
            // The flag is read again because consuming it cleared it; without this, the cleared
            // value would look like a new change on the next pass.
            m_seenUpgrade = m_deepLink->pendingUpgrade();
        }
        if (m_deepLink->pendingSettings() != m_seenSettings) {
            m_seenSettings = m_deepLink->pendingSettings();
            consumeSettings();
            m_seenSettings = m_deepLink->pendingSettings();
        }
        if (m_deepLink->pendingHome() != m_seenHome) {
            m_seenHome = m_deepLink->pendingHome();
            consumeHome();
            m_seenHome = m_deepLink->pendingHome();
        }
    } while (m_dirty);
    m_handling = false;
}

void SettingsNavigation::consumeUpgrade()
{
    if (!m_deepLink || !m_deepLink->pendingUpgrade())
        return;
    m_deepLink->setPendingUpgrade(false);
    // An upgrade opens the settings modal on planBilling, with the upgrade modal above it.
    setModalPane(SettingsPane::planBilling);
    m_showUpgrade = true;
    notify();
}

void SettingsNavigation::consumeSettings()
{
    if (!m_deepLink || !m_deepLink->pendingSettings())
        return;
    m_deepLink->setPendingSettings(false);
    // An open modal keeps its pane; otherwise the modal opens on the profile pane.
    if (!m_modalPane)
        setModalPane(SettingsPane::profile);
    notify();
}

void SettingsNavigation::consumeHome()
{
    if (!m_deepLink || !m_deepLink->pendingHome())
        return;
    m_deepLink->setPendingHome(false);
    // Home closes the settings modal, and with it the small modals, then selects howToUse.
    setModalPane(std::nullopt);
    m_selection = SettingsPane::howToUse;
    notify();
}

void SettingsNavigation::setModalPane(std::optional<SettingsPane> pane)
{
    m_modalPane = pane;
    if (pane) {
        // m_shownPane keeps the last pane shown; closing the modal leaves it unchanged.
        m_shownPane = *pane;
        return;
    }
    // The small modals open from the settings modal's panes: they close with
    // it, never staying up over the home view.
    m_showChangePassword = false;
    m_showDeleteAccount = false;
    m_showUpgrade = false;
}

void SettingsNavigation::select(SettingsPane pane)
{
    m_selection = pane;
    notify();
}

void SettingsNavigation::toggleMenu()
{
    setMenuOpen(!m_menuOpen);
}

void SettingsNavigation::setMenuOpen(bool open)
{
    m_menuOpen = open;
    notify();
}

void SettingsNavigation::openSettingsFromMenu()
{
    // The menu closes and the modal opens on the profile pane with a single notify.
    m_menuOpen = false;
    setModalPane(SettingsPane::profile);
    notify();
}

void SettingsNavigation::setModalSelection(SettingsPane pane)
{
    setModalPane(pane);
    notify();
}

void SettingsNavigation::closeSettingsModal()
{
    setModalPane(std::nullopt);
    notify();
}

bool SettingsNavigation::closeActiveModal()
{
    const auto modal = activeModal();
    // Returns false when no small modal is up; the settings modal itself is never closed here.
    if (!modal)
        return false;
    switch (*modal) {
    case SettingsModalKind::changePassword:
        setShowChangePassword(false);
        break;
    case SettingsModalKind::deleteAccount:
        setShowDeleteAccount(false);
        break;
    case SettingsModalKind::upgrade:
        setShowUpgrade(false);
        break;
    }
    return true;
}

void SettingsNavigation::setShowChangePassword(bool show)
{
    m_showChangePassword = show;
    notify();
}

void SettingsNavigation::setShowDeleteAccount(bool show)
{
    m_showDeleteAccount = show;
    notify();
}

void SettingsNavigation::setShowUpgrade(bool show)
{
    m_showUpgrade = show;
    notify();
}

} // namespace solvane
