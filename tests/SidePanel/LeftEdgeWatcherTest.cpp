/*
 * Tests that the left-edge watcher reports a reveal only when the pointer moves from outside into
 * a band 2 wide at the leftmost screen edge. It reports once per entry, and arms again after the
 * pointer leaves the band. Most tests feed fractional x samples through a scripted source that the
 * watcher owns. The test keeps a raw pointer to that source and drains the reveal stream with
 * tryNext. One test instead drives the pointer-based source through fake desktop monitors, to show
 * that monitoring exists only between start and stop.
 */
#include "Platform/DesktopEffects/FakePointerMonitor.h"
#include "SidePanel/EdgeEventSource.h"
#include "SidePanel/LeftEdgeWatcher.h"
#include "SidePanel/PointerEdgeEventSource.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

using namespace solvane;

namespace {

// Pointer samples the test sends, with fractional positions.
class ScriptedEdgeSource final : public EdgeEventSource
{
public:
    explicit ScriptedEdgeSource(int *starts) : m_starts(starts) {}
    void startMonitoring(std::function<void(double)> handler) override
    {
        // A repeat start while a handler is held is ignored, so the counter counts only the starts
        // that took effect.
        if (m_handler)
            return;
        ++*m_starts;
        m_handler = std::move(handler);
    }
    void stopMonitoring() override { m_handler = nullptr; }

    // Shared with the test: the watcher owns the source.
    static void send(ScriptedEdgeSource *source, double x)
    {
        // Samples sent before start or after stop are dropped, because no handler is set then.
        if (source->m_handler)
            source->m_handler(x);
    }
    bool monitoring() const { return bool(m_handler); }

private:
    int *m_starts;
    std::function<void(double)> m_handler;
};

struct Watched
{
    // Counts the starts that took effect on the source, through the pointer passed to its
    // constructor.
    int starts = 0;
    // Stays valid only while watcher lives, because the watcher owns the source after
    // construction.
    ScriptedEdgeSource *source = nullptr;
    std::unique_ptr<LeftEdgeWatcher> watcher;

    explicit Watched(QList<QRectF> screens)
    {
        auto owned = std::make_unique<ScriptedEdgeSource>(&starts);
        source = owned.get();
        // With twoScreens the edge is -1440 and the band reaches -1438, so -1438 reveals and
        // -1437.9 does not.
        watcher = std::make_unique<LeftEdgeWatcher>(
            2, [screens] { return LeftEdgeWatcher::leftmostEdgeX(screens); }, std::move(owned));
    }
    // Sends the samples and gives the number of reveals they caused.
    int move(std::initializer_list<double> xs)
    {
        for (double x : xs)
            ScriptedEdgeSource::send(source, x);
        int reveals = 0;
        while (watcher->reveals().tryNext())
            ++reveals;
        return reveals;
    }
};

const QList<QRectF> twoScreens{QRectF(-1440, 0, 1440, 900), QRectF(0, 0, 1920, 1080)};

struct EdgeCase
{
    const char *name;
    std::vector<double> samples;
    int reveals;
};

class EdgeTest : public ::testing::TestWithParam<EdgeCase>
{
};

} // namespace

TEST_P(EdgeTest, RevealsOnAMoveIntoTheBand)
{
    Watched w(twoScreens);
    w.watcher->start();
    for (double x : GetParam().samples)
        ScriptedEdgeSource::send(w.source, x);
    int reveals = 0;
    while (w.watcher->reveals().tryNext())
        ++reveals;
    EXPECT_EQ(reveals, GetParam().reveals);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, EdgeTest,
    ::testing::Values(EdgeCase{"pastTheBand", {-1300, -1439}, 1}, EdgeCase{"onTheInnerBoundary", {-1300, -1438}, 1},
                      EdgeCase{"justOutside", {-1300, -1437.9}, 0},
                      EdgeCase{"lingeringRevealsOnce", {-1300, -1439, -1440, -1438, -1439.5}, 1},
                      EdgeCase{"leavingRearms", {-1300, -1439, -1000, -1440}, 2},
                      EdgeCase{"firstSampleInsideTheBand", {-1439, -1440}, 0},
                      EdgeCase{"theOtherScreensLeftEdgeIsNoEdge", {200, 0, 1}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LeftEdgeWatcherTest, StartAndStopResetTheWatch)
{
    Watched w(twoScreens);
    EXPECT_EQ(w.move({-1300, -1439}), 0) << "nothing is heard before start";
    w.watcher->start();
    w.watcher->start();
    EXPECT_EQ(w.starts, 1) << "start twice monitors once";
    EXPECT_EQ(w.move({-1300}), 0);
    w.watcher->stop();
    EXPECT_FALSE(w.source->monitoring());
    w.watcher->stop();
    // A start forgets the last sample: arriving inside the band is no push.
    w.watcher->start();
    // Arriving at -1439 right after a start is the first sample, so nothing reveals; a move from
    // -1300 then counts.
    EXPECT_EQ(w.move({-1439}), 0);
    EXPECT_EQ(w.move({-1300, -1439}), 1);
}

TEST(LeftEdgeWatcherTest, WithoutAScreenTheEdgeIsAtTwo)
{
    EXPECT_EQ(LeftEdgeWatcher::leftmostEdgeX(QList<QRectF>{}), 0);
    EXPECT_EQ(LeftEdgeWatcher::leftmostEdgeX(twoScreens), -1440);
    Watched w({});
    w.watcher->start();
    // With no screens the edge is 0, so x 2 lies on the band's inner boundary and reveals, while
    // 2.5 is outside.
    EXPECT_EQ(w.move({10, 2}), 1);
    EXPECT_EQ(w.move({10, 2.5}), 0);
}

TEST(LeftEdgeWatcherTest, TheDesktopPointerIsWatchedOnlyWhileRunning)
{
    std::vector<QPointer<FakePointerMonitor>> made;
    auto source = std::make_unique<PointerEdgeEventSource>([&made] {
        auto monitor = std::make_unique<FakePointerMonitor>();
        made.push_back(monitor.get());
        return monitor;
    });
    LeftEdgeWatcher watcher(2, [] { return 0.0; }, std::move(source));
    EXPECT_TRUE(made.empty()) << "no monitor before start";
    watcher.start();
    watcher.start();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0]->running);
    // The edge here is 0, so moving from x 300 to x 1 enters the band.
    made[0]->move(QPoint(300, 400));
    made[0]->move(QPoint(1, 400));
    EXPECT_TRUE(watcher.reveals().tryNext());
    watcher.stop();
    // The monitor is released by a deferred delete, so posted deletes must run before the QPointer
    // reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made[0]) << "the monitor is gone once stopped";
    watcher.start();
    EXPECT_EQ(made.size(), 2u);
}

TEST(LeftEdgeWatcherTest, DestructionFinishesTheStream)
{
    Watched w(twoScreens);
    w.watcher->start();
    // The moved-out stream must report finished once the watcher that fed it is destroyed.
    AsyncStream<Unit> reveals = std::move(w.watcher->reveals());
    w.watcher.reset();
    EXPECT_TRUE(reveals.isFinished());
}
