#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/Clock.h"
#include "Platform/KeyEvents/KeyboardHold.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/FlagsChangedEventSource.h"
#include "Shortcuts/GestureKind.h"
#include "Shortcuts/GestureScheduling.h"
#include "Shortcuts/GestureTrigger.h"
#include "Shortcuts/GestureTriggerSource.h"

#include <functional>
#include <memory>

namespace solvane {

// Turns presses of one set of modifier keys (Control in the application) into
// gesture triggers: a double tap gives quickRewrite, a single tap gives tap, a
// hold gives audioBegin and, when it ends, audioEnd or audioCancel. The
// modifiers used in a shortcut (Control-C) or in a chord with another
// modifier are not a gesture, and no press counts until every modifier of
// such a chord is up again (Control left down after Shift went up is still
// the chord). Main thread only.
//
// With a keyboard hold, the first release of a tap takes the keyboard, so
// that what the user types for the pill from then on reaches no other
// window; the hold is prepared at the press, so the release takes it however
// late this thread sees it, and a press that ends as no tap (another key, a
// long press) calls it off. A second press (the tap was the start of a double tap), another
// modifier than Shift, or a gesture dropped lets it go again; once a tap is
// reported the hold is the pill's to hand over or release. A key typed (or
// Shift pressed) while waiting for a possible second tap is the request
// being typed: the tap is reported at once. A tap while the keyboard may
// not be taken (a password field has the focus) takes no hold.
class ControlGestureWatcher final : public ControlGesturing, public GestureTriggerSource
{
public:
    enum class State { idle, pressed, tappedOnce, secondPressed, holding, holdingSuspended };

    // Same values as the application's configuration; informational.
    static constexpr int holdMs = 600;
    static constexpr int doubleTapMs = 450;

    ControlGestureWatcher(ModifierFlags modifiers, GestureKinds enabled, Duration holdThreshold, Duration doubleTapGap,
                          Duration releaseGrace, Duration minRecording, std::unique_ptr<FlagsChangedEventSource> eventSource,
                          std::shared_ptr<GestureScheduling> scheduler);
    // Stops monitoring and finishes the trigger stream.
    ~ControlGestureWatcher() override;

    ControlGestureWatcher(const ControlGestureWatcher &) = delete;
    ControlGestureWatcher &operator=(const ControlGestureWatcher &) = delete;

    // Both idempotent. Stopping abandons a gesture in progress silently; the
    // trigger stream stays open, so a later start feeds the same stream.
    void start() override;
    void stop() override;
    // Takes effect from the next event; abandons a gesture in progress.
    void configure(ModifierFlags modifiers, GestureKinds enabled) override;

    // The output; one consumer.
    AsyncStream<GestureTrigger> &triggers() override { return m_triggers; }

    // Asked at a first release while quickRewrite is enabled: true waits for
    // a possible second tap, false reports the tap at once.
    const std::function<bool()> &shouldWaitForDoubleTap() const { return m_shouldWaitForDoubleTap; }
    void setShouldWaitForDoubleTap(std::function<bool()> test);

    // Called at the first release of a tap, before it is known whether a
    // second tap follows: what either gesture needs can be probed from then.
    void setOnFirstRelease(std::function<void()> callback) { m_onFirstRelease = std::move(callback); }
    // Called at the second press of a double tap while quickRewrite is
    // enabled: what the rewrite needs before it copies can be probed from
    // then, while the key is still down.
    void setOnSecondPress(std::function<void()> callback) { m_onSecondPress = std::move(callback); }

    // Taken at each tap; none leaves the keyboard alone.
    void setKeyboardHold(std::shared_ptr<KeyboardHold> hold) { m_hold = std::move(hold); }
    // Asked at each tap before the hold is taken, at once: false leaves the
    // keyboard alone for that tap (the keys go on to the focused window).
    void setMayTakeKeyboard(std::function<bool()> test) { m_mayTakeKeyboard = std::move(test); }

    bool isRunning() const { return m_running; }
    State state() const { return m_state; }
    ModifierFlags triggerMask() const { return m_triggerMask; }
    GestureKinds enabled() const { return m_enabled; }

    // The stored gesture-binding bits (Ctrl 1, Alt 2, Super 4,
    // Shift 8, Fn 16) as modifier flags.
    static ModifierFlags flagsForGestureModifiers(uint32_t bits);

    // The focused field turned out, after the first release, to have no
    // selection: no second tap is waited for, a waiting tap is reported now.
    void noSelectionFound();

    // Event entry points, called by the event source's callbacks.
    void handleFlagsChanged(ModifierFlags flags);
    void handleKeyDown();

private:
    void resetToIdle();
    void reportTap();
    bool mayTakeKeyboard() const;
    void releaseHold();
    void yieldTrigger(GestureTrigger trigger);
    std::unique_ptr<GestureTimer> startTimer(Duration delay, State expected, void (ControlGestureWatcher::*fired)());

    void onDown();
    void onUp();
    void handleWhileRecording(ModifierFlags flags);
    void onHoldFired();
    void onGapFired();
    void onGraceFired();
    void onMinRecordingFired();

    AsyncStream<GestureTrigger> m_triggers;
    AsyncStream<GestureTrigger>::Continuation m_continuation;
    std::function<bool()> m_shouldWaitForDoubleTap;
    std::function<void()> m_onFirstRelease;
    std::function<void()> m_onSecondPress;
    ModifierFlags m_triggerMask = 0;
    GestureKinds m_enabled;
    Duration m_holdThreshold;
    Duration m_doubleTapGap;
    Duration m_releaseGrace;
    Duration m_minRecording;
    std::unique_ptr<FlagsChangedEventSource> m_eventSource;
    std::shared_ptr<GestureScheduling> m_scheduler;
    bool m_running = false;
    State m_state = State::idle;
    std::unique_ptr<GestureTimer> m_holdTimer;
    std::unique_ptr<GestureTimer> m_gapTimer;
    std::unique_ptr<GestureTimer> m_graceTimer;
    std::unique_ptr<GestureTimer> m_minRecordingTimer;
    ModifierFlags m_suspendedFlags = 0;
    // The modifiers down as last reported, and whether they are, or were
    // since all modifiers were last up, part of a chord.
    ModifierFlags m_modifiers = 0;
    bool m_chord = false;
    bool m_recordingIsSubstantial = false;
    bool m_tapEmitted = false;
    std::shared_ptr<KeyboardHold> m_hold;
    std::function<bool()> m_mayTakeKeyboard;
    // Taken by this gesture and not yet passed on with a reported tap.
    bool m_holdTaken = false;
    // Callbacks and timer actions hold this weakly: once the watcher is gone
    // they do nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace solvane
