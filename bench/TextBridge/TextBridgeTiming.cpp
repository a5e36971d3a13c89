// Times the text bridge against the target applications in a real X
// session: copy-out of a selected paragraph (start of the capture to the text
// in hand) and a capture with nothing selected, in the Qt, GTK 3 and GTK 4
// windows; and, in the Qt window, paste with consumption detected (start of
// the paste to the moment the bridge has seen the target read the reply; the
// fixed settle before the clipboard is restored is not part of it).
//
//   scripts/headless-session -- build/bench/TextBridge/TextBridgeTiming [RUNS]
#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Workspace/X11Workspace.h"
#include "TextBridge/TextBridge.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace solvane;
using namespace solvane::test;

namespace {

template<typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::optional<T> &out)
{
    out = co_await std::move(task);
}

template<typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto holder = storeResult(std::move(task), out);
    waitUntil([&] { return out.has_value(); }, 10000);
    return std::move(*out);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const QString paragraph = QStringLiteral(
    "The quarterly report is attached. Revenue grew in every region, and the new onboarding flow cut support "
    "tickets by a third. Please review the figures before Thursday's meeting and send any questions my way.");

struct CaptureTimes
{
    std::vector<double> copyOut;
    int copyMisses = 0;
    std::vector<double> empty;
    int emptyMisses = 0;
};

// Captures in one target application: the paragraph selected, then nothing.
CaptureTimes timeCaptures(TargetApp &app, TextBridge &bridge, int runs)
{
    CaptureTimes times;
    for (int i = 0; i < runs; ++i) {
        app.command(QStringLiteral("select multi 0 %1").arg(paragraph.size()));
        app.dump();
        const auto start = std::chrono::steady_clock::now();
        const auto captured = run(bridge.captureSelection());
        const double ms = msSince(start);
        if (captured.ok() && captured.value() == paragraph)
            times.copyOut.push_back(ms);
        else
            ++times.copyMisses;
    }
    for (int i = 0; i < runs; ++i) {
        app.command(QStringLiteral("select multi 3 3"));
        app.dump();
        const auto start = std::chrono::steady_clock::now();
        const auto captured = run(bridge.captureSelection());
        const double ms = msSince(start);
        if (captured.ok() && !captured.value())
            times.empty.push_back(ms);
        else
            ++times.emptyMisses;
    }
    return times;
}

void report(const char *name, const CaptureTimes &times)
{
    std::printf("%s: copy-out of a %lld-character paragraph: median %.1f ms over %zu runs (%d without text); "
                "nothing selected: median %.1f ms over %zu runs (%d with text)\n",
                name, qlonglong(paragraph.size()), times.copyOut.empty() ? 0.0 : median(times.copyOut), times.copyOut.size(),
                times.copyMisses, times.empty.empty() ? 0.0 : median(times.empty), times.empty.size(), times.emptyMisses);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    auto clipboard = std::make_shared<X11Pasteboard>();
    auto primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    auto keys = std::make_shared<XTestKeyEvents>(Clock::system());
    auto workspace = std::make_shared<X11Workspace>();
    if (!waitUntil([&] { return ax->isTrusted(); }, 5000)) {
        std::fprintf(stderr, "the accessibility bus is not reachable\n");
        return 1;
    }
    X11Pasteboard userApp;
    userApp.writeString(QStringLiteral("what the user had copied"));
    TextBridge bridge(TextBridge::Dependencies{ax, clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1), nullptr, nullptr});

    const QStringList arguments{"--multi", paragraph, "--focus", "multi", "--select", "0", QString::number(paragraph.size())};
    std::printf("cores: %d\n", QThread::idealThreadCount());
    for (TargetApp::Kind kind : {TargetApp::Kind::gtk, TargetApp::Kind::gtk4}) {
        if (!TargetApp::available(kind))
            continue;
        TargetApp app(kind, arguments);
        if (!app.isRunning()) {
            std::fprintf(stderr, "the %s target application did not start\n", kindName(kind).c_str());
            continue;
        }
        const CaptureTimes times = timeCaptures(app, bridge, runs);
        report(kind == TargetApp::Kind::gtk ? "GTK 3" : "GTK 4", times);
    }

    TargetApp app(TargetApp::Kind::qt, arguments);
    if (!app.isRunning()) {
        std::fprintf(stderr, "the Qt target application did not start\n");
        return 1;
    }
    const CaptureTimes qtTimes = timeCaptures(app, bridge, runs);
    report("Qt", qtTimes);

    std::vector<double> paste;
    int pasteMisses = 0;
    const double settleMs = std::chrono::duration<double, std::milli>(TextBridge::pasteSettle).count();
    for (int i = 0; i < runs; ++i) {
        app.command(QStringLiteral("set single "));
        app.command(QStringLiteral("focus single"));
        app.dump();
        const auto start = std::chrono::steady_clock::now();
        const auto pasted = run(bridge.replaceSelection(QStringLiteral("Thanks, see you Thursday."), app.pid()));
        const double ms = msSince(start) - settleMs;
        if (pasted.ok())
            paste.push_back(ms);
        else
            ++pasteMisses;
    }
    std::printf("Qt: paste with consumption detected: median %.1f ms over %zu runs (%d not consumed)\n",
                paste.empty() ? 0.0 : median(paste), paste.size(), pasteMisses);
    return qtTimes.copyOut.empty() || paste.empty() ? 1 : 0;
}
