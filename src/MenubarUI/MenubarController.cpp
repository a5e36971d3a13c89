/*
 * Owns the tray icon, its context menu with two submenus, the About box and a toast panel, and
 * turns menu picks into values pushed onto an async stream. The constructor builds the stream, the
 * menu and the icon in that order. Setters then show, hide or enable items, and the submenus are
 * refilled from caller-supplied closures each time the menu opens. setStatus swaps the icon and
 * starts a cancellable coroutine that returns it to idle after errorRevertSeconds. A
 * palette-change filter on the application redraws the icon in the matching ink, and an
 * accessibility factory adds open menus to the application's accessible children.
 */
#include "MenubarUI/MenubarController.h"

#include "DesignSystem/DSAppearance.h"
#include "MenubarUI/MenuEdgeStyle.h"
#include "MenubarUI/StatusGlyphs.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>

namespace solvane {

namespace {

const QString appName = QStringLiteral("Solvane");

// Maps the design system's severity onto the toast panel's own enum; a value outside the four
// cases falls back to info.
MenubarUI::ToastSeverity toMenubar(ToastSeverity severity)
{
    switch (severity) {
    case ToastSeverity::info:
        return MenubarUI::ToastSeverity::info;
    case ToastSeverity::warning:
        return MenubarUI::ToastSeverity::warning;
    case ToastSeverity::error:
        return MenubarUI::ToastSeverity::error;
    case ToastSeverity::success:
        return MenubarUI::ToastSeverity::success;
    }
    return MenubarUI::ToastSeverity::info;
}

QColor trayInk()
{
    // The ink is white when the application's appearance is dark, and a fixed dark colour
    // otherwise.
    return DSAppearance::application() == Appearance::Dark ? QColor(Qt::white) : QColor(0x26, 0x26, 0x26);
}

// Qt leaves popup windows out of the application's accessible children, so
// a screen reader walking the tree from the application never meets the
// tray menu, which has no window to hang from. Here the application lists
// its open menus after its windows.
class ApplicationWithMenus final : public QAccessibleApplication
{
public:
    // Windows come first, then each visible menu; with 2 windows and 1 open menu the count is 3.
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = openMenus();
        index -= windows;
        // Continuing the example, index 2 gives the menu's interface and index 3 gives null.
        return index < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The reverse of child(): a menu at position 0 after 2 windows reports index 2, and
        // anything not found reports -1.
        if (const int found = QAccessibleApplication::indexOfChild(child); found >= 0)
            return found;
        const int at = child ? int(openMenus().indexOf(qobject_cast<QMenu *>(child->object()))) : -1;
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    // Rebuilt on every call, so the list always reflects which top-level menus are visible at that
    // moment, in the order of QApplication::topLevelWidgets().
    static QList<QMenu *> openMenus()
    {
        QList<QMenu *> menus;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
                menus << menu;
        return menus;
    }
};

// Answers only for the application object itself; returning null for everything else lets Qt
// describe other objects as usual.
QAccessibleInterface *applicationWithMenus(const QString &className, QObject *object)
{
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationWithMenus;
    return nullptr;
}

} // namespace

void MenubarController::exposeMenusToScreenReaders()
{
    // A function-local static is initialised once, so the factory is installed a single time
    // however many controllers are created.
    static const bool installed = [] {
        QAccessible::installFactory(applicationWithMenus);
        return true;
    }();
    Q_UNUSED(installed);
}

MenubarController::MenubarController(AboutInfo about, std::shared_ptr<Clock> clock, DesktopScreens screens,
                                     bool showTrayIcon)
    : m_about(std::move(about))
    , m_clock(std::move(clock))
    , m_screens(std::move(screens))
    , m_toastPanel(std::make_unique<MenubarUI::ToastPanel>(m_clock, m_screens))
{
    // The stream is created before buildMenu so that every item's handler has a continuation to
    // push into.
    auto [stream, continuation] = AsyncStream<MenubarAction>::create();
    m_actions = std::move(stream);
    m_continuation = std::move(continuation);

    exposeMenusToScreenReaders();
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(appName);
    buildMenu();
    m_tray->setContextMenu(m_menu);
    applyIcon();
    // A plain click opens the menu too, as the right click does.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(m_screens.pointerPosition());
    });
    // The filter watches the application for palette changes; see eventFilter.
    qApp->installEventFilter(this);
    if (showTrayIcon)
        m_tray->show();
}

