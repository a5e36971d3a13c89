#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Result.h"
#include "ScreenCapture/ScreenCaptureError.h"
#include "ScreenCapture/Screenshot.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace solvane {

// Takes a picture of the window the user works in, for an ask request.
// Call on the main thread. No deadline of its own: a caller that stops
// waiting cancels `token`, and the capture stops at its next step with a
// failure nobody reads. The implementation is one shared object.
class ScreenCapturing
{
public:
    virtual ~ScreenCapturing() = default;

    // `checked`, when given, is called once as soon as the capture no longer
    // needs the application in front to stay there (it has been read and
    // checked; the pixels are then of it wherever the focus goes), or when
    // the capture ends, whichever comes first.
    virtual QCoro::Task<Result<Screenshot, ScreenCaptureError>> captureFrontmostWindow(
        CancellationToken token, std::function<void()> checked = nullptr) = 0;
};

} // namespace solvane
