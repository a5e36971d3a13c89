#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Shortcuts/ShortcutAction.h"
#include "Solvane/ShellState.h"

#include <QObject>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class Accessibility;
class AskCoordinating;
class Clock;
class GestureTriggerSource;
class FieldIconControlling;
class LeftEdgeWatching;
class MenuActions;
class MenubarController;
class NotificationCenter;
class RewriteCoordinating;
class ShortcutActionSource;
class SidePanelControlling;
class ToastPresenting;
class TriggerDispatch;
class Workspace;
struct RewriteStatus;

// The loops that wait on the application's event streams (tray menu,
// gestures, shortcuts, field icon, side panel, left edge, the coordinators'
// statuses, activated applications) and hand each event on. They end when
// this object goes. Main thread.
class ObserverLoops : public QObject
{
public:
    // The streams the loops wait on and where their events go. The ask
    // coordinator may be missing; the rest is required.
    struct Services
    {
        // The application activations, and opening each one's accessibility tree.
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Accessibility> accessibility;
        // The menu's actions in, the status icon out.
        std::shared_ptr<MenubarController> menubar;
        std::shared_ptr<ToastPresenting> toasts;
        // Whether the field icon starts shown (the user's system settings).
        std::function<bool()> showFieldIcon;
        std::shared_ptr<ShortcutActionSource> shortcuts;
        std::shared_ptr<GestureTriggerSource> gestures;
        std::shared_ptr<FieldIconControlling> fieldIcon;
        std::shared_ptr<SidePanelControlling> sidePanel;
        std::shared_ptr<LeftEdgeWatching> leftEdge;
        std::shared_ptr<RewriteCoordinating> rewrite;
        std::shared_ptr<AskCoordinating> ask;
    };

    ObserverLoops(Services services, const ShellState &state, NotificationCenter &center, TriggerDispatch &dispatch,
                  MenuActions &menu);
    ~ObserverLoops() override;

    void start();
    // A rewrite's or a popup's status: the tray icon, the usage notice, an error toast.
    void handleStatus(const RewriteStatus &status);

private:
    void enableAccessibility(qint32 pid);

    QCoro::Task<void> observeMenubar();
    QCoro::Task<void> observeGestures();
    QCoro::Task<void> observeShortcutStream(AsyncStream<ShortcutAction> *stream, bool fieldIcon);
    QCoro::Task<void> observeReveals();
    QCoro::Task<void> observeRewriteStatus();
    QCoro::Task<void> observeAskStatus();
    QCoro::Task<void> observeAppActivations();

    Services m_s;
    const ShellState &m_state;
    NotificationCenter &m_center;
    TriggerDispatch &m_dispatch;
    MenuActions &m_menu;
    CancellationSource m_observers;
};

} // namespace solvane
