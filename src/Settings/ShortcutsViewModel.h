#pragma once

#include "Preferences/ShortcutBindings.h"
#include "Shortcuts/GestureKind.h"
#include "Shortcuts/KeyCombo.h"
#include "Shortcuts/ShortcutAction.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace solvane {

class ControlGesturing;
class Preferences;
class ShortcutRegistering;

// The trigger bindings as a shortcut editor changes them: one recording at a
// time, checked against the other actions, then stored and applied to the
// hot-key registry and the gesture watcher, in that order. A combination
// needs Ctrl, Alt or Super (Shift only as an addition), so no hot key takes
// over ordinary typing; one the desktop refuses to grab is reported and not
// kept. Main thread.
class ShortcutsViewModel : public QObject
{
    Q_OBJECT
public:
    static const QString &needsModifierMessage();
    static const QString &registrationFailedMessage();

    ShortcutsViewModel(std::shared_ptr<Preferences> preferences, std::shared_ptr<ShortcutRegistering> registry,
                       std::shared_ptr<ControlGesturing> watcher, QObject *parent = nullptr);

    const ShortcutBindings &bindings() const { return m_bindings; }
    const std::optional<ShortcutAction> &recording() const { return m_recording; }
    const std::optional<KeyCombo> &captured() const { return m_captured; }
    const std::optional<QString> &inlineError() const { return m_inlineError; }

    void load();
    void setGestureEnabled(GestureKind kind, bool enabled);
    void startRecording(ShortcutAction action);
    void cancelRecording();
    // What the recorder reports: nothing for Escape.
    void handleCaptured(const std::optional<KeyCombo> &combo);
    void saveCurrentRecording();
    void reset(ShortcutAction action);
    void disable(ShortcutAction action);

signals:
    void changed();

private:
    // Publishes, stores, then applies. False when `changed` could not be
    // grabbed: the previous bindings are then stored and applied again.
    bool writeBack(const ShortcutBindings &next, std::optional<ShortcutAction> changed);
    // The actions whose hot key could not be grabbed.
    QList<ShortcutAction> applyRegistry();
    void applyWatcher();

    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<ShortcutRegistering> m_registry;
    std::shared_ptr<ControlGesturing> m_watcher;
    ShortcutBindings m_bindings = ShortcutBindings::defaultValue();
    std::optional<ShortcutAction> m_recording;
    std::optional<KeyCombo> m_captured;
    std::optional<QString> m_inlineError;
};

} // namespace solvane
