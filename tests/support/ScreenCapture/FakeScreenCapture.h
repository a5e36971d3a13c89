#pragma once

#include "Foundation/Clock.h"
#include "ScreenCapture/ScreenCapturing.h"

#include <memory>
#include <optional>

namespace solvane {

// A screenshot service for tests of its callers: answers with the screenshot
// or error the test set, optionally after a delay on the given clock, and
// counts calls.
class FakeScreenCapture final : public ScreenCapturing
{
public:
    QCoro::Task<Result<Screenshot, ScreenCaptureError>> captureFrontmostWindow(
        CancellationToken token, std::function<void()> checked = nullptr) override;

    void setScreenshot(Screenshot screenshot) { m_result = std::move(screenshot); }
    void setError(ScreenCaptureError error) { m_result = std::move(error); }
    // The answer comes after `delay` on `clock`, or sooner when the call is cancelled.
    void setDelay(Duration delay, std::shared_ptr<Clock> clock);
    // The checks of the application in front answer only when the test says
    // so (finishChecks), or when the capture ends; by default at once.
    void setChecksPending(bool pending) { m_checksPending = pending; }
    void finishChecks();
    int callCount() const { return m_calls; }
    // The token of the latest call.
    const CancellationToken &lastToken() const { return m_lastToken; }

    // A small screenshot with a title and an application, for callers that only pass it on.
    static Screenshot sample();

private:
    Result<Screenshot, ScreenCaptureError> m_result = ScreenCaptureError::noFrontmostWindow();
    std::optional<Duration> m_delay;
    std::shared_ptr<Clock> m_clock;
    int m_calls = 0;
    CancellationToken m_lastToken;
    bool m_checksPending = false;
    std::function<void()> m_checked;
};

} // namespace solvane
