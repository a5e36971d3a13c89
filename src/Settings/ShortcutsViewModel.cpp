/*
 * Edits the shortcut and gesture bindings. A recording for one action is started and fed captured
 * combinations. Each combination is checked for a command modifier and for clashes with the other
 * actions, then saved. Every change goes through writeBack, which publishes the new bindings,
 * stores them in the preferences, registers every hot key again and then reconfigures the gesture
 * watcher. The recording, the captured combination and the inline error form the editor state that
 * each `changed` signal asks the view to read again.
 */
#include "Settings/ShortcutsViewModel.h"

#include "Foundation/Log.h"
#include "Preferences/Preferences.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/ShortcutRegistering.h"

namespace solvane {

namespace {

// One logger for the settings category, built on the first call and returned to every later one.
const Log &log()
{
    static const Log instance(QStringLiteral("settings"));
    return instance;
}

// Routes a slot to the field of the given action, so each editing method can change a copy of the
// bindings without its own switch.
void setSlot(ShortcutBindings &bindings, ShortcutAction action, BindingSlot slot)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        bindings.instantRewrite = slot;
        break;
    case ShortcutAction::popupPrompt:
        bindings.popupPrompt = slot;
        break;
    case ShortcutAction::screenshotPopup:
        bindings.screenshotPopup = slot;
        break;
    }
}

// Ctrl, Alt or Super must be held: Shift alone would take a letter or digit
// away from every application's typing.
bool hasCommandModifier(KeyCombo::Modifiers modifiers)
{
    // Shift is not part of the test, so Shift+A is rejected while Ctrl+Shift+A passes.
    return modifiers.contains(KeyCombo::Modifiers::control) || modifiers.contains(KeyCombo::Modifiers::option)
        || modifiers.contains(KeyCombo::Modifiers::command);
}

} // namespace

// The text is returned by reference from a function-local static, so every caller gets the same
// string object.
const QString &ShortcutsViewModel::needsModifierMessage()
{
    static const QString message = QStringLiteral("Add Ctrl, Alt or Super.");
    return message;
}

const QString &ShortcutsViewModel::registrationFailedMessage()
{
    static const QString message = QStringLiteral("Couldn't register this shortcut — another app may be using it.");
    return message;
}

