/*
 * Runs the application's event-stream loops as coroutines and routes each event: tray menu actions
 * go to MenuActions, gestures and shortcut actions go to TriggerDispatch, left-edge reveals open
 * the side panel, coordinator statuses update the tray icon and toasts, and each activated
 * application gets its accessibility tree opened. Every loop takes a token from the shared
 * cancellation source and checks it after each await, so destroying the object ends them all. The
 * loops read ShellState live, so lock and policy changes apply to the next event.
 */
#include "Solvane/ObserverLoops.h"

#include "Billing/BillingNotifications.h"
#include "DesignSystem/ToastPresenting.h"
#include "Foundation/NotificationCenter.h"
#include "MenubarUI/MenubarController.h"
#include "Platform/Workspace/Workspace.h"
#include "Rewrite/AskCoordinating.h"
#include "Rewrite/RewriteCoordinating.h"
#include "Shortcuts/GestureTriggerSource.h"
#include "Shortcuts/ShortcutActionSource.h"
#include "SidePanel/FieldIconControlling.h"
#include "SidePanel/LeftEdgeWatching.h"
#include "SidePanel/SidePanelControlling.h"
#include "Solvane/MenuActions.h"
#include "Solvane/TriggerDispatch.h"
#include "TextBridge/FocusedField.h"

namespace solvane {

ObserverLoops::ObserverLoops(Services services, const ShellState &state, NotificationCenter &center,
                             TriggerDispatch &dispatch, MenuActions &menu)
    : m_s(std::move(services))
    , m_state(state)
    , m_center(center)
    , m_dispatch(dispatch)
    , m_menu(menu)
{
    // The ask coordinator is the only service left out, because its loop returns at once when it
    // is missing.
    Q_ASSERT(m_s.clock && m_s.workspace && m_s.accessibility && m_s.menubar && m_s.toasts && m_s.showFieldIcon &&
             m_s.shortcuts && m_s.gestures && m_s.fieldIcon && m_s.sidePanel && m_s.leftEdge && m_s.rewrite);
}

ObserverLoops::~ObserverLoops()
{
    // Wakes every loop still waiting on a stream with a cancelled token, so each one returns
    // instead of touching members of a destroyed object.
    m_observers.cancel();
}

// Each call starts its loop, which runs until its first wait. The loops are tied to this object's
// lifetime through the cancellation token, not through the returned tasks.
void ObserverLoops::start()
{
    auto t1 = observeMenubar();
    auto t2 = observeShortcutStream(&m_s.shortcuts->actions(), false);
    auto t3 = observeGestures();
    auto t4 = observeReveals();
    auto t5 = observeShortcutStream(&m_s.sidePanel->actions(), false);
    // The only stream read with the field-icon flag, so it is the one that uses the icon's own
    // anchor and lock check.
    auto t6 = observeShortcutStream(&m_s.fieldIcon->actions(), true);
    auto t7 = observeRewriteStatus();
    auto t8 = observeAskStatus();
    auto t9 = observeAppActivations();
}

void ObserverLoops::handleStatus(const RewriteStatus &status)
{
    auto menubar = m_s.menubar;
    switch (status.kind) {
    case RewriteStatus::Kind::idle:
        menubar->setStatus(MenubarStatus::idle);
        break;
    // Leaves the tray icon as it is while a rewrite runs.
    case RewriteStatus::Kind::working:
        break;
    case RewriteStatus::Kind::success:
        menubar->setStatus(MenubarStatus::idle);
        // Only a success posts the usage notice, since an error has not used a rewrite.
        m_center.post(BillingNotifications::usageDidChange);
        break;
    case RewriteStatus::Kind::error:
        menubar->setStatus(MenubarStatus::error);
        m_s.toasts->present(ToastSeverity::error, status.message);
        break;
    }
}

void ObserverLoops::enableAccessibility(qint32 pid)
{
    auto accessibility = m_s.accessibility;
    auto clock = m_s.clock;
    // The task runs on its own with the loops' token, so opening one application's tree never
    // holds up the activation loop.
    auto task = FocusedField::enableAccessibility(accessibility, clock, pid, m_observers.token());
    Q_UNUSED(task);
}

QCoro::Task<void> ObserverLoops::observeMenubar()
{
    auto token = m_observers.token();
    AsyncStream<MenubarAction> &actions = m_s.menubar->actions();
    for (;;) {
        auto action = co_await actions.next(token);
        if (!action || token.isCancelled())
            co_return;
        m_menu.handle(*action);
    }
}

QCoro::Task<void> ObserverLoops::observeGestures()
{
    auto token = m_observers.token();
    AsyncStream<GestureTrigger> &triggers = m_s.gestures->triggers();
    for (;;) {
        auto trigger = co_await triggers.next(token);
        if (!trigger || token.isCancelled())
            co_return;
        co_await m_dispatch.handleGesture(*trigger);
        // Handling a gesture can take long; if this object went meanwhile, the loop stops before
        // reading its stream again.
        if (token.isCancelled())
            co_return;
    }
}

QCoro::Task<void> ObserverLoops::observeShortcutStream(AsyncStream<ShortcutAction> *stream, bool fieldIcon)
{
    auto token = m_observers.token();
    auto icon = m_s.fieldIcon;
    if (fieldIcon) {
        // With the policy off, the field icon's actions are never read and the icon never starts.
        if (!m_state.fieldIconEnabled)
            co_return;
        if (m_s.showFieldIcon())
            icon->start();
    }
    for (;;) {
        auto action = co_await stream->next(token);
        if (!action || token.isCancelled())
            co_return;
        std::optional<ScreenAnchor> anchor;
        if (fieldIcon) {
            // Field-icon actions are dropped while locked, without touching the icon.
            if (!m_state.isUnlocked)
                continue;
            // The icon already knows its field, so it needs no await; the other sources ask the
            // dispatcher, which may wait.
            anchor = icon->fieldAnchor();
        } else {
            anchor = co_await m_dispatch.fieldAnchor();
            if (token.isCancelled())
                co_return;
        }
        if (!m_dispatch.mayStartSession(anchor))
            continue;
        if (fieldIcon)
            icon->suspend();
        co_await m_dispatch.dispatch(*action, anchor);
    }
}

QCoro::Task<void> ObserverLoops::observeReveals()
{
    auto token = m_observers.token();
    AsyncStream<Unit> &reveals = m_s.leftEdge->reveals();
    for (;;) {
        auto reveal = co_await reveals.next(token);
        if (!reveal || token.isCancelled())
            co_return;
        if (m_state.isUnlocked && m_state.sidebarEnabled)
            m_s.sidePanel->show();
    }
}

QCoro::Task<void> ObserverLoops::observeRewriteStatus()
{
    auto token = m_observers.token();
    AsyncStream<RewriteStatus> &statuses = m_s.rewrite->status();
    for (;;) {
        auto status = co_await statuses.next(token);
        if (!status || token.isCancelled())
            co_return;
        handleStatus(*status);
    }
}

QCoro::Task<void> ObserverLoops::observeAskStatus()
{
    auto ask = m_s.ask;
    // Without an ask coordinator, this loop ends at once and only the rewrite statuses are shown.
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

QCoro::Task<void> ObserverLoops::observeAppActivations()
{
    auto token = m_observers.token();
    auto workspace = m_s.workspace;
    const qint32 own = workspace->ownProcessId();
    const auto running = co_await workspace->runningApplications();
    if (token.isCancelled())
        co_return;
    for (const auto &app : running) {
        // Applications that were already running before the watch began get their trees opened
        // too; activations alone would miss them until they were next activated.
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
