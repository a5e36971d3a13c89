#pragma once

#include "Foundation/CancellationToken.h"
#include "Settings/SettingsPaneFactory.h"
#include "Settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

class QShortcut;
#include <functional>
#include <memory>

class QScrollArea;

namespace solvane {

class AccountPaneViewModel;
class SettingsModal;
class SettingsNavigation;
class SettingsText;
class SidebarItem;
class UserChip;
class UserMenu;
class WindowButtonsFade;

// The whole content of the settings window, which is also the home window:
// a title band, the home sidebar with the user chip, the selected home pane,
// and over them the user menu, the settings modal and the small modals. Owns
// the window's navigation and pane models, made once with the view and gone
// with it. Main thread.
class SettingsRootView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize bodySize{960, 708};

    SettingsRootView(SettingsServices services, SettingsPaneFactory panes, std::function<void()> onSignedOut,
                     QWidget *parent = nullptr);
    ~SettingsRootView() override;

    SettingsNavigation &navigation() const { return *m_navigation; }
    const SettingsServices &services() const { return m_services; }
    AccountPaneViewModel &accountModel() const { return *m_account; }
    const std::function<void()> &onSignedOut() const { return m_onSignedOut; }
    // Cancelled when the view goes: work bound to the window stops with it.
    CancellationToken lifetime() const { return m_lifetime.token(); }

    // The user chip shows the profile's name when there is one, else the
    // account's e-mail address.
    void setProfileName(const QString &name);
    QString chipName() const;

    // The view came on screen: takes the pending destinations (without
    // animation) and loads the account. Runs once; showing the view calls it.
    void appear();
    // The user menu's "Log out": nothing while a sign-out runs.
    void logOut();

    // The view of one pane, or its placeholder.
    QWidget *content(SettingsPane pane);

    // Parts, for tests and for the panes that plug in.
    QList<SidebarItem *> homeItems() const { return m_homeItems; }
    UserChip *userChip() const { return m_chip; }
    QWidget *homeContent() const { return m_homePane; }
    SettingsText *signOutErrorText() const { return m_signOutError; }
    QWidget *userMenuLayer() const;
    UserMenu *userMenu() const { return m_menu; }
    QWidget *settingsModalLayer() const;
    SettingsModal *settingsModal() const { return m_settingsModal; }
    QWidget *modalLayer() const;
    QWidget *currentModal() const { return m_smallModal; }
    // The part of the view the keyboard is kept in: the small modal shown,
    // else the settings modal, else the user menu, else the home view. Tab
    // and Shift+Tab go round its controls only, nothing under it takes the
    // focus, and a part that opens takes the focus and gives it back to
    // what opened it as it closes.
    QWidget *keyboardLayer() const;
    // Opacity of the settings modal layer and the user menu layer (0 to 1).
    double settingsModalProgress() const { return m_modalProgress; }
    double userMenuProgress() const { return m_menuProgress; }

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class MenuLayer;
    class ModalLayer;
    class SmallModalLayer;

    void buildHome();
    void sync(bool animated);
    void syncHomeContent();
    void syncChip();
    void syncMenu(bool animated);
    void syncSettingsModal(bool animated);
    void syncSmallModal();
    void layoutLayers();
    void placeMenu();
    void syncKeyboard();
    void keepFocusInLayer(QWidget *now);
    bool reduceMotion() const;
    void animate(double &progress, double target, double response, bool animated,
                 std::unique_ptr<CancellationSource> &slot, std::function<void()> apply,
                 std::function<void()> done);

    SettingsServices m_services;
    SettingsPaneFactory m_panes;
    std::function<void()> m_onSignedOut;
    CancellationSource m_lifetime;
    SettingsNavigation *m_navigation;
    AccountPaneViewModel *m_account;
    QString m_profileName;
    bool m_appeared = false;

    QWidget *m_home = nullptr;
    QList<SidebarItem *> m_homeItems;
    UserChip *m_chip = nullptr;
    SettingsText *m_signOutError = nullptr;
    QWidget *m_contentArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_homePane;
    std::optional<SettingsPane> m_homeShown;

    MenuLayer *m_menuLayer = nullptr;
    UserMenu *m_menu = nullptr;
    ModalLayer *m_modalLayer = nullptr;
    SettingsModal *m_settingsModal = nullptr;
    SmallModalLayer *m_smallModalLayer = nullptr;
    QPointer<QWidget> m_smallModal;
    // Escape closes the small modal shown; live only while one is.
    QShortcut *m_escape = nullptr;
    quint64 m_smallModalInstance = 0;

    // The parts open, from the home view up, each with the control that had
    // the focus when it opened.
    struct KeyboardLayer
    {
        QPointer<QWidget> layer;
        QPointer<QWidget> opener;
    };
    QList<KeyboardLayer> m_keyboardLayers;

    double m_menuProgress = 0;
    double m_modalProgress = 0;
    std::unique_ptr<CancellationSource> m_menuAnimation;
    std::unique_ptr<CancellationSource> m_modalAnimation;
    std::unique_ptr<WindowButtonsFade> m_buttonsFade;
};

} // namespace solvane
