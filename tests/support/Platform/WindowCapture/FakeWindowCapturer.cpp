/*
 * Hands each capture request a copy of the window or error set last, counting calls and running
 * the test's hook first; a request for a given application takes the same path.
 */
#include "Platform/WindowCapture/FakeWindowCapturer.h"

namespace solvane {

QCoro::Task<Result<CapturedWindow, WindowCaptureError>> FakeWindowCapturer::captureFrontmostWindow()
{
    ++m_calls;
    if (m_duringCapture)
        m_duringCapture();
    // A copy: the caller owns what it gets.
    Result<CapturedWindow, WindowCaptureError> result = m_result;
    co_return result;
}

QCoro::Task<Result<CapturedWindow, WindowCaptureError>> FakeWindowCapturer::captureFrontWindowOf(RunningApplication front)
{
    m_askedFor = std::move(front);
    auto capture = captureFrontmostWindow();
    co_return co_await std::move(capture);
}

void FakeWindowCapturer::setWindow(CapturedWindow window)
{
    m_result = std::move(window);
}

void FakeWindowCapturer::setFailure(WindowCaptureError error)
{
    // Replaces any window set before; until one is set, the answer is a noWindow error.
    m_result = std::move(error);
}

} // namespace solvane
