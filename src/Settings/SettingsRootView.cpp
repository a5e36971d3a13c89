/*
 * Builds the settings window's root view as four full-size layers stacked in creation order: home
 * view, user menu, settings modal with its scrim, and the small modal. Each SettingsNavigation
 * change runs sync. sync pushes the selection, the chip, the menu, both modals and the
 * window-button fade into the widgets, springing the menu and the settings modal through animate.
 * syncKeyboard then keeps a stack of open layers, each with the widget that opened it. Focus moves
 * into a layer that opens and returns to its opener when the layer closes. Escape, Tab and stray
 * focus changes are held to the top layer that keyboardLayer names.
 */
#include "Settings/SettingsRootView.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/OptionList.h"
#include "DesignSystem/ShapeButton.h"
#include "Foundation/Clock.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Settings/AccountPaneViewModel.h"
#include "Settings/ModalShell.h"
#include "Settings/RoundCloseButton.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsModal.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsScrollBar.h"
#include "Settings/SettingsSpring.h"
#include "Settings/SettingsText.h"
#include "Settings/SidebarItem.h"
#include "Settings/UserChip.h"
#include "Settings/UserMenu.h"
#include "Settings/WindowButtonsFade.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <QCoro/QCoroTask>

namespace solvane {

namespace {
// The settings modal rises this far into place as it opens.
constexpr qreal modalRise = 12;
constexpr int menuGap = 8;
} // namespace

// The user menu over the whole view: a click anywhere outside the menu, the
// chip included, closes it.
class SettingsRootView::MenuLayer final : public QWidget
{
public:
    // The opacity effect sits on the whole layer, so setProgress fades the menu and the shadow
    // painted under it together.
    explicit MenuLayer(SettingsRootView *root)
        : QWidget(root)
        , m_root(root)
    {
        setObjectName(QStringLiteral("userMenuLayer"));
        m_effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_effect);
    }

    void setProgress(double progress) { m_effect->setOpacity(progress); }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted so that the press does not propagate to SettingsRootView::mousePressEvent,
        // which would start moving the window.
        event->accept();
        m_root->navigation().setMenuOpen(false);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_root->m_menu)
            return;
        QPainter p(this);
        // The menu is this layer's child, so its geometry is already in this layer's coordinates.
        m_shadow.paint(p, QRectF(m_root->m_menu->geometry()), 28);
    }

private:
    SettingsRootView *m_root;
    QGraphicsOpacityEffect *m_effect;
    SettingsShadow m_shadow{0.08, 12, QPointF(2, 4)};
};

// The scrim and the settings modal over it. Clicks on the scrim do nothing;
// closed, the layer is hidden, so clicks reach the home view.
class SettingsRootView::ModalLayer final : public QWidget
{
public:
    explicit ModalLayer(SettingsRootView *root)
        : QWidget(root)
        , m_root(root)
    {
        setObjectName(QStringLiteral("settingsModalLayer"));
    }

    void setModal(SettingsModal *modal)
    {
        m_modal = modal;
        // The effect goes on the modal itself, not the layer; paintEvent fades the scrim and
        // shadow separately by painter opacity, and both follow m_progress.
        m_effect = new QGraphicsOpacityEffect(modal);
        modal->setGraphicsEffect(m_effect);
    }

    void setProgress(double progress)
    {
        m_progress = progress;
        m_effect->setOpacity(progress);
        placeModal();
        update();
    }

    void placeModal()
    {
        if (!m_modal)
            return;
        const QSize size = m_modal->size();
        const int x = (width() - size.width()) / 2;
        // Worked example: progress 0 puts the modal 12 px below centre, 0.5 gives lround(6) = 6
        // px, and 1 centres it exactly.
        const int y = (height() - size.height()) / 2 + int(std::lround((1.0 - m_progress) * modalRise));
        m_modal->move(x, y);
    }

protected:
    // Accepting stops scrim clicks from reaching the root view's window-move handler.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void resizeEvent(QResizeEvent *) override { placeModal(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_progress);
        p.fillRect(rect(), DSColor::settingsScrim.resolve(this));
        if (m_modal)
            m_modal->paintShadow(p, QRectF(m_modal->geometry()));
    }

