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
                                     FrontmostApplication frontmost, ExcludedBundleIDs excludedBundleIDs,
                                     SecureInputActive secureInputActive)
    : m_provider(std::move(provider))
    , m_wallClock(std::move(wallClock))
    , m_maxLongEdge(maxLongEdge)
    , m_quality(quality)
    , m_frontmost(std::move(frontmost))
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
          [workspace]() -> QCoro::Task<std::optional<RunningApplication>> {
              auto front = workspace->frontmostApplication();
              co_return co_await std::move(front);
          },
          std::move(excludedBundleIDs),
          [provider, accessibility](std::optional<RunningApplication> front) -> QCoro::Task<bool> {
              // Another program holding the keyboard (a password prompt, a
              // menu) is secure input even when no accessibility answers.
              auto grabbed = provider->keyboardHeldByAnotherClient();
              if (co_await std::move(grabbed))
                  co_return true;
              if (!front)
                  co_return false;
              auto password = FocusedPasswordField::isActiveIn(front->pid, *accessibility, passwordFieldTimeout);
              co_return co_await std::move(password);
          })
{
}

QCoro::Task<Result<Screenshot, ScreenCaptureError>> ScreenshotCapture::captureFrontmostWindow(CancellationToken token,
                                                                                              std::function<void()> checked)
{
    auto task = capture(token, std::move(checked));
    auto result = co_await std::move(task);
    if (result)
        log().info("screenshot taken: {}x{}, {} bytes", result->pixelWidth, result->pixelHeight, result->jpegData.size());
    else
        log().notice("screenshot not taken: {}", result.error().kindName());
    co_return result;
}

namespace {

// Calls its callback once: when told to, or at the latest when it goes.
class CheckedSignal
{
public:
    explicit CheckedSignal(std::function<void()> callback) : m_callback(std::move(callback)) {}
    ~CheckedSignal() { fire(); }
    CheckedSignal(const CheckedSignal &) = delete;
    CheckedSignal &operator=(const CheckedSignal &) = delete;
    void fire()
    {
        if (!m_callback)
            return;
        auto callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
    }

private:
    std::function<void()> m_callback;
};

} // namespace

QCoro::Task<Result<Screenshot, ScreenCaptureError>> ScreenshotCapture::capture(CancellationToken token,
                                                                               std::function<void()> checked)
{
    const auto cancelled = [] { return ScreenCaptureError::captureFailed(QStringLiteral("cancelled")); };
    auto signal = std::make_shared<CheckedSignal>(std::move(checked));
    struct FireOnExit
    {
        std::shared_ptr<CheckedSignal> signal;
        ~FireOnExit() { signal->fire(); }
    } fireOnExit{signal};
    // Every awaited task is a named local: GCC 12 can destroy a temporary
    // awaited inside a larger expression twice.

    // The application in front, once: the checks and the pixels are all of it.
    auto frontTask = m_frontmost();
    const std::optional<RunningApplication> front = co_await std::move(frontTask);

    // The first check of secure input runs alongside the rest and the pixel
    // read (the accessibility round trips can take longer than the pixels);
    // a refusal drops the pixels. When it has answered before the read
    // starts, nothing more is asked of the desktop. Once it has answered,
    // the application in front may change.
    auto firstCheck = std::make_shared<std::optional<bool>>();
    auto checking = [](SecureInputActive check, std::optional<RunningApplication> app,
                       std::shared_ptr<std::optional<bool>> answer,
                       std::shared_ptr<CheckedSignal> done) -> QCoro::Task<void> {
        auto task = check(std::move(app));
        *answer = co_await std::move(task);
        done->fire();
    }(m_secureInputActive, front, firstCheck, signal);
    if (firstCheck->value_or(false))
        co_return ScreenCaptureError::secureInputActive();
    if (token.isCancelled())
        co_return cancelled();

    auto excludedTask = m_excludedBundleIDs();
    const QSet<QString> excluded = co_await std::move(excludedTask);

    if (front && !front->identifier.isEmpty() && SensitiveApps::isBlocked(front->identifier, excluded)) {
        co_await std::move(checking);
        co_return ScreenCaptureError::excludedApp();
    }
    if (firstCheck->value_or(false))
        co_return ScreenCaptureError::secureInputActive();
    if (token.isCancelled())
        co_return cancelled();
    if (!front) {
        co_await std::move(checking);
        co_return ScreenCaptureError::noFrontmostWindow();
    }

    auto captureTask = m_provider->captureFrontWindowOf(*front);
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
    auto secureAfter = m_secureInputActive(front);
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
