#include "ScreenCapture/FakeScreenCapture.h"

namespace solvane {

QCoro::Task<Result<Screenshot, ScreenCaptureError>> FakeScreenCapture::captureFrontmostWindow(
    CancellationToken token, std::function<void()> checked)
{
    ++m_calls;
    m_lastToken = token;
    Result<Screenshot, ScreenCaptureError> result = m_result;
    if (checked && !m_checksPending)
        checked();
    else
        m_checked = std::move(checked);
    if (m_delay && m_clock) {
        // A cancelled capture stops waiting, as the real one does; a sleep
        // nobody ends would keep the clock and this frame alive for good.
        const auto clock = m_clock;
        co_await clock->sleep(*m_delay, token);
    }
    finishChecks();
    co_return result;
}

void FakeScreenCapture::finishChecks()
{
    if (!m_checked)
        return;
    auto checked = std::move(m_checked);
    m_checked = nullptr;
    checked();
}

void FakeScreenCapture::setDelay(Duration delay, std::shared_ptr<Clock> clock)
{
    m_delay = delay;
    m_clock = std::move(clock);
}

Screenshot FakeScreenCapture::sample()
{
    Screenshot screenshot;
    // The start and end markers of a JPEG; enough for code that only passes the bytes on.
    screenshot.jpegData = QByteArray::fromHex("ffd8ffd9");
    screenshot.pixelWidth = 640;
    screenshot.pixelHeight = 400;
    screenshot.sourceWindowTitle = QStringLiteral("Quarterly report.odt");
    screenshot.sourceBundleID = QStringLiteral("org.example.writer");
    screenshot.sourceAppName = QStringLiteral("Writer");
    screenshot.timestamp = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    return screenshot;
}

} // namespace solvane