private:
    SettingsRootView *m_root;
    SettingsModal *m_modal = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    double m_progress = 0;
};

// The scrim of the change-password, delete-account and upgrade modals, and
// the one of them that shows; no animation.
class SettingsRootView::SmallModalLayer final : public QWidget
{
public:
    explicit SmallModalLayer(SettingsRootView *root)
        : QWidget(root)
    {
        setObjectName(QStringLiteral("modalLayer"));
    }

    void place(QWidget *modal)
    {
        if (!modal)
            return;
        // Sizes the modal to its size hint first, so that the centring below uses its real size.
        modal->adjustSize();
        modal->move((width() - modal->width()) / 2, (height() - modal->height()) / 2);
        // A modal that grows (the upgrade modal while it waits) stays centred.
        modal->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a widget still parented to this layer is recentred; the event is always passed on.
        if (event->type() == QEvent::Resize && watched->parent() == this) {
            auto *modal = static_cast<QWidget *>(watched);
            modal->move((width() - modal->width()) / 2, (height() - modal->height()) / 2);
        }
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void resizeEvent(QResizeEvent *) override
    {
        // Recentres every direct child when the layer is resized.
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            place(child);
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DSColor::scrim.resolve(this)); }
};

SettingsRootView::SettingsRootView(SettingsServices services, SettingsPaneFactory panes,
                                   std::function<void()> onSignedOut, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_panes(std::move(panes))
    , m_onSignedOut(std::move(onSignedOut))
{
    setObjectName(QStringLiteral("settingsRoot"));
    setFixedSize(bodySize);
    // Navigation exists before the menu and the modal, whose callbacks read it.
    m_navigation = new SettingsNavigation(m_services.deepLink, this);
    m_account = new AccountPaneViewModel(m_services.account, m_onSignedOut, this);
    m_account->setToasts(m_services.toasts);

    // The home view is created first so that the layers created after it stack above it.
    buildHome();

    m_menuLayer = new MenuLayer(this);
    m_menu = new UserMenu([this] { m_navigation->openSettingsFromMenu(); }, [this] { logOut(); }, m_menuLayer);
    m_menuLayer->hide();

    m_modalLayer = new ModalLayer(this);
    // The modal reads its selection and builds its pane content lazily through these callbacks;
    // content goes through the pane factory with its placeholder fallback.
    m_settingsModal = new SettingsModal([this] { return m_navigation->modalSelection(); },
                                        [this](SettingsPane pane) { m_navigation->setModalSelection(pane); },
                                        [this] { m_navigation->closeSettingsModal(); },
                                        [this](SettingsPane pane) { return content(pane); }, m_modalLayer);
    m_modalLayer->setModal(m_settingsModal);
    // Starts fully faded, disabled and hidden; the sync(false) at the end of the constructor sets
    // the real state without animation.
    m_modalLayer->setProgress(0);
    m_modalLayer->setEnabled(false);
    m_modalLayer->hide();

    m_smallModalLayer = new SmallModalLayer(this);
    m_smallModalLayer->hide();
    // Needs all four layers, and placeMenu needs the chip that buildHome made.
    layoutLayers();

    // Escape closes what is on top: a list dropped down, a small modal, the
    // settings modal, the user menu, else the window.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        // The first visible dropdown list found takes Escape, and nothing else closes on that
        // press.
        for (OptionList *list : findChildren<OptionList *>()) {
            if (list->isVisible()) {
                list->dismiss();
                return;
            }
        }
        if (m_navigation->closeActiveModal())
            return;
        if (m_navigation->isSettingsModalOpen())
            m_navigation->closeSettingsModal();
        else if (m_navigation->menuOpen())
            m_navigation->setMenuOpen(false);
        else if (window() != this)
            window()->close();
    });
    // Every button of the window, of panes built later too, is walked by
    // keyboard.
    takeKeyboardFocusIn(this);
    // The bottom entry of the layer stack, with no opener; syncKeyboard never removes index 0.
    m_keyboardLayers.append({m_home, nullptr});
    // The focus never rests under the part on top, however it got there (a
    // control it was on went away, a click on the window's edge).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInLayer(now); });

    // Every navigation change resyncs the whole view; `animated` is false only for the first
    // frame's state.
    connect(m_navigation, &SettingsNavigation::changed, this, [this](bool animated) { sync(animated); });
    connect(m_account, &AccountPaneViewModel::changed, this, [this] {
        syncChip();
        const auto &error = m_account->signOutError();
        // The sign-out error line shows only while the model holds an error.
        m_signOutError->setText(error.value_or(QString()));
        m_signOutError->setVisible(error.has_value());
    });
    // The first frame shows the state as it stands, without animation.
    sync(false);
}

