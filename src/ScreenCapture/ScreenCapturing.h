#pragma once

#include "Foundation/Result.h"
#include "ScreenCapture/ScreenCaptureError.h"
#include "ScreenCapture/Screenshot.h"

#include <QCoro/QCoroTask>

namespace solvane {

// Takes a picture of the window the user works in, for an ask request.
// Call on the main thread. No deadline of its own: a caller that stops
// waiting simply drops the result. The implementation is one shared object.
class ScreenCapturing
{
public:
    virtual ~ScreenCapturing() = default;

    virtual QCoro::Task<Result<Screenshot, ScreenCaptureError>> captureFrontmostWindow() = 0;
};

} // namespace solvane
