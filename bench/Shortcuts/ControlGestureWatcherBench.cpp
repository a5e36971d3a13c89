// Cost of the gesture watcher per key event, over recorded sequences of
// modifier changes and key presses (no display involved).
//
//   build/bench/Shortcuts/ShortcutsBench
//
// "inline timers" isolates the watcher's own work; "system timers" adds the
// real timer tasks (one QTimer per hold, gap or grace timer, cancelled when
// moot), i.e. what a key event costs in the running application.

#include "Platform/KeyMonitor/FakeGlobalKeyMonitor.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace solvane;

namespace {

constexpr ModifierFlags C = ModifierFlag::control;
constexpr ModifierFlags S = ModifierFlag::shift;
constexpr ModifierFlags K = ~ModifierFlags(0); // a key press in a recording

// Timers that never fire on their own: the watcher's bookkeeping only.
class InlineScheduler final : public GestureScheduling
{
    struct Timer final : GestureTimer
    {
        void cancel() override {}
    };

public:
    std::unique_ptr<GestureTimer> schedule(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
};

const std::vector<ModifierFlags> &recording()
{
    // Double tap, tap, Control-C, a chord with Shift, typing with Shift, a
    // hold interrupted by a key.
    static const std::vector<ModifierFlags> events = {
        C, 0, C, 0,       // double tap
        C, 0,             // tap
        C, K, 0,          // Control-C
        C, C | S, C, 0,   // chord
        S, K, K, 0, K, K, // typing
        C, 0, 0,          // tap with a repeated release
    };
    return events;
}

void run(benchmark::State &state, std::shared_ptr<GestureScheduling> scheduler, bool drainTimers)
{
    auto monitor = std::make_unique<FakeGlobalKeyMonitor>();
    FakeGlobalKeyMonitor *keyboard = monitor.get();
    ControlGestureWatcher watcher(C, GestureKinds::all(), seconds(0.6), seconds(0.45), seconds(0.09), seconds(0.3),
                                  std::make_unique<GlobalFlagsChangedSource>(std::move(monitor)), std::move(scheduler));
    watcher.start();
    const auto &events = recording();
    for (auto _ : state) {
        for (ModifierFlags event : events) {
            if (event == K)
                keyboard->sendKeyDown();
            else
                keyboard->sendFlags(event, 0);
        }
        while (watcher.triggers().tryNext()) {
        }
        if (drainTimers)
            QCoreApplication::sendPostedEvents(); // cancelled timers wind down
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
    state.counters["time_per_event"] = benchmark::Counter(double(state.iterations()) * double(events.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WatcherInlineTimers(benchmark::State &state)
{
    run(state, std::make_shared<InlineScheduler>(), false);
}
BENCHMARK(BM_WatcherInlineTimers);

void BM_WatcherSystemTimers(benchmark::State &state)
{
    run(state, std::make_shared<TaskScheduler>(Clock::system()), true);
}
BENCHMARK(BM_WatcherSystemTimers);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
