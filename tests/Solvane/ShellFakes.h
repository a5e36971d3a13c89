/*
 * Test doubles for the shell's collaborators. Each fake implements one or two shell-facing
 * interfaces and either records what the shell calls (in string lists, counters or anchor vectors)
 * or answers from public fields the test sets. A fake that feeds the shell events creates an
 * AsyncStream in its constructor and keeps the stream for the shell. Where its continuation is
 * public, the test pushes statuses, triggers, actions or reveals through it. No fake acts on its
 * own; each moves only when the shell calls it or the test pushes into it.
 */
#pragma once

#include "Onboarding/OnboardingCoordinating.h"
#include "Rewrite/AskCoordinating.h"
#include "Rewrite/PopupControlling.h"
#include "Rewrite/RewriteCoordinating.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "Foundation/Waker.h"
#include "Settings/SettingsWindowing.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/GestureTriggerSource.h"
#include "Shortcuts/ShortcutActionSource.h"
#include "Shortcuts/ShortcutRegistering.h"
#include "SidePanel/FieldIconControlling.h"
#include "SidePanel/LeftEdgeWatching.h"
#include "SidePanel/SidePanelControlling.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <tuple>

namespace solvane::test {

// Stands in for the pill. Its visible state is three public flags (upHere, outcome, hasKeyboard)
// plus occupancyNow. The shell's calls move those flags or bump counters, so a test can set up a
// pill state and read back what the shell did to it.
class FakePopup final : public PopupControlling
{
public:
    std::optional<TargetApplication> targetApp() const override { return std::nullopt; }
    AsyncStream<PopupEvent> present(const QString &, PopupMode, std::optional<Screenshot>,
                                    std::optional<ScreenCaptureErrorMessage>, std::optional<ScreenAnchor>,
                                    PopupMicBehavior) override
    {
        auto [stream, continuation] = AsyncStream<PopupEvent>::create();
        return std::move(stream);
    }
    // Counts the dismissal and lowers both the pill-up and outcome flags, so a dispatch that
    // dismisses an outcome pill sees no pill afterwards.
    void dismiss() override
    {
        ++dismissals;
        upHere = false;
        outcome = false;
    }
    void beginStream(std::optional<PopupAction>) override {}
    void appendDelta(const QString &) override {}
    void streamFinished() override {}
    void streamFailed(const QString &) override {}
    void applyFailed(const QString &) override {}
    std::optional<Screenshot> currentScreenshot() const override { return std::nullopt; }
    // The test sets occupancyNow to working or waiting to make the dispatch turn triggers away or
    // hand a held reply to the clipboard.
    PopupOccupancy occupancy() const override { return occupancyNow; }
    bool isUpHere() const override { return upHere; }
    bool showsOutcome() const override { return outcome; }
    void takeKeyboard() override { ++keyboardTakes; }
    // Runs the onGiveBack hook before anything changes, so a test can record the shell's state at
    // the moment the pill is asked to make way. Without the keyboard it answers false and leaves
    // upHere as it was. With it, both flags drop and it answers true. Example: upHere true and
    // hasKeyboard true give true, with both flags false afterwards.
    QCoro::Task<bool> giveKeyboardBack() override
    {
        if (onGiveBack)
            onGiveBack();
        if (!hasKeyboard)
            co_return false;
        hasKeyboard = false;
        upHere = false;
        co_return true;
    }
    // Only counted; no request is kept here to forget.
    void forgetUnsentRequest() override { ++unsentForgotten; }
    // The shell's dictator factory and presence callback are only stored here, so a test can reach
    // and call what the shell installed.
    void setMakeDictator(DictatorFactory factory) override { makeDictator = std::move(factory); }
    void setOnPresenceChanged(std::function<void(bool)> callback) override { onPresence = std::move(callback); }

