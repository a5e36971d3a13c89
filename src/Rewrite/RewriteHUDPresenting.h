#pragma once

#include <QPointF>
#include <QString>
#include <optional>

#include "Foundation/CancellationToken.h"

#include <QCoro/QCoroTask>

namespace solvane {

// The small status display beside the text of a quick rewrite. Main thread.
// Anchors are global screen coordinates (top-left origin, as Qt and X11 use).
class RewriteHUDPresenting
{
public:
    virtual ~RewriteHUDPresenting() = default;

    // "Rewriting" near the anchor (the display's default place without one),
    // until replaced; fixes where the later messages of this rewrite appear.
    virtual void showWorking(std::optional<QPointF> anchor) = 0;
    virtual void showDone() = 0;
    // One sentence: a refusal or a failure.
    virtual void showGuard(const QString &message) = 0;
    // The weekly-limit message; shown as a guard unless the display has an upgrade action.
    virtual void showLimit(const QString &message);
    // `text` was not pasted and is on the clipboard; says so.
    virtual void showCopied(const QString &text);
    virtual void hide() = 0;
    // A short note at `anchor` (the display's default place without one).
    virtual void showNote(const QString &text, std::optional<QPointF> anchor)
    {
        Q_UNUSED(text);
        Q_UNUSED(anchor);
    }
    // Returns once the user is back in the application where the rewrite
    // started, or as soon as the display is no longer up or `token` is cancelled.
    virtual QCoro::Task<void> untilBack(CancellationToken token);
};

} // namespace solvane