SettingsRootView::~SettingsRootView()
{
    // Cancels the lifetime token that the account load in appear() checks, and stops any spring
    // still running.
    m_lifetime.cancel();
    if (m_menuAnimation)
        m_menuAnimation->cancel();
    if (m_modalAnimation)
        m_modalAnimation->cancel();
}

QWidget *SettingsRootView::userMenuLayer() const
{
    return m_menuLayer;
}

QWidget *SettingsRootView::settingsModalLayer() const
{
    return m_modalLayer;
}

QWidget *SettingsRootView::modalLayer() const
{
    return m_smallModalLayer;
}

void SettingsRootView::buildHome()
{
    m_home = new QWidget(this);
    m_home->setObjectName(QStringLiteral("settingsHome"));
    auto *outer = new QVBoxLayout(m_home);
    outer->setContentsMargins(24, 0, 24, 24);
    outer->setSpacing(0);

    QFont bandFont = DSFont::sf(15, QFont::Medium);
    bandFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
    auto *band = new SettingsText(QStringLiteral("Solvane"), bandFont, DSColor::neutral600);
    band->setAlignment(Qt::AlignCenter);
    band->setFixedHeight(int(DSMetric::titlebarHeight));
    // The band lies under the title bar: presses there move the window.
    band->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(band);

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 22, 0, 0);
    main->setSpacing(32);

    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("homeSidebar"));
    sidebar->setFixedWidth(200);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // m_homeItems is filled in SettingsPanes::home order, which sync relies on to match items to
    // panes by index.
    for (SettingsPane pane : SettingsPanes::home) {
        auto *item = new SidebarItem(SettingsPanes::title(pane), false, [this, pane] { m_navigation->select(pane); });
        item->setObjectName(QStringLiteral("home-") + SettingsPanes::id(pane));
        m_homeItems << item;
        column->addWidget(item);
    }
    column->addStretch(1);
    m_signOutError = new SettingsText(QString(), DSFont::sf(12), DSColor::errorText);
    m_signOutError->setWordWrap(true);
    m_signOutError->hide();
    column->addWidget(m_signOutError);
    // Shows the model's no-email placeholder until syncChip sets the chip's name.
    m_chip = new UserChip(AccountPaneViewModel::noEmail(), false, [this] { m_navigation->toggleMenu(); });
    m_chip->setObjectName(QStringLiteral("userChip"));
    column->addWidget(m_chip);
    main->addWidget(sidebar);

    m_contentArea = new QWidget;
    m_contentArea->setObjectName(QStringLiteral("homeContent"));
    auto *contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the content area the width left over after the 200 px sidebar and the 32 px
    // spacing.
    main->addWidget(m_contentArea, 1);
    outer->addLayout(main, 1);
}

QWidget *SettingsRootView::content(SettingsPane pane)
{
    // The factory is asked first; if it is missing or returns null, a placeholder card named
    // "pane-" plus the pane's id is built. Each call makes a new widget.
    if (m_panes.pane) {
        if (QWidget *view = m_panes.pane(pane, *this))
            return view;
    }
    auto *placeholder = new SettingsCard(SettingsPanes::title(pane), nullptr);
    placeholder->setObjectName(QStringLiteral("pane-") + SettingsPanes::id(pane));
    return placeholder;
}

void SettingsRootView::setProfileName(const QString &name)
{
    m_profileName = name;
    syncChip();
}

QString SettingsRootView::chipName() const
{
    // A profile name that is set wins; an empty one falls back to the account's email.
    return m_profileName.isEmpty() ? m_account->email() : m_profileName;
}

