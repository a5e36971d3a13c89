#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"
#include "ScreenCapture/ScreenCaptureError.h"
#include "ScreenCapture/Screenshot.h"

#include <QCoro/QCoroTask>

namespace solvane {

// Takes a picture of the window the user works in, for an ask request.
// Call on the main thread. No deadline of its own: a caller that stops
// waiting cancels `token`, and the capture stops at its next step with a
// failure nobody reads. The implementation is one shared object.
class ScreenCapturing
{
public:
    virtual ~ScreenCapturing() = default;

    virtual QCoro::Task<Result<Screenshot, ScreenCaptureError>> captureFrontmostWindow(CancellationToken token) = 0;
};

} // namespace solvane
