/*
 * Forwards the watcher's start, stop and pending-read calls to the owned global key monitor; with
 * no monitor given, each call does nothing and isMonitoring reports false.
 */
#include "Shortcuts/GlobalFlagsChangedSource.h"

#include "Foundation/Log.h"

namespace solvane {

GlobalFlagsChangedSource::GlobalFlagsChangedSource(std::unique_ptr<GlobalKeyMonitor> monitor)
    : m_monitor(std::move(monitor))
{
}

GlobalFlagsChangedSource::~GlobalFlagsChangedSource() = default;

void GlobalFlagsChangedSource::startMonitoring(Flags flags, KeyDown keyDown)
{
    // A second start while running returns here, so the callbacks of the first start stay in
    // place.
    if (!m_monitor || m_monitor->isMonitoring())
        return;
    // A failed start is only logged; the caller gets no error back.
    if (!m_monitor->start(std::move(flags), std::move(keyDown)))
        Log(QStringLiteral("shortcuts")).error("GlobalFlagsChangedSource: keyboard monitor unavailable — no gestures");
}

void GlobalFlagsChangedSource::stopMonitoring()
{
    if (m_monitor)
        m_monitor->stop();
}

void GlobalFlagsChangedSource::readPending()
{
    if (m_monitor)
        m_monitor->readPending();
}

bool GlobalFlagsChangedSource::isMonitoring() const
{
    return m_monitor && m_monitor->isMonitoring();
}

} // namespace solvane
