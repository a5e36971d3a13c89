#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/Clock.h"
#include "Foundation/ScreenAnchor.h"
#include "Rewrite/ApplicationActivating.h"
#include "Rewrite/PopupAction.h"
#include "Rewrite/PopupEvent.h"
#include "Rewrite/PopupMicBehavior.h"
#include "Rewrite/PopupMode.h"
#include "Rewrite/TargetApplication.h"
#include "ScreenCapture/ScreenCaptureErrorMessage.h"
#include "ScreenCapture/Screenshot.h"

#include <QPointF>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The floating pill of an ask request, as the ask coordinator drives it.
// Main thread. Anchors are global screen coordinates (top-left origin).
class PopupPresenting
{
public:
    // `activation` and `clock` serve `reactivateTargetApp()`; without an
    // activation (or with none given) it returns at once.
    PopupPresenting() = default;
    PopupPresenting(std::shared_ptr<ApplicationActivating> activation, std::shared_ptr<Clock> clock);
    virtual ~PopupPresenting() = default;

    // The application that was frontmost when the current session was presented.
    virtual std::optional<TargetApplication> targetApp() const = 0;

    // Shows the pill for a new session and returns its events. Presenting ends
    // an earlier session's stream with `dismissed`.
    virtual AsyncStream<PopupEvent> present(const QString &selection, PopupMode mode, std::optional<Screenshot> screenshot,
                                            std::optional<ScreenCaptureErrorMessage> screenshotError,
                                            std::optional<ScreenAnchor> anchor, PopupMicBehavior mic) = 0;
    // Closes the pill and finishes the stream without an event (a held reply is dropped).
    virtual void dismiss() = 0;
    // The push-to-talk key was released: stop recording (as soon as it started).
    virtual void endPushToTalk() {}
    // Enters `working` with an empty reply; `activePill` marks a one-tap action being run.
    virtual void beginStream(std::optional<PopupAction> activePill) = 0;
    virtual void appendDelta(const QString &delta) = 0;
    // The reply is complete: `ready`, then `applyResult` once the user is in the target.
    virtual void streamFinished() = 0;
    virtual void streamFailed(const QString &message) = 0;
    // The weekly-limit state, whose upgrade action sends `upgradeRequested`.
    virtual void streamHitLimit(const QString &message) { streamFailed(message); }
    virtual void applyFailed(const QString &message) = 0;
    virtual void showCompletion() {}
    // The screenshot still attached to the session (the user may have removed it).
    virtual std::optional<Screenshot> currentScreenshot() const = 0;
    // The session's screenshot, or the message shown instead, for a session
    // presented before its capture ended.
    virtual void attachScreenshot(std::optional<Screenshot>, std::optional<ScreenCaptureErrorMessage>) {}
    // A hint with the symbol "cursorarrow".
    virtual void showFocusGuidance(const QString &) {}
    // Puts `text` on the clipboard and shows it ready to paste; `howToPaste`,
    // when given, replaces the usual "paste with Ctrl+V" note.
    virtual void showCopyFallback(const QString &text, const QString &howToPaste = QString())
    {
        Q_UNUSED(text);
        Q_UNUSED(howToPaste);
    }
    // A tap's request that opens no pill: the keyboard goes back to the
    // application, and the keys held since the tap reach it as typed.
    virtual void releaseKeyboard() {}
    // Gives key focus back to the target and returns once it can take the paste.
    virtual QCoro::Task<void> yieldKeyFocusToTarget();

    // The process of `targetApp()`, if any.
    std::optional<qint32> targetAppPid() const;

    // Asks the target to activate, then up to 25 rounds of 20 ms sleeps while
    // it is not yet active; returns as soon as it is.
    QCoro::Task<void> reactivateTargetApp();

private:
    std::shared_ptr<ApplicationActivating> m_activation;
    std::shared_ptr<Clock> m_clock;
};

} // namespace solvane
