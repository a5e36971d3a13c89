#pragma once

#include "Foundation/Result.h"
#include "Platform/WindowCapture/CapturedWindow.h"
#include "Platform/WindowCapture/WindowCaptureError.h"

#include <QCoro/QCoroTask>

namespace solvane {

// Takes one still image of the frontmost application's front window: its
// own pixels only, never what other windows above it show.
class WindowCapturer
{
public:
    virtual ~WindowCapturer() = default;

    virtual QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontmostWindow() = 0;
};

} // namespace solvane
