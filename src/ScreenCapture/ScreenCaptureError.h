#pragma once

#include "ScreenCapture/ScreenCaptureErrorMessage.h"

#include <QString>

namespace solvane {

// Every way a screenshot can be refused or fail. Equal by kind and detail.
struct ScreenCaptureError
{
    enum class Kind {
        captureFailed,     // the window's pixels could not be read
        encodingFailed,    // downscaling, JPEG encoding or reading the size back failed
        permissionDenied,  // the display could not be asked for its windows
        noFrontmostWindow, // no window of the frontmost application qualified
        excludedApp,       // a built-in sensitive application or one the user excluded
        secureInputActive, // a password field has the keyboard
    };

    Kind kind = Kind::captureFailed;
    // Technical text of captureFailed and encodingFailed; never shown.
    QString detail;

    static ScreenCaptureError captureFailed(const QString &detail) { return {Kind::captureFailed, detail}; }
    static ScreenCaptureError encodingFailed(const QString &detail) { return {Kind::encodingFailed, detail}; }
    static ScreenCaptureError permissionDenied() { return {Kind::permissionDenied, {}}; }
    static ScreenCaptureError noFrontmostWindow() { return {Kind::noFrontmostWindow, {}}; }
    static ScreenCaptureError excludedApp() { return {Kind::excludedApp, {}}; }
    static ScreenCaptureError secureInputActive() { return {Kind::secureInputActive, {}}; }

    // The sentence the user reads. The X11 display has no per-application
    // screen permission, so no message carries a settings link.
    ScreenCaptureErrorMessage uiMessage() const;

    // The kind's name, for log lines (the detail is left out).
    QString kindName() const;

    bool operator==(const ScreenCaptureError &) const = default;
};

} // namespace solvane