MenubarController::~MenubarController()
{
    // Cancelling stops a pending error revert from waking up after the controller is gone.
    if (m_errorClearTask)
        m_errorClearTask->cancel();
    // Finishing the continuation ends the stream for whoever reads actions().
    m_continuation.finish();
    // The QPointer is null if the box already closed and deleted itself, and deleting null does
    // nothing.
    delete m_aboutBox.data();
    // The menu was created without a parent, so it is deleted here; its submenus are its children
    // and go with it.
    delete m_menu;
}

void MenubarController::buildMenu()
{
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // An edge that shows on a desktop as light or as dark as the menu.
    auto *edge = new MenuEdgeStyle;
    // QWidget::setStyle does not take ownership, so the controller parents the style; one instance
    // serves the menu and both submenus.
    edge->setParent(this);
    m_menu->setStyle(edge);
    // Items given std::nullopt get no action connection, so the caller wires them itself, as About
    // does.
    auto add = [this](const QString &title, std::optional<MenubarAction> action) {
        QAction *item = m_menu->addAction(title);
        if (action)
            connect(item, &QAction::triggered, this, [this, a = *action] { emitAction(a); });
        return item;
    };
    m_signInItem = add(QStringLiteral("Sign in…"), MenubarAction::signIn);
    // Sign in, both submenus and onboarding start hidden until setLocked, setMenuSources or
    // setOnboardingItemVisible show them.
    m_signInItem->setVisible(false);
    m_openSolvaneItem = add(QStringLiteral("Open Solvane"), MenubarAction::openSolvane);
    m_updateItem = add(QStringLiteral("Check for Updates…"), MenubarAction::updateClicked);
    m_openSettingsItem = add(QStringLiteral("Settings…"), MenubarAction::openSettings);
    m_openSettingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    const auto submenu = [edge, this](const QString &title) {
        auto *menu = new QMenu(title, m_menu);
        menu->setStyle(edge);
        return menu;
    };
    m_microphoneItem = m_menu->addMenu(submenu(QStringLiteral("Microphone")));
    m_microphoneItem->setVisible(false);
    m_languageItem = m_menu->addMenu(submenu(QStringLiteral("Communication language")));
    m_languageItem->setVisible(false);
    m_onboardingItem = add(QStringLiteral("Show Onboarding…"), MenubarAction::showOnboarding);
    m_onboardingItem->setVisible(false);
    m_menu->addSeparator();
    add(QStringLiteral("Talk to support"), MenubarAction::talkToSupport);
    add(QStringLiteral("Share feedback"), MenubarAction::shareFeedback);
    m_menu->addSeparator();
    QAction *about = add(QStringLiteral("About Solvane"), std::nullopt);
    connect(about, &QAction::triggered, this, &MenubarController::showAbout);
    QAction *quit = add(QStringLiteral("Quit Solvane"), MenubarAction::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With WidgetShortcut the keys act only while the menu itself has focus, so Ctrl+Q does
    // nothing elsewhere in the application.
    for (QAction *item : m_menu->actions())
        item->setShortcutContext(Qt::WidgetShortcut); // shown as accelerators; never global
    // Submenu contents are rebuilt on every opening, so they show the sources' current devices and
    // selections.
    connect(m_menu, &QMenu::aboutToShow, this, &MenubarController::menuWillOpen);
}

void MenubarController::emitAction(MenubarAction action)
{
    m_continuation.push(action);
}

void MenubarController::setLocked(bool locked)
{
    // Locking shows Sign in and disables the items that need an unlocked session; Updates,
    // support, feedback, About and Quit stay usable.
    m_signInItem->setVisible(locked);
    for (QAction *item : {m_openSolvaneItem, m_openSettingsItem, m_microphoneItem, m_languageItem, m_onboardingItem})
        item->setEnabled(!locked);
}

void MenubarController::setUpdateState(UpdateState state)
{
    switch (state) {
    case UpdateState::none:
        m_updateItem->setText(QStringLiteral("Check for Updates…"));
        break;
    case UpdateState::available:
        m_updateItem->setText(QStringLiteral("Update available"));
        break;
    case UpdateState::ready:
        m_updateItem->setText(QStringLiteral("Update ready, restart now?"));
        break;
    }
}

void MenubarController::setOnboardingItemVisible(bool visible)
{
    m_onboardingItem->setVisible(visible);
}

void MenubarController::setMenuSources(std::optional<MenubarMicrophoneSource> microphone,
                                       std::optional<MenubarLanguageSource> language)
{
    m_microphoneSource = std::move(microphone);
    m_languageSource = std::move(language);
    // A missing source hides its submenu entry; the entries themselves are filled only when the
    // menu opens.
    m_microphoneItem->setVisible(m_microphoneSource.has_value());
    m_languageItem->setVisible(m_languageSource.has_value());
}

void MenubarController::menuWillOpen()
{
    rebuildMicrophoneMenu();
    rebuildLanguageMenu();
}

void MenubarController::rebuildMicrophoneMenu()
{
    QMenu *submenu = m_microphoneItem ? m_microphoneItem->menu() : nullptr;
    if (!m_microphoneSource || !submenu)
        return;
    // Clearing drops the previous opening's entries before they are refilled.
    submenu->clear();
    // An unset selectedUID closure counts the same as no selection, which checks the default
    // entry.
    const std::optional<QString> selected = m_microphoneSource->selectedUID ? m_microphoneSource->selectedUID()
                                                                            : std::nullopt;
    // The source is checked again when the entry is clicked, because setMenuSources may have
    // replaced or removed it since the menu opened.
    auto pick = [this](std::optional<QString> uid) {
        if (m_microphoneSource && m_microphoneSource->select)
            m_microphoneSource->select(uid);
    };
    QAction *systemDefault = submenu->addAction(QStringLiteral("Default microphone"));
    systemDefault->setCheckable(true);
    systemDefault->setChecked(!selected.has_value());
    connect(systemDefault, &QAction::triggered, this, [pick] { pick(std::nullopt); });

    const auto devices = m_microphoneSource->devices ? m_microphoneSource->devices()
                                                     : QList<MenubarMicrophoneSource::Device>();
    QHash<QString, int> seen;
    for (const auto &device : devices) {
        // Repeated names are numbered: two devices called USB Mic become "USB Mic" and "USB Mic
        // (2)".
        const int count = ++seen[device.name];
        const QString title = count == 1 ? device.name : QStringLiteral("%1 (%2)").arg(device.name, QString::number(count));
        // Doubling each ampersand makes it show literally instead of marking a keyboard mnemonic.
        QAction *entry = submenu->addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        entry->setData(device.uid);
        entry->setCheckable(true);
        entry->setChecked(selected && *selected == device.uid);
        // Each entry captures its device's uid, so the choice still reaches the source even if
        // another device later takes the same title.
        connect(entry, &QAction::triggered, this, [pick, uid = device.uid] { pick(uid); });
    }
}

void MenubarController::rebuildLanguageMenu()
{
    QMenu *submenu = m_languageItem ? m_languageItem->menu() : nullptr;
    if (!m_languageSource || !submenu)
        return;
    submenu->clear();
    const std::optional<QString> selected = m_languageSource->selected ? m_languageSource->selected() : std::nullopt;
    for (const QString &option : m_languageSource->options) {
        // Language options keep their list order, and there is no default entry; a selection
        // matching no option leaves every entry unchecked.
        QAction *entry = submenu->addAction(QString(option).replace(QLatin1Char('&'), QStringLiteral("&&")));
        entry->setCheckable(true);
        entry->setChecked(selected && *selected == option);
        connect(entry, &QAction::triggered, this, [this, option] {
            if (m_languageSource && m_languageSource->select)
                m_languageSource->select(option);
        });
    }
}

QIcon MenubarController::currentIcon() const
{
    return m_tray->icon();
}

void MenubarController::applyIcon()
{
    const QColor ink = trayInk();
    QIcon icon;
    if (m_currentStatus == MenubarStatus::error)
        icon = MenubarUI::StatusGlyphs::errorIcon(ink);
    else
        icon = MenubarUI::StatusGlyphs::idleIcon(ink);
    // A null icon means the artwork could not be loaded; a stock information icon keeps the tray
    // from showing an empty slot.
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    m_tray->setIcon(icon);
}

void MenubarController::setStatus(MenubarStatus status)
{
    m_currentStatus = status;
    applyIcon();
    // Every call cancels any pending revert. Error at 0 s and again at 2 s therefore reverts at 5
    // s, not 3 s.
    if (m_errorClearTask) {
        m_errorClearTask->cancel();
        m_errorClearTask.reset();
    }
    if (status == MenubarStatus::error) {
        m_errorClearTask.emplace();
        // The task is not awaited; it holds copies of the clock and token and a guarded pointer,
        // so it can outlive this call.
        revertError(m_clock, m_errorClearTask->token(), QPointer<MenubarController>(this));
    }
}

QCoro::Task<void> MenubarController::revertError(std::shared_ptr<Clock> clock, CancellationToken token,
                                                 QPointer<MenubarController> self)
{
    const bool elapsed = co_await clock->sleep(seconds(errorRevertSeconds), token);
    // The revert is skipped if the sleep was cut short, was cancelled, or the controller has been
    // destroyed.
    if (!elapsed || token.isCancelled() || !self)
        co_return;
    // The status is checked again, so the icon is only reset if it still shows the error.
    if (self->m_currentStatus == MenubarStatus::error)
        self->setStatus(MenubarStatus::idle);
}

bool MenubarController::eventFilter(QObject *watched, QEvent *event)
{
    // The panel's ink follows the desktop's light or dark appearance.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        applyIcon();
    // The event is passed on unchanged, so the filter never consumes the application's events.
    return QObject::eventFilter(watched, event);
}

bool MenubarController::isTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<QRect> MenubarController::iconGeometry() const
{
    const QRect geometry = m_tray->geometry();
    // The geometry is withheld for a hidden icon or a tray that reports no usable rectangle, so
    // the toast panel is not placed against a bogus one.
    if (!m_tray->isVisible() || !geometry.isValid() || geometry.isEmpty())
        return std::nullopt;
    return geometry;
}

void MenubarController::present(ToastSeverity severity, const QString &message)
{
    // Toasts from present disappear after toastSeconds, 4 s.
    show(MenubarUI::Toast(toMenubar(severity), message), seconds(toastSeconds));
}

void MenubarController::sayTrayIsMissing()
{
    // Without a dismiss time the card stays until it is clicked away.
    show(MenubarUI::Toast(MenubarUI::ToastSeverity::warning,
                          QStringLiteral("Your desktop shows no tray icons. Launch Solvane again to open it.")),
         std::nullopt);
}

void MenubarController::show(const MenubarUI::Toast &toast, std::optional<Duration> dismissAfter)
{
    m_toastPanel->show(toast, iconGeometry(), dismissAfter);
}

void MenubarController::showBanner(const QString &message, Duration autoDismissAfter)
{
    show(MenubarUI::Toast(MenubarUI::ToastSeverity::warning, message), autoDismissAfter);
}

QString MenubarController::versionLine(const QString &version, const QString &buildIdentifier)
{
    // Examples: "" and "x" give "—"; "1.2" and "dev" give "1.2"; "1.2" and "abc123" give "1.2 ·
    // abc123".
    if (version.isEmpty())
        return QStringLiteral("—");
    if (buildIdentifier.isEmpty() || buildIdentifier == QLatin1String("dev"))
        return version;
    return version + QStringLiteral(" · ") + buildIdentifier;
}

int MenubarController::aboutBoxWidth(const QString &title, const QFont &font)
{
    // A title bar's font is often bold and larger than a window's own, and
    // the bar holds an icon and three buttons beside the title.
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(font.pointSizeF() * 1.25);
    // 4 × 28 + 32 adds 144 pixels, so a title 120 pixels wide in the enlarged bold font needs a
    // box at least 264 pixels wide.
    constexpr int barButtons = 4 * 28 + 32;
    return QFontMetrics(titleFont).horizontalAdvance(title) + barButtons;
}

void MenubarController::showAbout()
{
    // Only one box exists at a time; WA_DeleteOnClose nulls the QPointer on close, so the next
    // call builds a new box.
    if (!m_aboutBox) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Solvane"), appName,
                                    QMessageBox::Ok);
        // Plain text keeps version and build strings from being read as rich text.
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(QStringLiteral("Version %1").arg(versionLine(m_about.version, m_about.buildIdentifier)));
        box->setIconPixmap(MenubarUI::StatusGlyphs::idleIcon(QColor(0x26, 0x26, 0x26)).pixmap(48, 48));
        // The box sizes itself to its texts, narrower than a window
        // manager's title bar needs to show the title whole: a strut across
        // its grid keeps it wide enough.
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addItem(new QSpacerItem(aboutBoxWidth(box->windowTitle(), box->font()), 0, QSizePolicy::Fixed,
                                          QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box is non-modal, so the tray menu and the other windows keep working while it is
        // open.
        box->setModal(false);
        m_aboutBox = box;
    }
    // Calling show, raise and activateWindow brings an already open box to the front rather than
    // opening a second one.
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

} // namespace solvane
