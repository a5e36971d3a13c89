#pragma once

#include "Foundation/AsyncStream.h"
#include "Rewrite/RewriteStatus.h"
#include "Shortcuts/ShortcutAction.h"

#include <QPointF>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Starts rewrites from the application's triggers and reports how they go.
// Main thread. Anchors are global screen coordinates (top-left origin).
class RewriteCoordinating
{
public:
    virtual ~RewriteCoordinating() = default;

    // working, success, idle...; one consumer.
    virtual AsyncStream<RewriteStatus> &status() = 0;
    // Only instantRewrite starts anything: a new rewrite at `anchor`, in place
    // of the running one. Returns at once.
    virtual void start(ShortcutAction action, std::optional<QPointF> anchor) = 0;
    // The same with the anchor still being worked out.
    virtual void start(ShortcutAction action, QCoro::Task<std::optional<QPointF>> anchor) = 0;
};

} // namespace solvane