void SettingsRootView::appear()
{
    // Only the first show runs this; navigation's appear then takes the pending deep-link
    // destinations.
    if (m_appeared)
        return;
    m_appeared = true;
    m_navigation->appear();
    // The account loads once per window; the model stops quietly when the
    // window goes first.
    auto load = [](QPointer<SettingsRootView> self, CancellationToken token) -> QCoro::Task<void> {
        if (!self || token.isCancelled())
            co_return;
        co_await self->m_account->load();
    };
    load(this, m_lifetime.token());
}

void SettingsRootView::logOut()
{
    m_navigation->setMenuOpen(false);
    // A second click while signing out still closes the menu, but it starts no second sign-out.
    if (m_account->isSigningOut())
        return;
    m_account->signOut();
}

void SettingsRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appear();
    // Built once, on the first show inside a real window that has a clock, and set at once to the
    // current modal state.
    if (!m_buttonsFade && window() != this && m_services.clock) {
        m_buttonsFade = std::make_unique<WindowButtonsFade>(window(), m_services.clock);
        m_buttonsFade->setHidden(m_navigation->isAnyModalShown());
    }
}

void SettingsRootView::sync(bool animated)
{
    // Keyboard sync comes last because it reads which layers are open, and the small modal's
    // widget must already exist or be gone.
    const SettingsPane selection = m_navigation->selection();
    for (int i = 0; i < m_homeItems.size(); ++i)
        m_homeItems[i]->setActive(SettingsPanes::home[size_t(i)] == selection);
    syncHomeContent();
    syncChip();
    syncMenu(animated);
    syncSettingsModal(animated);
    syncSmallModal();
    if (m_buttonsFade)
        m_buttonsFade->setHidden(m_navigation->isAnyModalShown());
    syncKeyboard();
}

QWidget *SettingsRootView::keyboardLayer() const
{
    // Priority from the top down: small modal, settings modal, menu, home. The small modal counts
    // only while its widget exists and navigation names an active modal.
    if (m_smallModal && m_navigation->activeModal())
        return m_smallModal;
    if (m_navigation->isSettingsModalOpen())
        return m_settingsModal;
    if (m_navigation->menuOpen())
        return m_menu;
    return m_home;
}

