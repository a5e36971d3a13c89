#pragma once

#include "Foundation/AsyncStream.h"
#include "Shortcuts/ShortcutAction.h"

#include <QPointF>
#include <optional>

namespace solvane {

// The icon beside the focused text field, as the shell drives it. Main thread.
class FieldIconControlling
{
public:
    virtual ~FieldIconControlling() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // One element per click on one of the icon's buttons.
    virtual AsyncStream<ShortcutAction> &actions() = 0;
    // Global screen point (top-left origin) of the field the icon follows.
    virtual std::optional<QPointF> fieldAnchor() const = 0;
};

} // namespace solvane
