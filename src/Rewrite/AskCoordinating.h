#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/ScreenAnchor.h"
#include "Rewrite/RewriteStatus.h"
#include "TextBridge/FocusAssessment.h"

#include <QPointF>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Starts ask sessions from the application's triggers. Main thread. Anchors
// are global screen coordinates (top-left origin).
class AskCoordinating
{
public:
    virtual ~AskCoordinating() = default;

    // A written request. With `requiresFocusedField` a tap is dropped when the
    // focused element is known not to take text.
    virtual void startText(std::optional<ScreenAnchor> anchor, bool requiresFocusedField) = 0;
    // What was learnt of the field in front while a tap was told apart from
    // a double tap. The probes run on and are awaited when needed.
    struct TapProbes
    {
        QCoro::Task<std::optional<ScreenAnchor>> anchor;
        // The focus gate's answer, already asked; none: asked on the tap.
        std::optional<QCoro::Task<FocusAssessment>> gate;
        // The focused field was just found to have no selection: there is
        // nothing to copy.
        bool noSelection = false;
        // Whether the focused field is a password field, already asked: then
        // no pill opens and the keys held since the tap go to the field.
        std::optional<QCoro::Task<bool>> passwordField;
    };
    // A tap's written request (the focus gate applies) whose anchor is still
    // being probed: the probe runs alongside the rest and is awaited when the
    // pill is about to show. By default the probe is awaited first.
    virtual void startTapText(TapProbes probes)
    {
        [](AskCoordinating *self, QCoro::Task<std::optional<ScreenAnchor>> probe) -> QCoro::Task<void> {
            const std::optional<ScreenAnchor> at = co_await probe;
            self->startText(at, true);
        }(this, std::move(probes.anchor));
    }
    // A spoken request: recording starts at once.
    virtual void start(std::optional<ScreenAnchor> anchor) = 0;
    // working, success, error, idle...; one consumer.
    virtual AsyncStream<RewriteStatus> &status() = 0;
};

} // namespace solvane