    PopupOccupancy occupancyNow = PopupOccupancy::free();
    bool upHere = false;
    bool outcome = false;
    int dismissals = 0;
    int keyboardTakes = 0;
    int unsentForgotten = 0;
    // Read and cleared only by giveKeyboardBack; takeKeyboard counts takes but does not set it, so
    // a test sets it by hand.
    bool hasKeyboard = false;
    std::function<void()> onGiveBack;
    DictatorFactory makeDictator;
    std::function<void(bool)> onPresence;
};

// Records which kind of session the shell started, with its anchor, in calls and anchors. The
// status stream is the shell's to read and the test's to feed through statusIn.
class FakeAsk final : public AskCoordinating
{
public:
    // The stream stays with the shell through status(). The continuation is public so the test can
    // push statuses the loops carry on to the tray.
    FakeAsk()
    {
        auto [stream, continuation] = AsyncStream<RewriteStatus>::create();
        m_status = std::move(stream);
        statusIn = std::move(continuation);
    }
    void startText(std::optional<ScreenAnchor> anchor, bool requiresFocusedField) override
    {
        // The bool formats as 0 or 1. A hot key's prompt therefore reads "text:0", and a tap that
        // goes through startTapText reads "text:1".
        calls << QStringLiteral("text:%1").arg(requiresFocusedField);
        anchors.push_back(anchor);
    }
    // As the coordinator: a tap whose field turns out to be a password
    // field (or of a kind not told in time) opens no pill.
    void startTapText(TapProbes probes) override
    {
        // self and probes are parameters of the coroutine lambda, not captures, so they live in
        // the coroutine frame rather than in a closure that is gone once this statement ends.
        [](FakeAsk *self, TapProbes probes) -> QCoro::Task<void> {
            const std::optional<ScreenAnchor> at = co_await std::move(probes.anchor);
            // With no password probe the field counts as not a password. A true answer records "no
            // pill" and returns before startText, so neither the call nor an anchor is recorded.
            if (probes.passwordField && co_await std::move(*probes.passwordField)) {
                self->calls << QStringLiteral("no pill");
                co_return;
            }
            // Goes through startText so a tap is recorded just as a focused-field text session:
            // "text:1" plus the anchor the probe resolved to.
            self->startText(at, true);
        }(this, std::move(probes));
    }
    void start(std::optional<ScreenAnchor> anchor) override
    {
        calls << QStringLiteral("voice");
        anchors.push_back(anchor);
    }
    AsyncStream<RewriteStatus> &status() override { return m_status; }

    QStringList calls;
    std::vector<std::optional<QPointF>> anchors;
    AsyncStream<RewriteStatus>::Continuation statusIn;

private:
    AsyncStream<RewriteStatus> m_status;
};

// The rewrite coordinator as the rewrites started; its statuses are pushed by
// the test.
class FakeRewrite final : public RewriteCoordinating
{
public:
    // std::tie assigns both halves of the created pair: the stream the shell reads and the
    // continuation the test pushes into.
    FakeRewrite() { std::tie(m_status, statusIn) = AsyncStream<RewriteStatus>::create(); }
    AsyncStream<RewriteStatus> &status() override { return m_status; }
    void start(ShortcutAction action, std::optional<QPointF> anchor) override
    {
        starts << action;
        anchors.push_back(anchor);
    }
    // Pushes nullopt into anchors so starts and anchors keep the same length. The unresolved task
    // goes into probes for the test to await later; nothing here awaits it.
    void start(ShortcutAction action, QCoro::Task<std::optional<QPointF>> anchor) override
    {
        starts << action;
        anchors.push_back(std::nullopt);
        probes.push_back(std::move(anchor));
    }

    QList<ShortcutAction> starts;
    std::vector<std::optional<QPointF>> anchors;
    // The anchors still being worked out, as handed over.
    std::vector<QCoro::Task<std::optional<QPointF>>> probes;
    AsyncStream<RewriteStatus>::Continuation statusIn;

private:
    AsyncStream<RewriteStatus> m_status;
};

// Each call is logged as a string the tests look for: "user:<id>" or "user:none", "forget:<id>",
// "showIfNeeded", "showForced" and "dismissIfReprompt". isSetupNeeded answers from the needed
// field.
class FakeOnboarding final : public OnboardingCoordinating
{
public:
    void setCurrentUserID(std::optional<QString> userID) override
    {
        // A cleared user logs as "user:none", which is how a relock shows up in the call list.
        calls << QStringLiteral("user:%1").arg(userID.value_or(QStringLiteral("none")));
        m_userID = std::move(userID);
    }
    std::optional<QString> currentUserID() const override { return m_userID; }
    void forgetUser(const QString &userID) override { calls << QStringLiteral("forget:%1").arg(userID); }
    bool isSetupNeeded() const override { return needed; }
    void showIfNeeded(std::optional<QRect>) override { calls << QStringLiteral("showIfNeeded"); }
    void showForced() override { calls << QStringLiteral("showForced"); }
    // With no presenting waker this returns at once. Otherwise it suspends until the test wakes
    // the waker. The local copy of the shared_ptr keeps the waker alive while suspended, even if
    // the test resets presenting.
    QCoro::Task<void> awaitPendingPresent() override
    {
        if (auto waker = presenting) {
            WakerAwaiter awaiter(waker);
            co_await awaiter;
        }
    }
    void dismissIfReprompt() override { calls << QStringLiteral("dismissIfReprompt"); }
    void setOnDidClose(std::function<void()> callback) override { onDidClose = std::move(callback); }

