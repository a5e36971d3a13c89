#pragma once

#include "AIClient/AIStreaming.h"
#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Rewrite/AskCoordinating.h"
#include "Rewrite/PopupPresenting.h"
#include "Rewrite/RewritePlace.h"
#include "Rewrite/RewriteStatus.h"
#include "Rewrite/SettingsOpening.h"
#include "Rewrite/TextBridging.h"
#include "ScreenCapture/ScreenCapturing.h"

#include <QPointF>
#include <memory>
#include <optional>

namespace solvane {

// Runs the written and spoken requests of the floating pill: gathers the
// selection and a screenshot of the front window concurrently, opens a pill
// session as soon as the selection is in hand (the screenshot, within its
// deadline, is attached to the pill when it comes; a request takes it only
// when the pill had shown it before, and never waits for it), streams the
// reply into it and inserts the finished
// reply where the request started, or leaves it on the clipboard ready to
// paste.
//
// Main thread. Every entry point cancels the running session, its reply
// stream and a pending return to idle; cancelled work from its next check
// on shows nothing, writes nothing and reports nothing.
class ScreenshotPopupCoordinator final : public AskCoordinating
{
public:
    struct Dependencies
    {
        std::shared_ptr<TextBridging> textBridge;
        std::shared_ptr<AIStreaming> aiClient;
        std::shared_ptr<PopupPresenting> presenter;
        std::shared_ptr<ScreenCapturing> screenCapture;
        std::shared_ptr<SettingsOpening> settingsOpener;
        // Where the user is typing; a reply is pasted only where its request
        // started. Without it the reply goes to the target application.
        std::shared_ptr<RewritePlaceProbing> places;
        std::shared_ptr<Clock> clock;
        Duration captureDeadline = std::chrono::seconds(3);
    };

    explicit ScreenshotPopupCoordinator(Dependencies dependencies);
    ~ScreenshotPopupCoordinator() override;
    ScreenshotPopupCoordinator(const ScreenshotPopupCoordinator &) = delete;
    ScreenshotPopupCoordinator &operator=(const ScreenshotPopupCoordinator &) = delete;

    // Entry points; each returns at once.
    void startText(std::optional<ScreenAnchor> anchor, bool requiresFocusedField) override;
    void startTapText(TapProbes probes) override;
    void start(std::optional<ScreenAnchor> anchor) override;
    void beginPushToTalk(std::optional<ScreenAnchor> anchor);
    void endPushToTalk();
    void cancelPushToTalk();
    void cancelInFlight();

    AsyncStream<RewriteStatus> &status() override { return m_status; }

    static constexpr Duration recoveryDelay = std::chrono::seconds(4);
    static constexpr Duration successPause = std::chrono::seconds(1);

    static QString droppedSecretMessage() { return QStringLiteral("Left your original — the rewrite dropped a secret."); }
    static QString weeklyLimitMessage() { return QStringLiteral("You've reached your weekly limit"); }
    static QString emptyReplyMessage() { return QStringLiteral("Nothing came back — try again"); }
    static QString focusGuidanceMessage() { return QStringLiteral("Click into a text field, then hold to talk."); }

    struct Shared;

private:
    AsyncStream<RewriteStatus> m_status;
    std::shared_ptr<Shared> m_shared;
};

} // namespace solvane
