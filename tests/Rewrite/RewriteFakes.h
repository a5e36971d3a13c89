/*
 * Test doubles for the rewrite code. A Gate holds a fake coroutine until the test opens it or the
 * caller's token cancels. The text bridge answers from queued scripted results and records what it
 * is asked. The HUD records each display call as a line of text, and the place probe has a
 * settable answer. Tests control timing by attaching Gates to queued results and opening them
 * between settle steps.
 */
#pragma once

#include "Foundation/Waker.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "Rewrite/RewritePlace.h"
#include "Rewrite/TextBridging.h"

#include <QStringList>
#include <deque>
#include <memory>

namespace solvane::test {

// A gate a fake operation waits at until the test opens it (or the caller's
// token is cancelled).
class Gate
{
public:
    // Setting m_open first means any wait that starts afterwards returns true at once. exchange
    // clears the stored waker before firing, so isWaiting turns false and a second open fires
    // nothing.
    void open()
    {
        m_open = true;
        if (auto waker = std::exchange(m_waker, nullptr))
            waker->fire(true);
    }
    bool isWaiting() const { return m_waker != nullptr; }

    // True when opened, false when cancelled first.
    QCoro::Task<bool> wait(CancellationToken token = {})
    {
        // An opened gate stays open for good, so later waits never suspend.
        if (m_open)
            co_return true;
        // Each wait gets its own waker, stored in m_waker where open() can fire it with true.
        auto waker = std::make_shared<Waker>();
        m_waker = waker;
        // The registration lives until the wait ends. Cancelling the token fires the same waker
        // with false, so whichever comes first decides the result.
        auto registration = token.onCancel([waker] { waker->fire(false); });
        WakerAwaiter awaiter(waker);
        const bool opened = co_await awaiter;
        // Clears the slot only when it still holds this wait's waker, since open() may have
        // cleared it already or a later wait replaced it.
        if (m_waker == waker)
            m_waker = nullptr;
        co_return opened;
    }

private:
    bool m_open = false;
    std::shared_ptr<Waker> m_waker;
};

// Scripted captures (nothing when none is queued) and recorded pastes.
class FakeTextBridge final : public TextBridging
{
public:
    using Capture = Result<std::optional<QString>, TextBridgeError>;
    using Paste = Result<PasteOutcome, TextBridgeError>;

    // Each queued result is handed out once, oldest first; with a gate, the call waits at it
    // before answering.
    void enqueueCapture(Capture result, std::shared_ptr<Gate> gate = nullptr)
    {
        m_captures.push_back({std::move(result), std::move(gate)});
    }
    void enqueueCapture(const QString &selection, std::shared_ptr<Gate> gate = nullptr)
    {
        enqueueCapture(Capture(std::optional<QString>(selection)), std::move(gate));
    }
    void enqueuePaste(Paste result, std::shared_ptr<Gate> gate = nullptr)
    {
        m_pastes.push_back({std::move(result), std::move(gate)});
    }

