#pragma once

#include "Platform/WindowCapture/WindowCapturer.h"

#include <functional>
#include <optional>

namespace solvane {

// Hands out the window or failure the test set, counting calls; an optional
// hook runs while the "capture" is in progress.
class FakeWindowCapturer final : public WindowCapturer
{
public:
    QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontmostWindow() override;
    // The same answer; the application asked for is kept.
    QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontWindowOf(RunningApplication front) override;
    const std::optional<RunningApplication> &lastAskedFor() const { return m_askedFor; }

    void setWindow(CapturedWindow window);
    void setFailure(WindowCaptureError error);
    void setDuringCapture(std::function<void()> hook) { m_duringCapture = std::move(hook); }
    int callCount() const { return m_calls; }

private:
    Result<CapturedWindow, WindowCaptureError> m_result = WindowCaptureError{WindowCaptureError::Kind::noWindow, {}};
    std::function<void()> m_duringCapture;
    int m_calls = 0;
    std::optional<RunningApplication> m_askedFor;
};

} // namespace solvane