ShortcutsViewModel::ShortcutsViewModel(std::shared_ptr<Preferences> preferences,
                                       std::shared_ptr<ShortcutRegistering> registry,
                                       std::shared_ptr<ControlGesturing> watcher, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_registry(std::move(registry))
    , m_watcher(std::move(watcher))
{
}

void ShortcutsViewModel::load()
{
    // Throws away any unsaved edit and shows the stored bindings; no hot key is registered and the
    // watcher is not touched here.
    m_bindings = m_preferences->bindings();
    emit changed();
}

void ShortcutsViewModel::setGestureEnabled(GestureKind kind, bool enabled)
{
    ShortcutBindings next = m_bindings;
    switch (kind) {
    case GestureKind::quickRewrite:
        next.gestures.quickRewrite = enabled;
        break;
    case GestureKind::audio:
        next.gestures.audio = enabled;
        break;
    case GestureKind::text:
        next.gestures.text = enabled;
        break;
    }
    // Gesture toggles pass no changed action, so writeBack never rolls them back, even when some
    // hot key fails to register.
    writeBack(next, std::nullopt);
}

void ShortcutsViewModel::startRecording(ShortcutAction action)
{
    // Starting a recording discards whatever was captured or reported before, even if that was for
    // another action.
    m_recording = action;
    m_captured.reset();
    m_inlineError.reset();
    emit changed();
}

void ShortcutsViewModel::cancelRecording()
{
    m_recording.reset();
    m_captured.reset();
    m_inlineError.reset();
    emit changed();
}

void ShortcutsViewModel::handleCaptured(const std::optional<KeyCombo> &combo)
{
    // An empty combo, which the recorder sends for Escape, ends the recording without saving
    // anything.
    if (!combo) {
        cancelRecording();
        return;
    }
    // A combination without Ctrl, Alt or Super also clears any earlier capture, so a save does
    // nothing until a valid one arrives.
    if (hasCommandModifier(combo->modifiers)) {
        m_captured = combo;
        m_inlineError.reset();
    } else {
        m_captured.reset();
        m_inlineError = needsModifierMessage();
    }
    emit changed();
}

void ShortcutsViewModel::saveCurrentRecording()
{
    // Needs both an action under recording and an accepted combination; without either the call
    // does nothing.
    if (!m_recording || !m_captured)
        return;
    const ShortcutAction recording = *m_recording;
    const KeyCombo combo = *m_captured;
    // Only the other actions are compared, so recording the same combination again for the same
    // action is allowed. On a clash the recording and the capture stay, so another combination can
    // be pressed.
    for (ShortcutAction other : ShortcutActions::allCases) {
        if (other == recording)
            continue;
        if (m_bindings.combo(other) == combo) {
            m_inlineError = QStringLiteral("Already bound to %1.").arg(ShortcutActions::displayName(other));
            emit changed();
            return;
        }
    }
    ShortcutBindings next = m_bindings;
    setSlot(next, recording, BindingSlot::custom(combo));
    if (!writeBack(next, recording)) {
        // The recording stays, so another combination can be tried.
        m_inlineError = registrationFailedMessage();
        emit changed();
        return;
    }
    // Only a successful save ends the recording.
    m_recording.reset();
    m_captured.reset();
    m_inlineError.reset();
    emit changed();
}

void ShortcutsViewModel::reset(ShortcutAction action)
{
    ShortcutBindings next = m_bindings;
    // Reset passes its action, so a default combination that cannot be grabbed is rolled back and
    // reported. An ongoing recording is left as it is.
    setSlot(next, action, BindingSlot::useDefault());
    if (!writeBack(next, action)) {
        m_inlineError = registrationFailedMessage();
        emit changed();
    }
}

void ShortcutsViewModel::disable(ShortcutAction action)
{
    ShortcutBindings next = m_bindings;
    setSlot(next, action, BindingSlot::disabled());
    // No action is passed, so a registry failure never undoes a disable.
    writeBack(next, std::nullopt);
}

bool ShortcutsViewModel::writeBack(const ShortcutBindings &next, std::optional<ShortcutAction> changedAction)
{
    // The old bindings are kept for a possible rollback before the new ones are published.
    const ShortcutBindings previous = m_bindings;
    m_bindings = next;
    emit changed();
    m_preferences->setBindings(next);
    // Failures of actions other than changedAction are only logged and never cause a rollback.
    const QList<ShortcutAction> failed = applyRegistry();
    if (changedAction && failed.contains(*changedAction)) {
        // Keep what worked before: the old bindings go back to the store and
        // their hot keys are grabbed again.
        m_bindings = previous;
        emit changed();
        m_preferences->setBindings(previous);
        // The old set is registered again, and any failures in it are not checked here.
        applyRegistry();
        applyWatcher();
        return false;
    }
    applyWatcher();
    return true;
}

QList<ShortcutAction> ShortcutsViewModel::applyRegistry()
{
    QList<ShortcutAction> failed;
    // Every hot key is dropped first, so a combination moved from one action to another is
    // released before it is grabbed again.
    m_registry->unregisterAll();
    for (ShortcutAction action : ShortcutActions::allCases) {
        const std::optional<KeyCombo> combo = m_bindings.combo(action);
        // An action whose binding yields no combination registers nothing.
        if (!combo)
            continue;
        const auto registered = m_registry->registerAction(action, *combo);
        if (!registered.ok()) {
            log().error("ShortcutsViewModel: could not register {} ({}): {}", ShortcutActions::rawValue(action),
                        combo->displayString(), registered.error().description());
            // A failed action is recorded, and the loop goes on to register the rest.
            failed << action;
        }
    }
    return failed;
}

void ShortcutsViewModel::applyWatcher()
{
    const GestureBindings &gestures = m_bindings.gestures;
    // The watcher runs only while at least one gesture is on. It is configured before it starts,
    // so it starts with the current modifiers and kinds.
    if (gestures.quickRewrite || gestures.audio || gestures.text) {
        m_watcher->configure(gestures.watcherModifiers(), gestures.enabledKinds());
        m_watcher->start();
    } else {
        m_watcher->stop();
    }
}

} // namespace solvane
