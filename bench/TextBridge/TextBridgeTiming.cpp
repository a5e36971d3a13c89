// Times the text bridge against the Qt target application in a real X
// session: copy-out of a selected paragraph (start of the capture to the text
// in hand) and paste with consumption detected (start of the paste to the
// moment the bridge has seen the target read the reply; the fixed settle
// before the clipboard is restored is not part of it).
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

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

    const QString paragraph = QStringLiteral(
        "The quarterly report is attached. Revenue grew in every region, and the new onboarding flow cut support "
        "tickets by a third. Please review the figures before Thursday's meeting and send any questions my way.");
    TargetApp app(TargetApp::Kind::qt, {"--multi", paragraph, "--focus", "multi", "--select", "0", QString::number(paragraph.size())});
    if (!app.isRunning()) {
        std::fprintf(stderr, "the Qt target application did not start\n");
        return 1;
    }

    auto ax = std::make_shared<AtspiAccessibility>();
    auto clipboard = std::make_shared<X11Pasteboard>();
    auto primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    auto keys = std::make_shared<XTestKeyEvents>();
    auto workspace = std::make_shared<X11Workspace>();
    X11Pasteboard userApp;
    userApp.writeString(QStringLiteral("what the user had copied"));
    TextBridge bridge(TextBridge::Dependencies{ax, clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1)});

    std::vector<double> copyOut;
    int copyMisses = 0;
    for (int i = 0; i < runs; ++i) {
        app.command(QStringLiteral("select multi 0 %1").arg(paragraph.size()));
        app.dump();
        const auto start = std::chrono::steady_clock::now();
        const auto captured = run(bridge.captureSelection());
        const double ms = msSince(start);
        if (captured.ok() && captured.value() == paragraph)
            copyOut.push_back(ms);
        else
            ++copyMisses;
    }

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

    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("copy-out of a %lld-character paragraph: median %.1f ms over %zu runs (%d without text)\n",
                qlonglong(paragraph.size()), copyOut.empty() ? 0.0 : median(copyOut), copyOut.size(), copyMisses);
    std::printf("paste with consumption detected: median %.1f ms over %zu runs (%d not consumed)\n",
                paste.empty() ? 0.0 : median(paste), paste.size(), pasteMisses);
    return copyMisses == runs || pasteMisses == runs ? 1 : 0;
}
