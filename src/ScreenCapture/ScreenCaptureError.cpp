#include "ScreenCapture/ScreenCaptureError.h"

namespace solvane {

ScreenCaptureErrorMessage ScreenCaptureError::uiMessage() const
{
    switch (kind) {
    case Kind::captureFailed:
        return {QStringLiteral("Screen capture failed. Try again."), std::nullopt};
    case Kind::encodingFailed:
        return {QStringLiteral("Image encoding failed. Try again."), std::nullopt};
    case Kind::permissionDenied:
        return {QStringLiteral("Couldn't reach the display to capture the window. Try again."), std::nullopt};
    case Kind::noFrontmostWindow:
        return {QStringLiteral("Couldn't find a window to capture. Bring a window forward and try again."), std::nullopt};
    case Kind::excludedApp:
        return {QStringLiteral("Screenshots are turned off for this app."), std::nullopt};
    case Kind::secureInputActive:
        return {QStringLiteral("Screenshot skipped while a password field is active."), std::nullopt};
    }
    return {QStringLiteral("Screen capture failed. Try again."), std::nullopt};
}

QString ScreenCaptureError::kindName() const
{
    switch (kind) {
    case Kind::captureFailed: return QStringLiteral("captureFailed");
    case Kind::encodingFailed: return QStringLiteral("encodingFailed");
    case Kind::permissionDenied: return QStringLiteral("permissionDenied");
    case Kind::noFrontmostWindow: return QStringLiteral("noFrontmostWindow");
    case Kind::excludedApp: return QStringLiteral("excludedApp");
    case Kind::secureInputActive: return QStringLiteral("secureInputActive");
    }
    return QStringLiteral("unknown");
}

} // namespace solvane
