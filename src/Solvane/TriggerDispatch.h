#pragma once

#include "Shortcuts/GestureTrigger.h"
#include "Shortcuts/ShortcutAction.h"
#include "Solvane/ShellState.h"

#include <QObject>
#include <QPointF>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AppEnvironment;

// Turns a trigger (a Control gesture, a shortcut, a click on the field icon
// or side panel) into a rewrite or a popup at the focused field, unless the
// popup is busy. Main thread.
class TriggerDispatch : public QObject
{
public:
    TriggerDispatch(AppEnvironment &environment, const ShellState &state);

    static QString busyNote() { return QStringLiteral("Still writing your last message"); }
    static QString waitingNote(const std::optional<QString> &appName);

    // The field's top-left corner (global, top-left origin) of the frontmost
    // other application, when it has one.
    QCoro::Task<std::optional<QPointF>> fieldAnchor();
    // Whether a new session may start now; says why not near `anchor`, and
    // puts a reply still waiting for its field on the clipboard.
    bool mayStartSession(std::optional<QPointF> anchor);
    QCoro::Task<void> dispatch(ShortcutAction action, std::optional<QPointF> anchor);
    QCoro::Task<void> handleGesture(GestureTrigger trigger);
    // The gesture watcher's question after a first tap: wait for a second?
    bool shouldWaitForDoubleTap() const;

private:
    void showNote(const QString &text, std::optional<QPointF> anchor);

    AppEnvironment &m_environment;
    const ShellState &m_state;
};

} // namespace solvane