    bool needed = false;
    QStringList calls;
    std::shared_ptr<Waker> presenting;
    std::function<void()> onDidClose;

private:
    std::optional<QString> m_userID;
};

// Only the notes are kept, with their anchors in the same order; every other display call is
// ignored.
class NoteHUD final : public RewriteHUDPresenting
{
public:
    void showWorking(std::optional<QPointF>) override {}
    void showDone() override {}
    void showGuard(const QString &) override {}
    void showCopied(const QString &) override {}
    void hide() override {}
    void showNote(const QString &text, std::optional<QPointF> anchor) override
    {
        notes << text;
        noteAnchors.push_back(anchor);
    }
    QStringList notes;
    std::vector<std::optional<QPointF>> noteAnchors;
};

// The field icon and the side panel as calls the shell made.
class RecordingFieldIcon final : public FieldIconControlling
{
public:
    // The continuation stays private, so no test pushes actions through the field icon.
    RecordingFieldIcon() { std::tie(m_actions, m_actionsIn) = AsyncStream<ShortcutAction>::create(); }
    void start() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void suspend() override { calls << QStringLiteral("suspend"); }
    void resume() override { calls << QStringLiteral("resume"); }
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }
    // Always nullopt, so the shell never gets a field position from the icon.
    std::optional<QPointF> fieldAnchor() const override { return std::nullopt; }
    QStringList calls;

private:
    AsyncStream<ShortcutAction> m_actions;
    AsyncStream<ShortcutAction>::Continuation m_actionsIn;
};

class RecordingSidePanel final : public SidePanelControlling
{
public:
    // As with the field icon, the action stream's continuation is private and nothing is pushed
    // through it.
    RecordingSidePanel() { std::tie(m_actions, m_actionsIn) = AsyncStream<ShortcutAction>::create(); }
    void show() override { ++shows; }
    void hide() override { ++hides; }
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }
    int shows = 0;
    int hides = 0;

private:
    AsyncStream<ShortcutAction> m_actions;
    AsyncStream<ShortcutAction>::Continuation m_actionsIn;
};

// The gesture watcher, the hot-key registry and the left-edge watcher as
// calls the shell made; the gestures, the hot keys' actions and the left
// edge's reveals are pushed by the test.
class RecordingGestures final : public ControlGesturing, public GestureTriggerSource
{
public:
    // Start, stop and configure are logged in order, so a test can compare the whole sequence,
    // e.g. {"stop", "configure", "start"} for a relock.
    RecordingGestures() { std::tie(m_triggers, triggersIn) = AsyncStream<GestureTrigger>::create(); }
    void start() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void configure(ModifierFlags, GestureKinds) override { calls << QStringLiteral("configure"); }
    AsyncStream<GestureTrigger> &triggers() override { return m_triggers; }
    QStringList calls;
    AsyncStream<GestureTrigger>::Continuation triggersIn;

private:
    AsyncStream<GestureTrigger> m_triggers;
};

class RecordingShortcuts final : public ShortcutRegistering, public ShortcutActionSource
{
public:
    RecordingShortcuts() { std::tie(m_actions, actionsIn) = AsyncStream<ShortcutAction>::create(); }
    // Every registration succeeds and none is recorded; only unregisterAll is counted.
    Result<Unit, ShortcutRegistryError> registerAction(ShortcutAction, KeyCombo) override { return Unit{}; }
    void unregisterAll() override { ++unregisterAlls; }
    AsyncStream<ShortcutAction> &actions() override { return m_actions; }
    int unregisterAlls = 0;
    AsyncStream<ShortcutAction>::Continuation actionsIn;

private:
    AsyncStream<ShortcutAction> m_actions;
};

class RecordingLeftEdge final : public LeftEdgeWatching
{
public:
    // Each Unit pushed into revealsIn is one reveal of the left edge for the shell's loop.
    RecordingLeftEdge() { std::tie(m_reveals, revealsIn) = AsyncStream<Unit>::create(); }
    void stop() override { ++stops; }
    AsyncStream<Unit> &reveals() override { return m_reveals; }
    int stops = 0;
    AsyncStream<Unit>::Continuation revealsIn;

private:
    AsyncStream<Unit> m_reveals;
};

// Counts the shows and tear-downs the shell asks for.
class CountingSettingsWindow final : public SettingsWindowing
{
public:
    void show() override { ++shows; }
    void tearDown() override { ++tearDowns; }
    int shows = 0;
    int tearDowns = 0;
};

} // namespace solvane::test
