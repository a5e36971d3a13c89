#pragma once

#include "Foundation/Clock.h"
#include "Platform/KeyEvents/KeyboardHold.h"
#include "Platform/WindowCapture/WindowCapturer.h"

#include <memory>

namespace solvane {

class Workspace;

// The frontmost application's front window through the Composite extension:
// the client window's own pixels, never the screen area it covers (which
// would show whatever lies above it).
//
// Where a compositing manager already keeps the window (or its frame) in a
// pixmap of its own, that pixmap is read. Otherwise the window is redirected
// for the moment of the capture; its new pixmap holds stale pixels until the
// client has repainted it, so the capture waits, up to `repaintDeadline`,
// until Damage reports the whole window drawn, and fails rather than hand
// out stale pixels. Each capture uses a connection of its own, so a
// redirection never outlives it. Our own windows are never captured.
class X11WindowCapturer final : public WindowCapturer
{
public:
    static constexpr Duration defaultRepaintDeadline = std::chrono::milliseconds(1500);

    explicit X11WindowCapturer(std::shared_ptr<Workspace> workspace, Duration repaintDeadline = defaultRepaintDeadline);

    QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontmostWindow() override;
    QCoro::Task<Result<CapturedWindow, WindowCaptureError>> captureFrontWindowOf(RunningApplication front) override;
    // Probed with a grab of our own (see X11KeyboardGrab), on a worker;
    // while our own keyboard hold has the keyboard no other program can,
    // and the probe (which would find our grab) is skipped. A hold that has
    // just ended is given up to `ownLetGoLimit` for its let-go to reach the
    // server before the probe.
    QCoro::Task<bool> keyboardHeldByAnotherClient() override;
    static constexpr std::chrono::milliseconds ownLetGoLimit{500};

    // This program's keyboard hold, if it has one.
    void setOwnKeyboardHold(std::shared_ptr<KeyboardHold> hold) { m_ownHold = std::move(hold); }

    // The blocking part, for a worker thread: the first viewable window of
    // process `pid`, front to back, larger than 1 x 1 pixel; its title and
    // pixels. Without a display, `displayUnavailable`.
    struct WindowPixels
    {
        QImage image;
        std::optional<QString> title;
        quint32 window = 0;
    };
    static Result<WindowPixels, WindowCaptureError> captureWindowOf(qint32 pid, Duration repaintDeadline);

private:
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<KeyboardHold> m_ownHold;
    Duration m_repaintDeadline;
};

} // namespace solvane