void SettingsRootView::syncKeyboard()
{
    // Lists the open layers from bottom to top, so new layers are appended in stacking order.
    QList<QWidget *> open{m_home};
    if (m_navigation->menuOpen())
        open << m_menu;
    if (m_navigation->isSettingsModalOpen())
        open << m_settingsModal;
    if (m_smallModal && m_navigation->activeModal())
        open << m_smallModal.data();
    const QWidget *topBefore = m_keyboardLayers.last().layer;

    // A part that closed gives the focus back to what opened it; a part
    // opened from it (the settings, from the user menu) now counts as opened
    // by that too.
    QList<KeyboardLayer> closed;
    // Walks down from the top, leaving index 0 in place. Each layer that is no longer open, or
    // whose widget is gone, moves to `closed`; prepending keeps `closed` in bottom-to-top order.
    for (qsizetype i = m_keyboardLayers.size() - 1; i > 0; --i) {
        if (m_keyboardLayers[i].layer && open.contains(m_keyboardLayers[i].layer.data()))
            continue;
        closed.prepend(m_keyboardLayers.takeAt(i));
    }
    // An opener that was, or lay inside, a closed layer is replaced by that layer's own opener.
    // Example: the chip opens the menu, and the menu's Settings row opens the modal. When the menu
    // closes, the modal's opener becomes the chip.
    auto resolve = [&closed](QPointer<QWidget> opener) {
        for (const KeyboardLayer &gone : std::as_const(closed)) {
            if (opener && gone.layer && (opener == gone.layer || gone.layer->isAncestorOf(opener)))
                opener = gone.opener;
        }
        return opener;
    };
    for (KeyboardLayer &layer : m_keyboardLayers)
        layer.opener = resolve(layer.opener);

    QWidget *focused = QApplication::focusWidget();
    // Focus outside this view, such as on the title bar, is recorded as no opener.
    if (focused && !isAncestorOf(focused))
        focused = nullptr;
    bool opened = false;
    for (QWidget *layer : std::as_const(open)) {
        if (std::any_of(m_keyboardLayers.cbegin(), m_keyboardLayers.cend(),
                        [layer](const KeyboardLayer &known) { return known.layer == layer; }))
            continue;
        // A newly open layer records the focused widget, resolved through the closed layers, as
        // its opener.
        m_keyboardLayers.append({layer, resolve(focused)});
        opened = true;
    }

    QWidget *top = m_keyboardLayers.last().layer;
    // Nothing moves unless the top layer changed; the menu closing under an open settings modal
    // leaves the focus in the modal.
    if (top == topBefore)
        return;
    if (opened) {
        // The settings start on the pane they show; anything else on its
        // first control.
        // A small modal on its first control past its close button.
        QWidget *first = nullptr;
        if (top == m_settingsModal) {
            for (SidebarItem *item : m_settingsModal->sidebarItems()) {
                if (item->isActive())
                    first = item;
            }
        }
        const QList<QWidget *> stops = tabStopsIn(top);
        for (qsizetype i = 0; !first && i < stops.size(); ++i) {
            if (!qobject_cast<RoundCloseButton *>(stops.at(i)))
                first = stops.at(i);
        }
        // With no non-close stop, the first stop is used, which may be the close button or null.
        focusTabStop(first ? first : stops.value(0), Qt::PopupFocusReason);
        return;
    }
    // The lowest closed layer's opener lies in a layer still open. Focus returns there only if the
    // opener is inside the new top layer and is still one of its tab stops.
    const QPointer<QWidget> opener = closed.isEmpty() ? nullptr : closed.first().opener;
    if (opener && top->isAncestorOf(opener) && tabStopsIn(top).contains(opener.data())) {
        focusTabStop(opener, Qt::PopupFocusReason);
    } else if (focused && !top->isAncestorOf(focused)) {
        // Opened without the keyboard (a click) and closed: the focus leaves
        // the part that closed and goes nowhere in particular.
        if (top == m_home)
            focused->clearFocus();
        else
            focusTabStop(nextTabStopIn(top, nullptr, true), Qt::PopupFocusReason);
    }
}

void SettingsRootView::keepFocusInLayer(QWidget *now)
{
    // Ignores focus that lands outside this view, and any focus change while the view is hidden.
    if (!now || !isAncestorOf(now) || !isVisible())
        return;
    QWidget *layer = keyboardLayer();
    // Under the home view, anything but the parts laid over it (one still
    // fading out included).
    const bool kept = layer == m_home ? !(m_menuLayer->isAncestorOf(now) || m_modalLayer->isAncestorOf(now)
                                          || m_smallModalLayer->isAncestorOf(now))
                                      : layer->isAncestorOf(now);
    if (kept)
        return;
    // Focus is pulled to a stop in the top layer, or dropped when that layer has none.
    if (QWidget *stop = nextTabStopIn(layer, nullptr, true))
        focusTabStop(stop, Qt::OtherFocusReason);
    else
        now->clearFocus();
}

