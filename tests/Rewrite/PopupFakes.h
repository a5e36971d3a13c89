/*
 * A test double for the popup. Every call it receives is appended as one line to calls, and each
 * present opens a new event stream. The fake keeps that stream's continuation so the test can push
 * events into it with send. A present first pushes dismissed into any session still open and
 * closes it, so only one session is live at a time; dismiss closes the session without an event.
 * Deltas gather in reply between beginStream and streamFinished, and by default streamFinished
 * answers with that reply as applyResult.
 */
#pragma once

#include "Rewrite/PopupPresenting.h"
#include "Rewrite/SettingsOpening.h"

#include <QStringList>
#include <vector>

namespace solvane::test {

// Records every pill call as one line ("present", "failed: ..."), hands out
// one event stream per session and lets the test send events into it.
class FakePopupPresenter final : public PopupPresenting
{
public:
    // The arguments of one present call; attachScreenshot later overwrites the screenshot and
    // error of the most recent entry.
    struct Presentation
    {
        QString selection;
        PopupMode mode = PopupMode::reply;
        std::optional<Screenshot> screenshot;
        std::optional<ScreenCaptureErrorMessage> screenshotError;
        std::optional<QPointF> anchor;
        PopupMicBehavior mic = PopupMicBehavior::off;
    };

    std::optional<TargetApplication> targetApp() const override { return target; }

    AsyncStream<PopupEvent> present(const QString &selection, PopupMode mode, std::optional<Screenshot> screenshot,
                                    std::optional<ScreenCaptureErrorMessage> screenshotError,
                                    std::optional<ScreenAnchor> anchor, PopupMicBehavior mic) override
    {
        // A session still open is ended with a dismissed event before its continuation is replaced
        // by the new one.
        finishSession(PopupEvent::dismissed());
        calls << "present";
        presentations.push_back({selection, mode, screenshot, screenshotError, anchor, mic});
        // From here on, attached follows the screenshot this present came with, until
        // attachScreenshot replaces it or the test clears it.
        attached = screenshot;
        auto [stream, continuation] = AsyncStream<PopupEvent>::create();
        m_session = std::move(continuation);
        return std::move(stream);
    }
    void dismiss() override
    {
        calls << "dismiss";
        finishSession(std::nullopt);
    }
    void endPushToTalk() override { calls << "endPushToTalk"; }
    void beginStream(std::optional<PopupAction>) override
    {
        calls << "beginStream";
        // Clearing here keeps one stream's text from running into the next stream's reply.
        reply.clear();
    }
    void appendDelta(const QString &delta) override { reply += delta; }
    void streamFinished() override
    {
        calls << "finished";
        // When applyOnFinish is set, the whole reply gathered since beginStream goes back on the
        // open session as applyResult, the same way the test would send it.
        if (applyOnFinish)
            send(PopupEvent::applyResult(reply));
    }
    void streamFailed(const QString &message) override { calls << "failed: " + message; }
    void streamHitLimit(const QString &message) override { calls << "limit: " + message; }
    void applyFailed(const QString &message) override { calls << "applyFailed: " + message; }
    std::optional<Screenshot> currentScreenshot() const override { return attached; }
    void attachScreenshot(std::optional<Screenshot> screenshot, std::optional<ScreenCaptureErrorMessage> error) override
    {
        calls << "attach";
        attached = screenshot;
        // An attach before any present changes only attached, since there is no entry to update.
        if (!presentations.empty()) {
            presentations.back().screenshot = std::move(screenshot);
            presentations.back().screenshotError = std::move(error);
        }
    }
    void showFocusGuidance(const QString &message) override { calls << "guidance: " + message; }
    void releaseKeyboard() override { calls << "releaseKeyboard"; }
    void showCopyFallback(const QString &text, const QString &howToPaste = QString()) override
    {
        calls << "copied: " + text + (howToPaste.isEmpty() ? QString() : " (" + howToPaste + ")");
    }
    QCoro::Task<void> yieldKeyFocusToTarget() override
    {
        calls << "yield";
        co_return;
    }

    // Sends an event on the open session; false when none is open.
    bool send(PopupEvent event) { return m_session.push(std::move(event)); }
    bool sessionOpen() const { return !m_session.isTerminated(); }

    QStringList calls;
    std::vector<Presentation> presentations;
    std::optional<TargetApplication> target = TargetApplication{4242, QStringLiteral("Writer"), {}};
    // The screenshot still attached; the test may remove it.
    std::optional<Screenshot> attached;
    // What has streamed since the last beginStream.
    QString reply;
    // streamFinished answers with applyResult at once, as when the user is in the target.
    bool applyOnFinish = true;

private:
    void finishSession(std::optional<PopupEvent> event)
    {
        // dismiss passes nullopt, so its stream ends with no closing event, unlike a replaced
        // session.
        if (event)
            m_session.push(std::move(*event));
        m_session.finish();
        m_session = {};
    }
    AsyncStream<PopupEvent>::Continuation m_session;
};

// Records the two settings requests as lines, with provider requests carrying their banner text.
class RecordingSettingsOpener final : public SettingsOpening
{
public:
    void openProviderModelWithBanner(const QString &banner) override { calls << "provider: " + banner; }
    void openUpgrade() override { calls << "upgrade"; }
    QStringList calls;
};

} // namespace solvane::test
