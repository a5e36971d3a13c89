#include "ScreenCapture/ScreenshotCapture.h"

#include "Foundation/Log.h"
#include "Foundation/Worker.h"
#include "Platform/WindowCapture/WindowCapturer.h"
#include "ScreenCapture/FocusedPasswordField.h"
#include "ScreenCapture/JPEGEncoder.h"
#include "ScreenCapture/SensitiveApps.h"
#include "Platform/Workspace/Workspace.h"

#include <chrono>

namespace solvane {

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("screencapture"));
    return instance;
}

// Each accessibility question of the password-field test gets this long.
constexpr Duration passwordFieldTimeout = std::chrono::milliseconds(300);

ScreenCaptureError fromPlatform(const WindowCaptureError &error)
{
    switch (error.kind) {
    case WindowCaptureError::Kind::displayUnavailable:
        return ScreenCaptureError::permissionDenied();
    case WindowCaptureError::Kind::noWindow:
        return ScreenCaptureError::noFrontmostWindow();
    case WindowCaptureError::Kind::captureFailed:
        break;
    }
    return ScreenCaptureError::captureFailed(error.detail);
}

// What the encoding worker hands back; a default-constructible carrier for
// the future between threads.
struct Encoded
{
    QByteArray data;
    std::optional<ScreenCaptureError> error;
};

} // namespace

ScreenshotCapture::ScreenshotCapture(std::shared_ptr<WindowCapturer> provider, std::shared_ptr<WallClock> wallClock,
                                     int maxLongEdge, double quality,
                                     FrontmostBundleID frontmostBundleID, ExcludedBundleIDs excludedBundleIDs,
                                     SecureInputActive secureInputActive)
    : m_provider(std::move(provider))
    , m_wallClock(std::move(wallClock))
    , m_maxLongEdge(maxLongEdge)
    , m_quality(quality)
    , m_frontmostBundleID(std::move(frontmostBundleID))
    , m_excludedBundleIDs(std::move(excludedBundleIDs))
    , m_secureInputActive(std::move(secureInputActive))
{
    Q_ASSERT(m_wallClock);
}

ScreenshotCapture::ScreenshotCapture(std::shared_ptr<WindowCapturer> provider, std::shared_ptr<WallClock> wallClock,
                                     std::shared_ptr<Workspace> workspace, std::shared_ptr<Accessibility> accessibility,
                                     ExcludedBundleIDs excludedBundleIDs)
    : ScreenshotCapture(
          provider, std::move(wallClock), defaultMaxLongEdge, defaultQuality,
          [workspace]() -> QCoro::Task<std::optional<QString>> {
              const auto front = co_await workspace->frontmostApplication();
              if (!front || front->identifier.isEmpty())
                  co_return std::nullopt;
              co_return std::optional<QString>(front->identifier);
          },
          std::move(excludedBundleIDs),
          [provider, workspace, accessibility]() -> QCoro::Task<bool> {
              // Another program holding the keyboard (a password prompt, a
              // menu) is secure input even when no accessibility answers.
              auto grabbed = provider->keyboardHeldByAnotherClient();
              if (co_await std::move(grabbed))
                  co_return true;
              co_return co_await FocusedPasswordField::isActive(*workspace, *accessibility, passwordFieldTimeout);
          })
{
}

QCoro::Task<Result<Screenshot, ScreenCaptureError>> ScreenshotCapture::captureFrontmostWindow(CancellationToken token)
{
    auto task = capture(token);
    auto result = co_await std::move(task);
    if (result)
        log().info("screenshot taken: {}x{}, {} bytes", result->pixelWidth, result->pixelHeight, result->jpegData.size());
    else
        log().notice("screenshot not taken: {}", result.error().kindName());
    co_return result;
}

QCoro::Task<Result<Screenshot, ScreenCaptureError>> ScreenshotCapture::capture(CancellationToken token)
{
    const auto cancelled = [] { return ScreenCaptureError::captureFailed(QStringLiteral("cancelled")); };
    // Every awaited task is a named local: GCC 12 can destroy a temporary
    // awaited inside a larger expression twice.

    // The first check of secure input runs alongside the rest and the pixel
    // read (the accessibility round trips can take longer than the pixels);
    // a refusal drops the pixels. When it has answered before the read
    // starts, nothing more is asked of the desktop.
    auto firstCheck = std::make_shared<std::optional<bool>>();
    auto checking = [](SecureInputActive check, std::shared_ptr<std::optional<bool>> answer) -> QCoro::Task<void> {
        auto task = check();
        *answer = co_await std::move(task);
    }(m_secureInputActive, firstCheck);
    if (firstCheck->value_or(false))
        co_return ScreenCaptureError::secureInputActive();
    if (token.isCancelled())
        co_return cancelled();

    auto excludedTask = m_excludedBundleIDs();
    const QSet<QString> excluded = co_await std::move(excludedTask);

    auto frontTask = m_frontmostBundleID();
    const std::optional<QString> front = co_await std::move(frontTask);
    if (front && SensitiveApps::isBlocked(*front, excluded)) {
        co_await std::move(checking);
        co_return ScreenCaptureError::excludedApp();
    }
    if (firstCheck->value_or(false))
        co_return ScreenCaptureError::secureInputActive();
    if (token.isCancelled())
        co_return cancelled();

    auto captureTask = m_provider->captureFrontmostWindow();
    auto captured = co_await std::move(captureTask);
    co_await std::move(checking);
    if (firstCheck->value_or(false))
        co_return ScreenCaptureError::secureInputActive();
    if (!captured)
        co_return fromPlatform(captured.error());
    const CapturedWindow window = captured.value();
    if (token.isCancelled())
        co_return cancelled();

    // The focus or the front window may have changed while the pixels were
    // read: ask again and drop the image on a refusal.
    auto secureAfter = m_secureInputActive();
    if (const bool secure = co_await std::move(secureAfter); secure)
        co_return ScreenCaptureError::secureInputActive();
    if (window.bundleID && SensitiveApps::isBlocked(*window.bundleID, excluded))
        co_return ScreenCaptureError::excludedApp();
    if (token.isCancelled())
        co_return cancelled();

    const int maxLongEdge = m_maxLongEdge;
    const double quality = m_quality;
    auto encodeTask = runOnWorker([image = window.image, maxLongEdge, quality] {
        auto jpeg = JPEGEncoder::encode(image, maxLongEdge, quality);
        return jpeg ? Encoded{jpeg.value(), std::nullopt} : Encoded{{}, jpeg.error()};
    });
    const Encoded encoded = co_await std::move(encodeTask);
    if (encoded.error)
        co_return *encoded.error;

    const auto size = JPEGEncoder::pixelSize(encoded.data);
    if (!size)
        co_return ScreenCaptureError::encodingFailed(QStringLiteral("Could not read JPEG dimensions after encode"));

    Screenshot screenshot;
    screenshot.jpegData = encoded.data;
    screenshot.pixelWidth = size->width();
    screenshot.pixelHeight = size->height();
    screenshot.sourceWindowTitle = window.windowTitle;
    screenshot.sourceBundleID = window.bundleID;
    screenshot.sourceAppName = window.appName;
    screenshot.timestamp = m_wallClock->now();
    co_return screenshot;
}

} // namespace solvane
