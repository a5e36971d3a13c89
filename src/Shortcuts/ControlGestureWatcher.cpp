#include "Shortcuts/ControlGestureWatcher.h"

#include "Shortcuts/GlobalFlagsChangedSource.h"

namespace solvane {

namespace {

void cancelTimer(std::unique_ptr<GestureTimer> &timer)
{
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

} // namespace

ControlGestureWatcher::ControlGestureWatcher(ModifierFlags modifiers, GestureKinds enabled, Duration holdThreshold,
                                             Duration doubleTapGap, Duration releaseGrace, Duration minRecording,
                                             std::unique_ptr<FlagsChangedEventSource> eventSource,
                                             std::shared_ptr<GestureScheduling> scheduler)
    : m_shouldWaitForDoubleTap([] { return true; })
    , m_triggerMask(modifiers & ModifierFlag::relevant)
    , m_enabled(enabled)
    , m_holdThreshold(holdThreshold)
    , m_doubleTapGap(doubleTapGap)
    , m_releaseGrace(releaseGrace)
    , m_minRecording(minRecording)
    , m_eventSource(std::move(eventSource))
    , m_scheduler(std::move(scheduler))
{
    auto [stream, continuation] = AsyncStream<GestureTrigger>::create();
    m_triggers = std::move(stream);
    m_continuation = std::move(continuation);
}

ControlGestureWatcher::~ControlGestureWatcher()
{
    m_life.reset();
    resetToIdle();
    if (m_running && m_eventSource)
        m_eventSource->stopMonitoring();
    m_continuation.finish();
}

void ControlGestureWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    resetToIdle();
    m_modifiers = 0;
    m_chord = false;
    if (!m_eventSource)
        return;
    std::weak_ptr<int> life = m_life;
    m_eventSource->startMonitoring(
        [this, life](ModifierFlags flags, double) {
            if (life.lock())
                handleFlagsChanged(flags);
        },
        [this, life] {
            if (life.lock())
                handleKeyDown();
        });
}

void ControlGestureWatcher::stop()
{
    if (!m_running)
        return;
    m_running = false;
    resetToIdle();
    if (m_eventSource)
        m_eventSource->stopMonitoring();
}

void ControlGestureWatcher::configure(ModifierFlags modifiers, GestureKinds enabled)
{
    m_triggerMask = modifiers & ModifierFlag::relevant;
    m_enabled = enabled;
    resetToIdle();
}

void ControlGestureWatcher::setShouldWaitForDoubleTap(std::function<bool()> test)
{
    m_shouldWaitForDoubleTap = test ? std::move(test) : [] { return true; };
}

ModifierFlags ControlGestureWatcher::flagsForGestureModifiers(uint32_t bits)
{
    ModifierFlags flags = 0;
    if (bits & 1)
        flags |= ModifierFlag::control;
    if (bits & 2)
        flags |= ModifierFlag::alt;
    if (bits & 4)
        flags |= ModifierFlag::super;
    if (bits & 8)
        flags |= ModifierFlag::shift;
    if (bits & 16)
        flags |= ModifierFlag::function;
    return flags;
}

void ControlGestureWatcher::handleFlagsChanged(ModifierFlags rawFlags)
{
    const ModifierFlags mask = m_triggerMask;
    if (mask == 0)
        return;
    const ModifierFlags flags = rawFlags & ModifierFlag::relevant;
    m_modifiers = flags;
    // A chord (Control-Shift, Shift-Control-Home) ends only when every
    // modifier is up: the trigger keys left down after the others were
    // released are no new press, whichever key went up first.
    if (flags == 0)
        m_chord = false;
    else if (flags & ~mask)
        m_chord = true;
    if (m_state == State::holding || m_state == State::holdingSuspended) {
        handleWhileRecording(flags);
        return;
    }
    if (flags & ~mask) {
        // Shift after a tap: a capital letter of the request.
        if (m_state == State::tappedOnce && (flags & ~mask) == ModifierFlag::shift && !(flags & mask)) {
            reportTap();
            return;
        }
        resetToIdle();
        return;
    }
    if (flags == mask) {
        onDown();
        return;
    }
    if (flags == 0)
        onUp();
    // A non-empty part of a several-key mask: neither press nor release.
}

void ControlGestureWatcher::handleKeyDown()
{
    // A shortcut (Control-C): the modifiers still down are part of it.
    if (m_modifiers != 0)
        m_chord = true;
    switch (m_state) {
    case State::holding:
    case State::holdingSuspended:
        yieldTrigger(GestureTrigger::audioCancel);
        resetToIdle();
        break;
    case State::tappedOnce:
        // Typing right after a tap is typing the request.
        reportTap();
        break;
    case State::pressed:
    case State::secondPressed:
        resetToIdle();
        break;
    case State::idle:
        break;
    }
}

bool ControlGestureWatcher::mayTakeKeyboard() const
{
    return !m_mayTakeKeyboard || m_mayTakeKeyboard();
}

void ControlGestureWatcher::releaseHold()
{
    if (m_holdTaken && m_hold)
        m_hold->release();
    m_holdTaken = false;
}

void ControlGestureWatcher::reportTap()
{
    const bool shouldReport = !m_tapEmitted && m_enabled.contains(GestureKind::text);
    // Reported, the hold goes with the tap; otherwise nobody wants it.
    if (shouldReport)
        m_holdTaken = false;
    resetToIdle();
    if (shouldReport)
        yieldTrigger(GestureTrigger::tap);
}

void ControlGestureWatcher::resetToIdle()
{
    releaseHold();
    cancelTimer(m_holdTimer);
    cancelTimer(m_gapTimer);
    cancelTimer(m_graceTimer);
    cancelTimer(m_minRecordingTimer);
    m_recordingIsSubstantial = false;
    m_suspendedFlags = 0;
    m_tapEmitted = false;
    m_state = State::idle;
}

void ControlGestureWatcher::yieldTrigger(GestureTrigger trigger)
{
    m_continuation.push(trigger);
}

std::unique_ptr<GestureTimer> ControlGestureWatcher::startTimer(Duration delay, State expected,
                                                               void (ControlGestureWatcher::*fired)())
{
    std::weak_ptr<int> life = m_life;
    return m_scheduler->schedule(delay, [this, life, expected, fired] {
        if (!life.lock())
            return;
        // A timer meant for another state does nothing. The hold timer is
        // valid in both press states, which `expected` = pressed covers.
        const bool matches = expected == State::pressed ? (m_state == State::pressed || m_state == State::secondPressed)
                             : expected == State::holding
                                 ? (m_state == State::holding || m_state == State::holdingSuspended)
                                 : m_state == expected;
        if (matches)
            (this->*fired)();
    });
}

void ControlGestureWatcher::onDown()
{
    switch (m_state) {
    case State::idle:
        if (m_chord)
            return;
        m_state = State::pressed;
        // Should this press end as a tap, its release takes the keyboard
        // at once, however late this thread gets to see it.
        if (m_enabled.contains(GestureKind::text) && m_hold && mayTakeKeyboard()) {
            m_hold->prepare();
            m_holdTaken = true;
        }
        break;
    case State::tappedOnce:
        cancelTimer(m_gapTimer);
        m_state = State::secondPressed;
        // A double tap: its copy and paste must reach the application.
        releaseHold();
        if (!m_tapEmitted && m_enabled.contains(GestureKind::quickRewrite) && m_onSecondPress) {
            // The callback may read state but must not feed events back in.
            const auto callback = m_onSecondPress;
            callback();
        }
        break;
    default:
        return; // already down: the hold timer keeps running
    }
    cancelTimer(m_holdTimer);
    m_holdTimer = startTimer(m_holdThreshold, State::pressed, &ControlGestureWatcher::onHoldFired);
}

void ControlGestureWatcher::onUp()
{
    switch (m_state) {
    case State::secondPressed: {
        cancelTimer(m_holdTimer);
        const bool shouldReport = !m_tapEmitted && m_enabled.contains(GestureKind::quickRewrite);
        resetToIdle();
        if (shouldReport)
            yieldTrigger(GestureTrigger::quickRewrite);
        break;
    }
    case State::pressed:
        cancelTimer(m_holdTimer);
        m_state = State::tappedOnce;
        cancelTimer(m_gapTimer);
        m_gapTimer = startTimer(m_doubleTapGap, State::tappedOnce, &ControlGestureWatcher::onGapFired);
        if (m_enabled.contains(GestureKind::text) && m_hold && mayTakeKeyboard()) {
            m_hold->take();
            m_holdTaken = true;
        } else {
            // A hold prepared at the press is called off: the focus moved
            // to a field whose keys must reach it as typed.
            releaseHold();
        }
        if ((m_enabled.contains(GestureKind::text) || m_enabled.contains(GestureKind::quickRewrite)) && m_onFirstRelease) {
            // The callback may read state but must not feed events back in.
            const auto callback = m_onFirstRelease;
            callback();
        }
        if (m_enabled.contains(GestureKind::quickRewrite) && m_shouldWaitForDoubleTap())
            return; // the gap timer reports the tap
        if (m_enabled.contains(GestureKind::text)) {
            m_tapEmitted = true;
            m_holdTaken = false;
            yieldTrigger(GestureTrigger::tap);
        }
        break;
    default:
        break;
    }
}

void ControlGestureWatcher::onHoldFired()
{
    if (!m_enabled.contains(GestureKind::audio)) {
        resetToIdle(); // the long press is discarded
        return;
    }
    m_holdTimer.reset();
    // A long press is no tap: its release takes no hold.
    releaseHold();
    yieldTrigger(GestureTrigger::audioBegin);
    m_state = State::holding;
    m_recordingIsSubstantial = false;
    cancelTimer(m_minRecordingTimer);
    m_minRecordingTimer = startTimer(m_minRecording, State::holding, &ControlGestureWatcher::onMinRecordingFired);
}

void ControlGestureWatcher::handleWhileRecording(ModifierFlags flags)
{
    if (flags == m_triggerMask) {
        cancelTimer(m_graceTimer);
        m_state = State::holding;
        return;
    }
    m_suspendedFlags = flags;
    if (m_state == State::holding) {
        m_state = State::holdingSuspended;
        cancelTimer(m_graceTimer);
        m_graceTimer = startTimer(m_releaseGrace, State::holdingSuspended, &ControlGestureWatcher::onGraceFired);
    }
}

void ControlGestureWatcher::onGapFired()
{
    // A second press may be waiting unread (the timer and the keyboard came
    // due together): it goes first.
    if (m_eventSource)
        m_eventSource->readPending();
    if (m_state != State::tappedOnce)
        return;
    reportTap();
}

void ControlGestureWatcher::noSelectionFound()
{
    if (m_state == State::tappedOnce && !m_tapEmitted)
        reportTap();
}

void ControlGestureWatcher::onGraceFired()
{
    GestureTrigger trigger = GestureTrigger::audioCancel;
    if (m_suspendedFlags == 0 && m_recordingIsSubstantial)
        trigger = GestureTrigger::audioEnd;
    resetToIdle();
    yieldTrigger(trigger);
}

void ControlGestureWatcher::onMinRecordingFired()
{
    m_minRecordingTimer.reset();
    m_recordingIsSubstantial = true;
}

} // namespace solvane
