#pragma once

#include "Foundation/AsyncStream.h"
#include "Rewrite/RewriteStatus.h"

#include <QPointF>
#include <optional>

namespace solvane {

// Starts ask sessions from the application's triggers. Main thread. Anchors
// are global screen coordinates (top-left origin).
class AskCoordinating
{
public:
    virtual ~AskCoordinating() = default;

    // A written request. With `requiresFocusedField` a tap is dropped when the
    // focused element is known not to take text.
    virtual void startText(std::optional<QPointF> anchor, bool requiresFocusedField) = 0;
    // A spoken request: recording starts at once.
    virtual void start(std::optional<QPointF> anchor) = 0;
    // working, success, error, idle...; one consumer.
    virtual AsyncStream<RewriteStatus> &status() = 0;
};

} // namespace solvane
