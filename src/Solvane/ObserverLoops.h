#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Shortcuts/ShortcutAction.h"
#include "Solvane/ShellState.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace solvane {

class AppEnvironment;
class MenuActions;
class NotificationCenter;
class TriggerDispatch;
struct RewriteStatus;

// The loops that wait on the application's event streams (tray menu,
// gestures, shortcuts, field icon, side panel, left edge, the coordinators'
// statuses, activated applications) and hand each event on. They end when
// this object goes. Main thread.
class ObserverLoops : public QObject
{
public:
    ObserverLoops(AppEnvironment &environment, const ShellState &state, NotificationCenter &center,
                  TriggerDispatch &dispatch, MenuActions &menu);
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

    AppEnvironment &m_environment;
    const ShellState &m_state;
    NotificationCenter &m_center;
    TriggerDispatch &m_dispatch;
    MenuActions &m_menu;
    CancellationSource m_observers;
};

} // namespace solvane
