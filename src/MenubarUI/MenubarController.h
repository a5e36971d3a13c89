#pragma once

#include "DesignSystem/ToastPresenting.h"
#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/DesktopScreens.h"
#include "MenubarUI/MenubarTypes.h"
#include "MenubarUI/Toast.h"
#include "MenubarUI/ToastPanel.h"

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace solvane {

// The tray icon with its menu, its error state, the About box and the toast
// card that hangs under it. It decides nothing: every menu choice but About
// and the submenu entries becomes one MenubarAction on `actions()`, and the
// owner drives the menu back through the setters. Main thread.
class MenubarController final : public QObject, public ToastPresenting
{
    Q_OBJECT
public:
    enum class UpdateState { none, available, ready };

    struct AboutInfo
    {
        QString version;
        QString buildIdentifier;
    };

    static constexpr double errorRevertSeconds = 3.0;
    static constexpr double toastSeconds = 4.0;

    // `screens`: where the menu opens on a plain click (at the pointer) and
    // where the toasts go. `showTrayIcon` false keeps the icon off the
    // desktop (tests).
    MenubarController(AboutInfo about, std::shared_ptr<Clock> clock, DesktopScreens screens, bool showTrayIcon = true);
    ~MenubarController() override;

    // Read by one consumer; finished when the controller is destroyed.
    AsyncStream<MenubarAction> &actions() { return m_actions; }

    void setLocked(bool locked);
    void setUpdateState(UpdateState state);
    void setOnboardingItemVisible(bool visible);
    void setMenuSources(std::optional<MenubarMicrophoneSource> microphone, std::optional<MenubarLanguageSource> language);
    void setStatus(MenubarStatus status);

    void present(ToastSeverity severity, const QString &message) override;
    // Says the desktop shows no tray, until the card is clicked away: without
    // the icon it is the only word of how to reach Solvane, and it comes while
    // the desktop is still busy starting it.
    void sayTrayIsMissing();
    // Without `dismissAfter` the toast stays until it is clicked or replaced.
    void show(const MenubarUI::Toast &toast, std::optional<Duration> dismissAfter);
    void showBanner(const QString &message, Duration autoDismissAfter);

    MenubarStatus currentStatus() const { return m_currentStatus; }
    // Whether the desktop shows a tray at all.
    bool isTrayAvailable() const;
    // Where the tray icon is on screen, when the tray says.
    std::optional<QRect> iconGeometry() const;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QIcon currentIcon() const;
    MenubarUI::ToastPanel &toastPanel() { return *m_toastPanel; }
    // Rebuilds both submenus, as opening the menu does.
    void menuWillOpen();

    QAction *signInItem() const { return m_signInItem; }
    QAction *openSolvaneItem() const { return m_openSolvaneItem; }
    QAction *updateItem() const { return m_updateItem; }
    QAction *openSettingsItem() const { return m_openSettingsItem; }
    QAction *microphoneItem() const { return m_microphoneItem; }
    QAction *languageItem() const { return m_languageItem; }
    QAction *onboardingItem() const { return m_onboardingItem; }

    // "1.2 · abc123", the version alone for a missing or "dev" build, "—"
    // without a version.
    static QString versionLine(const QString &version, const QString &buildIdentifier);
    // Makes the application's open menus (the tray menu above all) part of
    // its accessible tree; in effect once, before the application is first
    // described to the accessibility bus.
    static void exposeMenusToScreenReaders();
    void showAbout();
    QWidget *aboutBox() const { return m_aboutBox; }
    // How wide the about box is at least, so that a window manager's title
    // bar shows `title` whole beside its buttons.
    static int aboutBoxWidth(const QString &title, const QFont &font);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void rebuildMicrophoneMenu();
    void rebuildLanguageMenu();
    void applyIcon();
    void emitAction(MenubarAction action);
    static QCoro::Task<void> revertError(std::shared_ptr<Clock> clock, CancellationToken token,
                                         QPointer<MenubarController> self);

    AboutInfo m_about;
    std::shared_ptr<Clock> m_clock;
    AsyncStream<MenubarAction> m_actions;
    AsyncStream<MenubarAction>::Continuation m_continuation;
    DesktopScreens m_screens;
    std::unique_ptr<MenubarUI::ToastPanel> m_toastPanel;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    std::optional<CancellationSource> m_errorClearTask;
    QAction *m_signInItem = nullptr;
    QAction *m_openSolvaneItem = nullptr;
    QAction *m_updateItem = nullptr;
    QAction *m_openSettingsItem = nullptr;
    QAction *m_microphoneItem = nullptr;
    QAction *m_languageItem = nullptr;
    QAction *m_onboardingItem = nullptr;
    MenubarStatus m_currentStatus = MenubarStatus::idle;
    std::optional<MenubarMicrophoneSource> m_microphoneSource;
    std::optional<MenubarLanguageSource> m_languageSource;
    QPointer<QWidget> m_aboutBox;
};

} // namespace solvane
