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
    // `text` was not pasted: puts it on the clipboard, then says so. No
    // default: a note saying "Copied" over an unchanged clipboard would lie.
    virtual void showCopied(const QString &text) = 0;
    virtual void hide() = 0;
    // A short note at `anchor` (the display's default place without one).
    virtual void showNote(const QString &text, std::optional<QPointF> anchor)
    {
        Q_UNUSED(text);
        Q_UNUSED(anchor);
    }
    // Waits until the user is back in the application where the rewrite
    // started and says whether they are: true only then; false as soon as the
    // display is hidden or shows something else, its wait runs out, or
    // `token` is cancelled. A caller pastes only on true.
    virtual QCoro::Task<bool> untilBack(CancellationToken token);
};

} // namespace solvane
