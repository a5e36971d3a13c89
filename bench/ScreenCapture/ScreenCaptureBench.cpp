// The screenshot of a 1280 x 800 document window: the whole service (window
// pixels, JPEG at quality 80, size read back) with and without a compositing
// manager, uncovered and with a panel over it, and its two halves on their own.
// Then the service as the application runs it (secure-input checks over the
// accessibility bus and the keyboard included) in the Qt, GTK 3 and GTK 4
// target windows.

#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/DesktopEffects/X11CompositorStatus.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/X11Workspace.h"
#include "ScreenCapture/JPEGEncoder.h"
#include "ScreenCapture/ScreenshotCapture.h"

#include "PatternWindow.h"
#include "TargetApp.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace solvane;

namespace {

std::shared_ptr<X11Workspace> workspace;
std::shared_ptr<AtspiAccessibility> accessibility;

// xcompmgr for the life of one benchmark.
class CompositingManager
{
public:
    CompositingManager()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            return;
        m_process.start(QStringLiteral("xcompmgr"), QStringList());
        m_running = m_process.waitForStarted(5000)
                    && test::waitUntil([] { return X11CompositorStatus().isCompositing(); }, 5000);
    }
    ~CompositingManager()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(2000);
        test::waitUntil([] { return !X11CompositorStatus().isCompositing(); }, 2000);
    }
    bool running() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

ScreenshotCapture service()
{
    return ScreenshotCapture(
        std::make_shared<X11WindowCapturer>(workspace), std::make_shared<SystemWallClock>(),
        ScreenshotCapture::defaultMaxLongEdge, ScreenshotCapture::defaultQuality,
        []() -> QCoro::Task<std::optional<RunningApplication>> {
            auto front = workspace->frontmostApplication();
            co_return co_await std::move(front);
        },
        []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); },
        // The password-field test is the accessibility layer's round trips, timed elsewhere.
        [](std::optional<RunningApplication>) -> QCoro::Task<bool> { co_return false; });
}

void captureAndEncode(benchmark::State &state)
{
    auto capture = service();
    for (auto _ : state) {
        const auto shot = test::awaitWithin(capture.captureFrontmostWindow({}), 10000);
        if (!shot.ok() || shot.value().pixelWidth != 1280 || shot.value().pixelHeight != 800) {
            state.SkipWithError(shot.ok() ? qPrintable(QStringLiteral("unexpected size %1x%2").arg(shot.value().pixelWidth).arg(shot.value().pixelHeight)) : qPrintable(shot.error().kindName() + ": " + shot.error().detail));
            return;
        }
        state.counters["jpegKiB"] = double(shot.value().jpegData.size()) / 1024.0;
    }
}

void BM_CaptureAndEncode_NoCompositor(benchmark::State &state)
{
    captureAndEncode(state);
}

// A panel like our pill over the window: the covered part must be repainted
// by the client into the redirected window before it is read.
void BM_CaptureAndEncode_NoCompositor_Covered(benchmark::State &state)
{
    test::PatternWindow panel({QStringLiteral("--above"), QStringLiteral("--fill"), QStringLiteral("magenta"), QStringLiteral("--area"),
                               QStringLiteral("340,40,600,64")});
    if (!panel.isReady()) {
        state.SkipWithError("the panel did not come up");
        return;
    }
    captureAndEncode(state);
}

void BM_CaptureAndEncode_Xcompmgr(benchmark::State &state)
{
    CompositingManager compositor;
    if (!compositor.running()) {
        state.SkipWithError("xcompmgr is not available");
        return;
    }
    captureAndEncode(state);
}

void BM_CaptureOnly_NoCompositor(benchmark::State &state)
{
    X11WindowCapturer capturer(workspace);
    for (auto _ : state) {
        const auto window = test::awaitWithin(capturer.captureFrontmostWindow(), 10000);
        if (!window.ok()) {
            state.SkipWithError(qPrintable(window.error().detail));
            return;
        }
    }
}

void BM_EncodeOnly(benchmark::State &state)
{
    X11WindowCapturer capturer(workspace);
    const auto window = test::awaitWithin(capturer.captureFrontmostWindow(), 10000);
    if (!window.ok()) {
        state.SkipWithError(qPrintable(window.error().detail));
        return;
    }
    for (auto _ : state) {
        auto jpeg = JPEGEncoder::encode(window.value().image, ScreenshotCapture::defaultMaxLongEdge, ScreenshotCapture::defaultQuality);
        benchmark::DoNotOptimize(jpeg);
    }
}

// The service with the desktop's own checks, in a target application whose
// text field has the focus.
void BM_Service_Target(benchmark::State &state, test::TargetApp::Kind kind)
{
    if (!test::TargetApp::available(kind)) {
        state.SkipWithError("target application not built");
        return;
    }
    test::TargetApp app(kind, {QStringLiteral("--multi"), QStringLiteral("Some words to look at"), QStringLiteral("--focus"),
                               QStringLiteral("multi")});
    if (!app.isRunning()) {
        state.SkipWithError("the target application did not start");
        return;
    }
    ScreenshotCapture capture(std::make_shared<X11WindowCapturer>(workspace), std::make_shared<SystemWallClock>(),
                              workspace, accessibility,
                              []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); });
    // Once before timing: the application's tree has caught up with its focus.
    test::awaitWithin(capture.captureFrontmostWindow({}), 10000);
    for (auto _ : state) {
        const auto shot = test::awaitWithin(capture.captureFrontmostWindow({}), 10000);
        if (!shot.ok()) {
            state.SkipWithError(qPrintable(shot.error().kindName() + ": " + shot.error().detail));
            return;
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Service_Target, Qt, test::TargetApp::Kind::qt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Service_Target, Gtk3, test::TargetApp::Kind::gtk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Service_Target, Gtk4, test::TargetApp::Kind::gtk4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureAndEncode_NoCompositor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureAndEncode_NoCompositor_Covered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureAndEncode_Xcompmgr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureOnly_NoCompositor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    workspace = std::make_shared<X11Workspace>();
    accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
    test::waitUntil([] { return accessibility->isTrusted(); }, 5000);
    // A frameless window filling the 1280 x 800 screen, like a maximised editor.
    test::PatternWindow window({QStringLiteral("--frameless"), QStringLiteral("--fill"), QStringLiteral("document"),
                                QStringLiteral("--area"), QStringLiteral("0,0,1280,800")});
    if (!window.isReady()) {
        std::fprintf(stderr, "the document window did not come up\n");
        return 1;
    }
    // SOLVANE_BENCH_SAVE=file.jpg keeps one screenshot to look at.
    if (qEnvironmentVariableIsSet("SOLVANE_BENCH_SAVE")) {
        auto capture = service();
        const auto shot = test::awaitWithin(capture.captureFrontmostWindow({}), 10000);
        QFile file(qEnvironmentVariable("SOLVANE_BENCH_SAVE"));
        if (shot.ok() && file.open(QIODevice::WriteOnly))
            file.write(shot.value().jpegData);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    workspace.reset();
    accessibility.reset();
    return 0;
}
