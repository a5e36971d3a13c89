#include "Solvane/TriggerDispatch.h"

#include "SelectionHint/SelectionHint.h"
#include "Foundation/Deadline.h"
#include "Foundation/Log.h"
#include "Masking/ClipboardText.h"
#include "Platform/KeyEvents/KeyboardHold.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Popup/PopupMetrics.h"
#include "Popup/StatusCapsule.h"
#include "Rewrite/AskCoordinating.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinating.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "Rewrite/TextBridging.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/PasswordFieldFocus.h"

#include <QPointer>

namespace solvane {

namespace {

// No pill over a password field, nor over a field whose kind its
// application did not tell in time: the hold is let go instead, and what was
// typed goes where it was typed.
QCoro::Task<bool> refusesPill(std::shared_ptr<PasswordFieldFocus> passwordField)
{
    const PasswordFieldFocus::Kind kind = co_await passwordField->probe();
    if (kind == PasswordFieldFocus::Kind::unknown)
        Log(QStringLiteral("shortcuts")).notice("tap where the field's kind is not known in time: no pill");
    co_return kind != PasswordFieldFocus::Kind::other;
}

// The point of an anchor still being probed.
QCoro::Task<std::optional<QPointF>> pointOf(QCoro::Task<std::optional<ScreenAnchor>> probe)
{
    const std::optional<ScreenAnchor> anchor = co_await std::move(probe);
    co_return anchor ? std::optional<QPointF>(anchor->point) : std::nullopt;
}

} // namespace

TriggerDispatch::TriggerDispatch(Services services, const ShellState &state)
    : m_s(std::move(services))
    , m_state(state)
{
    Q_ASSERT(m_s.clock && m_s.workspace && m_s.accessibility && m_s.rewrite && m_s.hud && m_s.selectionHint);
}

QString TriggerDispatch::waitingNote(const std::optional<QString> &appName)
{
    const QString name = appName && !appName->isEmpty() ? *appName : QStringLiteral("last");
    return QStringLiteral("Your ") + name + QStringLiteral(" reply is on the clipboard");
}

void TriggerDispatch::showNote(const QString &text, std::optional<ScreenAnchor> anchor)
{
    m_s.hud->showNote(text, anchor);
}

QCoro::Task<std::optional<ScreenAnchor>> TriggerDispatch::fieldAnchor()
{
    auto workspace = m_s.workspace;
    auto accessibility = m_s.accessibility;
    auto clock = m_s.clock;
    const TimePoint started = clock->now();
    const auto front = co_await workspace->frontmostApplication();
    if (!front || front->pid == workspace->ownProcessId())
        co_return std::nullopt;
    const auto field = co_await FocusedField::probe(accessibility, front->pid, Deadline(clock, anchorDeadline));
    Log(QStringLiteral("shortcuts"))
        .info("field anchor {} in {} ms", field ? "found" : "not found", qint64(toSeconds(clock->now() - started) * 1000));
    if (!field)
        co_return std::nullopt;
    // Never over the application's menu bar: inside the field when the
    // window has no room above it.
    co_return std::optional<ScreenAnchor>(field->displayAnchor(StatusCapsule::capsuleHeight, PopupMetrics::anchorGap));
}

bool TriggerDispatch::mayTakeKeyboard() const
{
    // Signed out, a tap opens no pill: the keys go on where they are typed.
    if (!m_state.isUnlocked)
        return false;
    return !m_s.passwordField || !m_s.passwordField->isFocused();
}

void TriggerDispatch::startFollowingFocus()
{
    if (m_s.passwordField)
        m_s.passwordField->start();
}

void TriggerDispatch::tapStarted()
{
    m_early.reset();
    m_password = PasswordProbe{};
    if (!m_state.isUnlocked)
        return;
    if (const auto &password = m_s.passwordField) {
        m_password.followed = password->isFocused();
        if (!m_password.followed)
            m_password.fresh.emplace(refusesPill(password));
    }
    auto bridge = m_s.textBridge;
    if (!bridge)
        return;
    auto anchor = fieldAnchor();
    auto gate = bridge->assessFocusedTarget();
    m_early.emplace(EarlyProbes{std::move(anchor), std::move(gate)});
}

void TriggerDispatch::secondPressStarted()
{
    if (!m_state.isUnlocked)
        return;
    if (const auto &bridge = m_s.textBridge)
        bridge->prepareCapture();
}

QCoro::Task<std::optional<ScreenAnchor>> TriggerDispatch::takeAnchor()
{
    if (!m_early)
        return fieldAnchor();
    auto anchor = std::move(m_early->anchor);
    m_early.reset();
    return anchor;
}

bool TriggerDispatch::mayStartSession(std::optional<ScreenAnchor> anchor)
{
    auto popup = m_s.popup;
    if (!popup)
        return true;
    const PopupOccupancy occupancy = popup->occupancy();
    switch (occupancy.kind) {
    case PopupOccupancy::Kind::free:
        return true;
    case PopupOccupancy::Kind::recording:
        return false;
    case PopupOccupancy::Kind::working:
        showNote(busyNote(), anchor);
        return false;
    case PopupOccupancy::Kind::waiting:
        if (const auto &clipboard = m_s.clipboard)
            clipboard->write(ClipboardText::content(occupancy.heldReply));
        showNote(waitingNote(occupancy.targetAppName), std::nullopt);
        return true;
    }
    return true;
}

QCoro::Task<void> TriggerDispatch::dispatch(ShortcutAction action, std::optional<ScreenAnchor> anchor)
{
    switch (action) {
    case ShortcutAction::instantRewrite:
        m_s.rewrite->start(ShortcutAction::instantRewrite, anchor);
        break;
    case ShortcutAction::popupPrompt:
        if (auto ask = m_s.ask)
            ask->startText(anchor, false);
        break;
    case ShortcutAction::screenshotPopup:
        if (auto ask = m_s.ask)
            ask->start(anchor);
        break;
    }
    co_return;
}

QCoro::Task<void> TriggerDispatch::askToSignIn()
{
    auto workspace = m_s.workspace;
    QPointer<TriggerDispatch> alive(this);
    const auto front = co_await workspace->frontmostApplication();
    if (!alive || m_state.isUnlocked)
        co_return;
    if (front && front->pid == workspace->ownProcessId())
        co_return;
    showNote(signedOutNote(), std::nullopt);
    if (m_s.showSignIn)
        m_s.showSignIn();
}

QCoro::Task<void> TriggerDispatch::handleGesture(GestureTrigger trigger)
{
    // Signed out, the watcher runs only to say why a gesture does nothing.
    if (!m_state.isUnlocked) {
        if (const auto &hold = m_s.keyboardHold; hold && hold->isHolding())
            hold->release();
        if (trigger == GestureTrigger::tap || trigger == GestureTrigger::quickRewrite
            || trigger == GestureTrigger::audioBegin)
            co_await askToSignIn();
        co_return;
    }
    QPointer<TriggerDispatch> alive(this);
    switch (trigger) {
    case GestureTrigger::quickRewrite: {
        // The selection is in the window the user works in, not in a pill
        // that has the keyboard: the pill makes way first.
        if (const auto popup = m_s.popup; popup && popup->isUpHere()) {
            co_await popup->giveKeyboardBack();
            if (!alive || !m_state.isUnlocked)
                co_return;
        }
        // With the popup free the anchor changes nothing but where
        // "Rewriting" shows, after the copy: the rewrite starts now and the
        // field is probed alongside it.
        if (const auto popup = m_s.popup;
            !popup || popup->occupancy().kind == PopupOccupancy::Kind::free) {
            m_s.rewrite->start(ShortcutAction::instantRewrite, pointOf(takeAnchor()));
            break;
        }
        auto probe = takeAnchor();
        const auto anchor = co_await std::move(probe);
        if (!alive || !m_state.isUnlocked)
            co_return;
        if (mayStartSession(anchor))
            m_s.rewrite->start(ShortcutAction::instantRewrite, anchor);
        break;
    }
    case GestureTrigger::tap: {
        // The tap took the keyboard; each way that opens no pill lets it go.
        const auto hold = m_s.keyboardHold;
        const auto letGo = [hold] {
            if (hold && hold->isHolding())
                hold->release();
        };
        // A tap in a password field (a stray one, a shortcut begun and
        // abandoned) leaves it alone: what is typed next is the password.
        PasswordProbe password = std::exchange(m_password, PasswordProbe{});
        if (password.followed) {
            m_early.reset();
            letGo();
            Log(QStringLiteral("shortcuts")).notice("tap in a password field: no pill");
            co_return;
        }
        auto popup = m_s.popup;
        if (popup && popup->isUpHere()) {
            // Already up: it takes the keyboard if it lacks it. A pill that
            // only says how the last request ended has nothing to type in
            // and would hold every later tap: a new one takes its place.
            if (!popup->showsOutcome()) {
                m_early.reset();
                if (password.fresh && co_await std::move(*password.fresh)) {
                    if (alive)
                        letGo();
                    co_return;
                }
                if (alive)
                    popup->takeKeyboard();
                co_return;
            }
            popup->dismiss();
        }
        // With the popup free the anchor changes nothing but where the pill
        // shows: the field, probed since the tap's release, is awaited last.
        if (!popup || popup->occupancy().kind == PopupOccupancy::Kind::free) {
            auto ask = m_s.ask;
            if (!ask) {
                m_early.reset();
                letGo();
                break;
            }
            std::optional<QCoro::Task<FocusAssessment>> gate;
            if (m_early)
                gate.emplace(std::move(m_early->gate));
            auto anchor = takeAnchor();
            // The tap was told from a double tap by finding no selection in
            // the field: there is nothing to copy.
            const bool noSelection = !shouldWaitForDoubleTap();
            ask->startTapText(
                AskCoordinating::TapProbes{std::move(anchor), std::move(gate), noSelection, std::move(password.fresh)});
            break;
        }
        auto probe = takeAnchor();
        const auto anchor = co_await std::move(probe);
        if (!alive)
            co_return;
        if (password.fresh && co_await std::move(*password.fresh)) {
            if (alive)
                letGo();
            co_return;
        }
        if (!alive)
            co_return;
        if (!m_state.isUnlocked) {
            letGo();
            co_return;
        }
        auto ask = m_s.ask;
        if (!ask || !mayStartSession(anchor)) {
            letGo();
            co_return;
        }
        ask->startText(anchor, true);
        break;
    }
    case GestureTrigger::audioBegin:
    case GestureTrigger::audioEnd:
    case GestureTrigger::audioCancel:
        break;
    }
}

bool TriggerDispatch::shouldWaitForDoubleTap() const
{
    // Signed out, a double tap is one gesture, with one note.
    if (!m_state.isUnlocked)
        return true;
    return m_s.selectionHint->shouldWaitForDoubleTap();
}

} // namespace solvane
