/*
 * Turns the pointer's x samples into reveal events: one for each move from right of the band (left
 * edge plus band) into it, with m_revealedAtEdge holding off repeats until the pointer leaves.
 * start and stop gate the sampling; the destructor finishes the stream.
 */
#include "SidePanel/LeftEdgeWatcher.h"

#include "SidePanel/EdgeEventSource.h"

#include <algorithm>

namespace solvane {

LeftEdgeWatcher::LeftEdgeWatcher(double band, std::function<double()> leftEdgeX,
                                 std::unique_ptr<EdgeEventSource> eventSource)
    : m_eventSource(std::move(eventSource))
    , m_leftEdgeX(std::move(leftEdgeX))
    , m_band(band)
    , m_self(std::make_shared<LeftEdgeWatcher *>(this))
{
    auto [stream, continuation] = AsyncStream<Unit>::create();
    m_reveals = std::move(stream);
    m_continuation = std::move(continuation);
    if (!m_leftEdgeX)
        m_leftEdgeX = [] { return 0.0; };
}

LeftEdgeWatcher::~LeftEdgeWatcher()
{
    if (m_eventSource)
        m_eventSource->stopMonitoring();
    m_continuation.finish();
}

void LeftEdgeWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    // With no last sample, the first sample after start cannot report; a push needs an earlier
    // sample right of the edge.
    m_lastX.reset();
    m_revealedAtEdge = false;
    if (!m_eventSource)
        return;
    std::weak_ptr<LeftEdgeWatcher *> weak = m_self;
    m_eventSource->startMonitoring([weak](double x) {
        if (auto self = weak.lock())
            (*self)->sample(x);
    });
}

void LeftEdgeWatcher::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_lastX.reset();
    m_revealedAtEdge = false;
    if (m_eventSource)
        m_eventSource->stopMonitoring();
}

void LeftEdgeWatcher::sample(double x)
{
    if (!m_running)
        return;
    const double edge = m_leftEdgeX() + m_band;
    // An x equal to the edge counts as inside. With edge 0 and band 2, samples 10, 1 report once;
    // 0 reports nothing; 5 re-arms; 2 reports.
    if (x <= edge) {
        if (m_lastX && *m_lastX > edge && !m_revealedAtEdge) {
            m_continuation.push(Unit{});
            m_revealedAtEdge = true;
        }
    } else {
        m_revealedAtEdge = false;
    }
    m_lastX = x;
}

double LeftEdgeWatcher::leftmostEdgeX(const QList<QRectF> &screens)
{
    if (screens.isEmpty())
        return 0;
    double edge = screens.first().left();
    for (const QRectF &screen : screens)
        edge = std::min(edge, screen.left());
    return edge;
}

} // namespace solvane
