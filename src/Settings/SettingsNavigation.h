#pragma once

#include "Settings/SettingsPane.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace solvane {

class SettingsDeepLink;

// The small modals the settings window lays over everything else.
enum class SettingsModalKind { changePassword, deleteAccount, upgrade };

// What the settings window shows: the home pane, the settings modal and its
// pane, the user menu and the three small modals, and the taking of the
// deep-link flags. One per window; the views only draw it. Main thread.
class SettingsNavigation : public QObject
{
    Q_OBJECT
public:
    explicit SettingsNavigation(SettingsDeepLink *deepLink, QObject *parent = nullptr);

    SettingsPane selection() const { return m_selection; }
    std::optional<SettingsPane> modalPane() const { return m_modalPane; }
    // The pane the settings modal last showed; it keeps showing it while it
    // closes.
    SettingsPane shownPane() const { return m_shownPane; }
    // What the settings modal's sidebar reads.
    SettingsPane modalSelection() const { return m_modalPane.value_or(m_shownPane); }
    bool isSettingsModalOpen() const { return m_modalPane.has_value(); }
    bool menuOpen() const { return m_menuOpen; }
    bool showChangePassword() const { return m_showChangePassword; }
    bool showDeleteAccount() const { return m_showDeleteAccount; }
    bool showUpgrade() const { return m_showUpgrade; }

    // The one small modal shown: change password, else delete account, else
    // upgrade.
    std::optional<SettingsModalKind> activeModal() const;
    // Counts the times a small modal came on screen: a new number means a
    // new modal with a new model.
    quint64 modalInstance() const { return m_modalInstance; }
    // Any modal at all is up (the window buttons fade out meanwhile).
    bool isAnyModalShown() const;

    // The window came on screen: takes the pending destinations (upgrade,
    // settings, home) at once, then follows the flags while it lives.
    void appear();
    bool hasAppeared() const { return m_appeared; }

    void select(SettingsPane pane);
    void toggleMenu();
    void setMenuOpen(bool open);
    // The user menu's "Settings" row.
    void openSettingsFromMenu();
    // The settings modal's sidebar.
    void setModalSelection(SettingsPane pane);
    // Closes the small modal shown over it too.
    void closeSettingsModal();
    // Closes the one small modal shown (Escape); false when none was.
    bool closeActiveModal();
    void setShowChangePassword(bool show);
    void setShowDeleteAccount(bool show);
    void setShowUpgrade(bool show);

signals:
    // Something changed; `animated` is false for what the window shows on
    // its first frame.
    void changed(bool animated);

private:
    void consumeUpgrade();
    void consumeSettings();
    void consumeHome();
    void onDeepLinkChanged();
    void setModalPane(std::optional<SettingsPane> pane);
    void notify();

    QPointer<SettingsDeepLink> m_deepLink;
    SettingsPane m_selection = SettingsPane::howToUse;
    std::optional<SettingsPane> m_modalPane;
    SettingsPane m_shownPane = SettingsPane::profile;
    bool m_menuOpen = false;
    bool m_showChangePassword = false;
    bool m_showDeleteAccount = false;
    bool m_showUpgrade = false;
    std::optional<SettingsModalKind> m_lastModal;
    quint64 m_modalInstance = 0;

    bool m_appeared = false;
    bool m_animated = true;
    // The flags as last seen: a handler runs only when its flag changed.
    bool m_seenUpgrade = false;
    bool m_seenSettings = false;
    bool m_seenHome = false;
    bool m_handling = false;
    bool m_dirty = false;
};

} // namespace solvane