bool SettingsRootView::focusNextPrevChild(bool next)
{
    QWidget *layer = keyboardLayer();
    // The home view shares the window's Tab chain with the title bar.
    if (layer == m_home)
        return QWidget::focusNextPrevChild(next);
    // Tab goes round the part on top, and stays on its one control if that
    // is all it has.
    if (QWidget *stop = nextTabStopIn(layer, QApplication::focusWidget(), next))
        focusTabStop(stop, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Returns true even when the layer has no stop, so Qt never moves the focus past the layer by
    // itself.
    return true;
}

void SettingsRootView::syncHomeContent()
{
    const SettingsPane selection = m_navigation->selection();
    // Rebuilds only when the selection differs from the pane already shown, which also keeps a
    // pane's state across unrelated syncs.
    if (m_homeShown == selection)
        return;
    m_homeShown = selection;
    auto *layout = static_cast<QVBoxLayout *>(m_contentArea->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hidden at once; deleteLater defers the deletion to the event loop.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // m_scroll is set again below only for panes that scroll.
    m_scroll = nullptr;
    QWidget *pane = content(selection);
    m_homePane = pane;
    if (selection == SettingsPane::howToUse) {
        // The how-to-use pane takes the area's width and the height its
        // clip's aspect gives it (its height for that width), without
        // scrolling.
        layout->addWidget(pane, 0, Qt::AlignTop);
        layout->addStretch(1);
        return;
    }
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBar(new SettingsScrollBar);
    // Not a Tab stop of its own: Tab scrolls it to the control it reaches.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 32);
    column->addWidget(pane, 0, Qt::AlignTop);
    column->addStretch(1);
    m_scroll->setWidget(holder);
    // The area shows what lies behind it.
    holder->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
}

void SettingsRootView::syncChip()
{
    m_chip->setName(chipName());
    m_chip->setOpen(m_navigation->menuOpen());
}

bool SettingsRootView::reduceMotion() const
{
    // Reduced motion applies only when a motion service exists and reports it.
    return m_services.motion && m_services.motion->reduceMotion();
}

void SettingsRootView::animate(double &progress, double target, double response, bool animated,
                               std::unique_ptr<CancellationSource> &slot, std::function<void()> apply,
                               std::function<void()> done)
{
    // Any running animation for this slot is cancelled first, so its done callback never runs.
    if (slot)
        slot->cancel();
    slot.reset();
    // Without animation, reduced motion, a clock, or any distance to go, the value jumps, and
    // apply and done run before return.
    if (!animated || reduceMotion() || !m_services.clock || progress == target) {
        progress = target;
        apply();
        done();
        return;
    }
    slot = std::make_unique<CancellationSource>();
    // Reversing mid-way starts from the current value. Example: a menu at 0.4 closing to 0 reads
    // 0.2 at t = 0.5.
    const double from = progress;
    // The step writes through this pointer into the member; the QPointer check stops the writes
    // once the view is destroyed.
    double *value = &progress;
    QPointer<SettingsRootView> self(this);
    auto run = [](std::shared_ptr<Clock> clock, double response, std::function<void(double)> step,
                  std::function<void()> done, CancellationToken token) -> QCoro::Task<void> {
        // done runs only when the spring reports a finished run, not after a cancel.
        if (co_await SettingsSpring::run(std::move(clock), response, step, token))
            done();
    };
    run(
        m_services.clock, response,
        [self, value, from, target, apply](double t) {
            if (!self)
                return;
            *value = from + (target - from) * t;
            apply();
        },
        [self, done] {
            if (self)
                done();
        },
        slot->token());
}

void SettingsRootView::syncMenu(bool animated)
{
    const bool open = m_navigation->menuOpen();
    if (open) {
        // Placed on each open, since the chip's position is read anew.
        placeMenu();
        m_menuLayer->show();
        m_menuLayer->raise();
        // Above the home view, under the settings modal and the small modals.
        m_modalLayer->raise();
        m_smallModalLayer->raise();
    }
    animate(
        m_menuProgress, open ? 1.0 : 0.0, SettingsSpring::menuResponse, animated, m_menuAnimation,
        [this] { m_menuLayer->setProgress(m_menuProgress); },
        [this] {
            // Hides the layer only if the menu is still closed when the fade ends.
            if (!m_navigation->menuOpen())
                m_menuLayer->hide();
        });
    // While it fades out the menu takes no more clicks.
    m_menuLayer->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
}

void SettingsRootView::syncSettingsModal(bool animated)
{
    const bool open = m_navigation->isSettingsModalOpen();
    // Refreshed before the fade, so a closing modal keeps showing shownPane through
    // modalSelection.
    m_settingsModal->refresh();
    m_modalLayer->setEnabled(open);
    // Once closed, the layer is disabled and click-through while it is still visible and fading.
    m_modalLayer->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    if (open) {
        m_modalLayer->show();
        m_modalLayer->raise();
        m_smallModalLayer->raise();
    }
    animate(
        m_modalProgress, open ? 1.0 : 0.0, SettingsSpring::modalResponse, animated, m_modalAnimation,
        [this] { m_modalLayer->setProgress(m_modalProgress); },
        [this] {
            // Closed, it stays in the tree but hidden: no clicks, nothing
            // for screen readers.
            if (!m_navigation->isSettingsModalOpen())
                m_modalLayer->hide();
        });
}

void SettingsRootView::syncSmallModal()
{
    const auto kind = m_navigation->activeModal();
    // With no active modal, the widget is deleted and the scrim hidden.
    if (!kind) {
        if (m_smallModal) {
            m_smallModal->hide();
            m_smallModal->deleteLater();
            m_smallModal = nullptr;
        }
        m_smallModalLayer->hide();
        return;
    }
    // The same instance number keeps the widget and its state; a new number replaces it with a
    // fresh modal.
    if (m_smallModal && m_smallModalInstance == m_navigation->modalInstance())
        return;
    if (m_smallModal) {
        m_smallModal->hide();
        m_smallModal->deleteLater();
    }
    m_smallModalInstance = m_navigation->modalInstance();
    const SettingsModalKind which = *kind;
    // The kind is fixed when the modal is created, so closing it clears only its own flag; it does
    // nothing once navigation is gone.
    auto onClose = [nav = QPointer<SettingsNavigation>(m_navigation), which] {
        if (!nav)
            return;
        switch (which) {
        case SettingsModalKind::changePassword:
            nav->setShowChangePassword(false);
            break;
        case SettingsModalKind::deleteAccount:
            nav->setShowDeleteAccount(false);
            break;
        case SettingsModalKind::upgrade:
            nav->setShowUpgrade(false);
            break;
        }
    };
    QWidget *modal = m_panes.modal ? m_panes.modal(which, *this, onClose) : nullptr;
    if (!modal) {
        QString title;
        switch (which) {
        case SettingsModalKind::changePassword:
            title = QStringLiteral("Change password");
            break;
        case SettingsModalKind::deleteAccount:
            title = QStringLiteral("Delete account");
            break;
        case SettingsModalKind::upgrade:
            title = QStringLiteral("Upgrade");
            break;
        }
        auto *heading = new SettingsText(title, DSFont::sf(15, QFont::DemiBold), DSColor::neutral950);
        heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Fallback when the factory builds nothing: a 350 by 300 ModalShell with the kind's title.
        modal = new ModalShell(350, 300, onClose, heading);
    }
    // setParent hides the widget, which is why show() comes last, after placing it against this
    // layer's size.
    modal->setParent(m_smallModalLayer);
    // Its buttons are walked by keyboard, those polished before it came
    // here too.
    takeKeyboardFocusIn(modal);
    m_smallModal = modal;
    m_smallModalLayer->show();
    m_smallModalLayer->raise();
    m_smallModalLayer->place(modal);
    modal->show();
}

void SettingsRootView::layoutLayers()
{
    // All four layers cover the whole view.
    const QRect all = rect();
    m_home->setGeometry(all);
    m_menuLayer->setGeometry(all);
    m_modalLayer->setGeometry(all);
    m_smallModalLayer->setGeometry(all);
    placeMenu();
}

void SettingsRootView::placeMenu()
{
    if (!m_menu || !m_chip)
        return;
    // Left edges aligned; the menu's bottom 8 above the chip's top.
    const QRect chip(m_chip->mapTo(this, QPoint(0, 0)), m_chip->size());
    m_menu->move(chip.left(), chip.top() - menuGap - m_menu->height());
}

void SettingsRootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void SettingsRootView::mousePressEvent(QMouseEvent *event)
{
    // A press on the background that no control took moves the window.
    if (event->button() == Qt::LeftButton && window() != this) {
        if (QWindow *handle = window()->windowHandle()) {
            // If the platform refuses the system move, the press falls through to normal handling.
            if (handle->startSystemMove()) {
                event->accept();
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void SettingsRootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral50.resolve(this));
    // Only the rounded shape is filled, with the window's corner radius.
    p.drawPath(DSShape::roundedRect(DSMetric::windowRadius).path(QRectF(rect())));
}

void SettingsRootView::changeEvent(QEvent *event)
{
    // Repaints on palette change, because the background colour is resolved against this widget.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace solvane
