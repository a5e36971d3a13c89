#pragma once

#include "Foundation/Result.h"
#include "Platform/WindowCapture/CapturedWindow.h"
#include "Platform/WindowCapture/WindowCaptureError.h"
#include "Platform/Workspace/RunningApplication.h"

#include <QCoro/QCoroTask>

namespace solvane {

// Takes one still image of the frontmost application's front window: its
// own pixels only, never what other windows above it show.
class WindowCapturer
{
public:
    virtual ~WindowCapturer() = default;

    virtual QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontmostWindow() = 0;
    // The front window of `front`, the application the caller found in front
    // earlier: the capture is of it even when another window (one of ours)
    // has come to the front since.
    virtual QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontWindowOf(RunningApplication front) = 0;

    // Whether another program holds the keyboard for itself (a password
    // prompt, a menu): what it shows may be secret. False when unknown.
    virtual QCoro::Task<bool> keyboardHeldByAnotherClient() { co_return false; }
};

} // namespace solvane