    QCoro::Task<Capture> captureSelection(CancellationToken token = {}) override
    {
        ++captureCount;
        // With an empty queue the answer is a successful capture holding no selection;
        // captureCount still rises.
        Scripted<Capture> next{Capture(std::optional<QString>()), nullptr};
        if (!m_captures.empty()) {
            next = std::move(m_captures.front());
            m_captures.pop_front();
        }
        // A gate cancelled before it opens turns the scripted result into a canceled error,
        // whatever was queued.
        if (next.gate && !co_await next.gate->wait(token))
            co_return Capture(TextBridgeError::canceled);
        co_return next.result;
    }
    QCoro::Task<bool> hasFocusedEditableTarget() override { co_return true; }
    void prepareCapture() override { ++prepareCount; }
    QCoro::Task<FocusAssessment> assessFocusedTarget(CancellationToken token = {}) override
    {
        ++assessCount;
        // The answer is read before waiting, so changing `assessment` while the gate is shut does
        // not change what this call returns.
        const FocusAssessment answer = assessment;
        if (auto gate = assessGate) {
            const bool opened = co_await gate->wait(token);
            // A cancelled wait answers unknown rather than the set assessment.
            if (!opened)
                co_return FocusAssessment::unknown;
        }
        co_return answer;
    }
    QCoro::Task<bool> consumptionIsTrustworthy(std::optional<qint32> pid) override
    {
        // Each query's pid is kept in order, so tests can check whether trust was asked and for
        // which process.
        trustQueries.push_back(pid);
        co_return trustworthy;
    }
    QCoro::Task<Paste> replaceSelection(QString text, std::optional<PasteTarget> target,
                                        CancellationToken token = {}) override
    {
        // With nothing queued a paste succeeds with PasteOutcome::read.
        Scripted<Paste> next{Paste(PasteOutcome::read), nullptr};
        if (!m_pastes.empty()) {
            next = std::move(m_pastes.front());
            m_pastes.pop_front();
        }
        // The target is recorded before any gate wait, so a paste that is later cancelled or fails
        // still shows where it was aimed.
        pasteTargets.push_back(target);
        if (next.gate && !co_await next.gate->wait(token))
            co_return Paste(TextBridgeError::canceled);
        // Only successful pastes add their text to `pasted`.
        if (next.result.ok())
            pasted << text;
        co_return next.result;
    }

    int captureCount = 0;
    int prepareCount = 0;
    // What assessFocusedTarget answers, after `assessGate` opens when set.
    FocusAssessment assessment = FocusAssessment::editable;
    std::shared_ptr<Gate> assessGate;
    int assessCount = 0;
    bool trustworthy = true;
    std::vector<std::optional<qint32>> trustQueries;
    QStringList pasted;
    std::vector<std::optional<PasteTarget>> pasteTargets;

private:
    template<typename R>
    struct Scripted
    {
        R result;
        std::shared_ptr<Gate> gate;
    };
    std::deque<Scripted<Capture>> m_captures;
    std::deque<Scripted<Paste>> m_pastes;
};

// Records every display call as one line ("working", "guard: ...").
class RecordingHUD final : public RewriteHUDPresenting
{
public:
    // Working and note calls also append their anchor to `anchors`, in call order.
    void showWorking(std::optional<QPointF> anchor) override
    {
        calls << "working";
        anchors.push_back(anchor);
    }
    void showDone() override { calls << "done"; }
    void showGuard(const QString &message) override { calls << "guard: " + message; }
    void showLimit(const QString &message) override { calls << "limit: " + message; }
    void showCopied(const QString &text) override { calls << "copied: " + text; }
    void hide() override { calls << "hide"; }
    void showNote(const QString &text, std::optional<QPointF> anchor) override
    {
        calls << "note: " + text;
        anchors.push_back(anchor);
    }
    // Waits on `back` with no token, so cancelling the caller's token does not end the wait; once
    // done it answers `userCameBack`.
    QCoro::Task<bool> untilBack(CancellationToken) override
    {
        ++untilBackCount;
        if (auto gate = back)
            co_await gate->wait();
        co_return userCameBack;
    }

    QStringList calls;
    std::vector<std::optional<QPointF>> anchors;
    // When set, untilBack waits until the gate opens.
    std::shared_ptr<Gate> back;
    // What untilBack answers once it ends.
    bool userCameBack = true;
    int untilBackCount = 0;
};

// Answers with a settable place.
class FakePlaceProbe final : public RewritePlaceProbing
{
public:
    QCoro::Task<std::optional<RewritePlace>> currentPlace() override
    {
        ++probes;
        // A copy: co_return moves from the lvalue it is given.
        const std::optional<RewritePlace> answer = place;
        co_return answer;
    }
    std::optional<RewritePlace> place;
    int probes = 0;
};

} // namespace solvane::test
