#pragma once

#include "SidePanel/LeftEdgeWatching.h"
#include "Foundation/AsyncStream.h"

#include <QList>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

class EdgeEventSource;

// Reports each push of the pointer against the left edge of the leftmost
// screen: a move from right of a narrow band along that edge into it. Main
// thread. Lingering in the band reports nothing more; leaving it re-arms.
class LeftEdgeWatcher final : public LeftEdgeWatching
{
public:
    // `leftEdgeX` gives the leftmost screen's left edge (global, top-left
    // origin); without it the edge is at 0.
    LeftEdgeWatcher(double band, std::function<double()> leftEdgeX, std::unique_ptr<EdgeEventSource> eventSource);
    ~LeftEdgeWatcher() override;

    AsyncStream<Unit> &reveals() override { return m_reveals; }
    void start();
    void stop() override;
    bool isRunning() const { return m_running; }

    // The smallest left edge of the screens' frames; 0 without a screen.
    static double leftmostEdgeX(const QList<QRectF> &screens);

private:
    void sample(double x);

    AsyncStream<Unit> m_reveals;
    AsyncStream<Unit>::Continuation m_continuation;
    std::unique_ptr<EdgeEventSource> m_eventSource;
    std::function<double()> m_leftEdgeX;
    double m_band;
    bool m_running = false;
    std::optional<double> m_lastX;
    bool m_revealedAtEdge = false;
    std::shared_ptr<LeftEdgeWatcher *> m_self;
};

} // namespace solvane
