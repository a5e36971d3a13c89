#pragma once

#include "AIClient/AIStreaming.h"
#include "Foundation/AsyncStream.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Rewrite/RewriteCoordinating.h"
#include "Rewrite/RewriteHUDPresenting.h"
#include "Rewrite/RewritePlace.h"
#include "Rewrite/RewriteStatus.h"
#include "Rewrite/TextBridging.h"
#include "Shortcuts/ShortcutAction.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <memory>
#include <optional>

namespace solvane {

// Rewrites the selection of the frontmost application in place: copies it
// out, has the AI proxy rewrite it, refuses empty replies and replies that
// lost a secret, waits until the user is back where the rewrite started and
// pastes the reply over the selection. Progress and failures go to the status
// display; the status stream drives the status-bar icon.
//
// Main thread. The latest start wins: it cancels the running rewrite, which
// from its next check on shows nothing, writes nothing and reports nothing.
class RewriteCoordinator final : public RewriteCoordinating
{
public:
    // `places` lets the coordinator paste only where the rewrite started;
    // without it the reply goes to whatever is frontmost once the display says
    // the user is back.
    RewriteCoordinator(std::shared_ptr<TextBridging> textBridge, std::shared_ptr<AIStreaming> aiClient,
                       std::shared_ptr<RewriteHUDPresenting> hud, std::shared_ptr<RewritePlaceProbing> places,
                       std::shared_ptr<Clock> clock);
    ~RewriteCoordinator() override;
    RewriteCoordinator(const RewriteCoordinator &) = delete;
    RewriteCoordinator &operator=(const RewriteCoordinator &) = delete;

    // working, success, idle...; one consumer; never finished while the
    // coordinator lives.
    AsyncStream<RewriteStatus> &status() override { return m_status; }

    // Only instantRewrite starts anything: it cancels the running rewrite and
    // starts a new one at `anchor` (global screen coordinates, the focused
    // field's top-left corner when known). Returns at once.
    void start(ShortcutAction action, std::optional<QPointF> anchor) override;
    // The same with the anchor still being worked out (a started task): the
    // rewrite begins at once and waits for the anchor only when it first
    // puts something on screen, so probing the field does not hold the copy
    // and the request back.
    void start(ShortcutAction action, QCoro::Task<std::optional<QPointF>> anchor) override;

    // Whether a rewrite has been started and has not ended yet.
    bool isRunning() const;

    // The longest "Rewriting" waits for the request to go out.
    static constexpr Duration sentWaitLimit = std::chrono::milliseconds(100);

    static QString droppedSecretMessage() { return QStringLiteral("Left your original — the rewrite dropped a secret."); }
    static QString weeklyLimitMessage() { return QStringLiteral("You've reached your weekly limit"); }

private:
    struct Shared;
    struct Run;
    std::shared_ptr<Run> newRun(ShortcutAction action);
    static QCoro::Task<void> rewrite(std::shared_ptr<Run> run);

    std::shared_ptr<TextBridging> m_textBridge;
    std::shared_ptr<AIStreaming> m_aiClient;
    std::shared_ptr<RewriteHUDPresenting> m_hud;
    std::shared_ptr<RewritePlaceProbing> m_places;
    std::shared_ptr<Clock> m_clock;
    AsyncStream<RewriteStatus> m_status;
    std::shared_ptr<Shared> m_shared;
    std::optional<CancellationSource> m_current;
};

} // namespace solvane
