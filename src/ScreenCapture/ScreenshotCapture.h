#pragma once

#include "Foundation/Clock.h"
#include "Foundation/WallClock.h"
#include "Platform/Workspace/RunningApplication.h"
#include "ScreenCapture/ScreenCapturing.h"

#include <QDateTime>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

class Accessibility;
class WindowCapturer;
class Workspace;

// The screenshot service: one JPEG of the frontmost application's front
// window, refused during secure keyboard entry and for sensitive
// or user-excluded applications. Keeps no state between calls: the
// password field, the exclusions and the frontmost application are asked
// afresh every time. Main thread; encoding runs on a worker.
class ScreenshotCapture final : public ScreenCapturing
{
public:
    static constexpr int defaultMaxLongEdge = 1568;
    static constexpr double defaultQuality = 0.8;

    // Read once per capture: every check and the pixels are of that
    // application, however the focus moves meanwhile.
    using FrontmostApplication = std::function<QCoro::Task<std::optional<RunningApplication>>()>;
    // May do its work on any thread; the call resumes on the main thread.
    using ExcludedBundleIDs = std::function<QCoro::Task<QSet<QString>>()>;
    // Secure keyboard entry in the application given (the one in front when
    // the capture started), or by another program holding the keyboard.
    using SecureInputActive = std::function<QCoro::Task<bool>(std::optional<RunningApplication>)>;

    ScreenshotCapture(std::shared_ptr<WindowCapturer> provider, std::shared_ptr<WallClock> wallClock,
                      int maxLongEdge, double quality,
                      FrontmostApplication frontmost, ExcludedBundleIDs excludedBundleIDs,
                      SecureInputActive secureInputActive);

    // The desktop's own answers: the frontmost application's desktop-entry id
    // from `workspace`; as secure keyboard entry, a keyboard held by another
    // program (asked of `provider`) or a focused password field of that
    // application, found through `accessibility`.
    ScreenshotCapture(std::shared_ptr<WindowCapturer> provider, std::shared_ptr<WallClock> wallClock,
                      std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility,
                      ExcludedBundleIDs excludedBundleIDs);

    QCoro::Task<Result<Screenshot, ScreenCaptureError>> captureFrontmostWindow(
        CancellationToken token, std::function<void()> checked = nullptr) override;

private:
    QCoro::Task<Result<Screenshot, ScreenCaptureError>> capture(CancellationToken token, std::function<void()> checked);

    std::shared_ptr<WindowCapturer> m_provider;
    std::shared_ptr<WallClock> m_wallClock;
    int m_maxLongEdge;
    double m_quality;
    FrontmostApplication m_frontmost;
    ExcludedBundleIDs m_excludedBundleIDs;
    SecureInputActive m_secureInputActive;
};

} // namespace solvane
