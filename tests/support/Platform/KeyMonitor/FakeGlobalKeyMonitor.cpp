/*
 * Test key monitor: start() stores the two callbacks unless refused, stop() drops them, and the
 * send functions forward to them only while monitoring.
 */
#include "Platform/KeyMonitor/FakeGlobalKeyMonitor.h"

namespace solvane {

bool FakeGlobalKeyMonitor::start(FlagsChanged flagsChanged, KeyDown keyDown)
{
    // A refused start leaves the count, callbacks and monitoring state as they were.
    if (m_refuseStart)
        return false;
    ++m_startCount;
    m_flags = std::move(flagsChanged);
    m_keyDown = std::move(keyDown);
    m_monitoring = true;
    return true;
}

void FakeGlobalKeyMonitor::stop()
{
    m_monitoring = false;
    m_flags = nullptr;
    m_keyDown = nullptr;
}

void FakeGlobalKeyMonitor::sendFlags(ModifierFlags flags, double timestamp)
{
    if (m_monitoring && m_flags)
        m_flags(flags, timestamp);
}

void FakeGlobalKeyMonitor::sendKeyDown()
{
    if (m_monitoring && m_keyDown)
        m_keyDown();
}

} // namespace solvane
