#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"
#include "TextBridge/FocusAssessment.h"
#include "TextBridge/PasteOutcome.h"
#include "TextBridge/PasteTarget.h"
#include "TextBridge/TextBridgeError.h"

#include <QString>
#include <QtGlobal>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The pipeline's way into the frontmost application's text. Operations may be
// awaited from any coroutine on the main thread; the implementation keeps the
// blocking work off the event loop and runs one clipboard operation at a time.
class TextBridging
{
public:
    virtual ~TextBridging() = default;

    // The selected text of the frontmost application; nothing when nothing is
    // selected, the copy gave no plain text, or nothing was copied within the
    // wait. Fails only when it cannot try (accessibilityPermissionDenied,
    // syntheticEventFailed) or on cancellation (canceled). The user's
    // clipboard is restored afterwards.
    virtual QCoro::Task<Result<std::optional<QString>, TextBridgeError>> captureSelection(CancellationToken token = {}) = 0;
    // A capture is about to be asked for: what it needs to know before it
    // copies may be asked of the application now. By default nothing.
    virtual void prepareCapture() {}

    // Whether the focused element of the frontmost application takes text.
    virtual QCoro::Task<bool> hasFocusedEditableTarget() = 0;

    // The verdict on the focused element of the frontmost application.
    virtual QCoro::Task<FocusAssessment> assessFocusedTarget(CancellationToken token = {}) = 0;

    // Whether a paste into that process can be confirmed by watching the
    // clipboard being read; false without a process.
    virtual QCoro::Task<bool> consumptionIsTrustworthy(std::optional<qint32> pid) = 0;

    // Pastes `text` into the frontmost window and restores the clipboard
    // afterwards. With a target, only while the target's window is the
    // frontmost one: otherwise nothing is typed and the text is left on the
    // clipboard (pasteNotConsumed). Failures:
    // accessibilityPermissionDenied (clipboard untouched), syntheticEventFailed
    // (clipboard restored), pasteNotTaken (the paste was read but the
    // field, read back, kept its text: the text is left on the clipboard),
    // pasteNotSent (the application takes the paste chord for a command of
    // its own, so none was typed: the text is left on the clipboard),
    // pasteNotConsumed (the text is left on the
    // clipboard), pasteSupplanted (nobody read it and the user copied
    // something else meanwhile, which stays: the text is not on the
    // clipboard), canceled (clipboard restored). On success, what was seen
    // of the paste: selectionReplaced where the selection was seen to go
    // and the reply was read in its place.
    virtual QCoro::Task<Result<PasteOutcome, TextBridgeError>> replaceSelection(QString text,
                                                                                std::optional<PasteTarget> target,
                                                                                CancellationToken token = {}) = 0;
};

} // namespace solvane
