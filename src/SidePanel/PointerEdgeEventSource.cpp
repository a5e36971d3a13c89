#include "SidePanel/PointerEdgeEventSource.h"

#include "Platform/DesktopEffects/PointerMonitor.h"

namespace solvane {

PointerEdgeEventSource::PointerEdgeEventSource(MonitorFactory makeMonitor)
    : m_makeMonitor(std::move(makeMonitor))
{
}

PointerEdgeEventSource::~PointerEdgeEventSource()
{
    stopMonitoring();
}

void PointerEdgeEventSource::startMonitoring(std::function<void(double x)> handler)
{
    if (m_monitor || !m_makeMonitor)
        return;
    std::unique_ptr<PointerMonitor> monitor = m_makeMonitor();
    if (!monitor)
        return;
    m_monitor = monitor.release();
    // Only the x coordinate goes on; the position is not kept.
    QObject::connect(m_monitor, &PointerMonitor::moved, m_monitor,
                     [handler = std::move(handler)](QPoint at) { handler(at.x()); });
    m_monitor->start();
}

void PointerEdgeEventSource::stopMonitoring()
{
    if (!m_monitor)
        return;
    m_monitor->stop();
    // It may be reporting right now: gone once that is over.
    m_monitor->disconnect();
    m_monitor->deleteLater();
    m_monitor = nullptr;
}

} // namespace solvane
