#pragma once

#include "SidePanel/EdgeEventSource.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace solvane {

class PointerMonitor;

// Pointer moves from a desktop pointer monitor, made when monitoring starts
// and dropped when it stops, so nothing watches the pointer in between.
class PointerEdgeEventSource final : public EdgeEventSource
{
public:
    using MonitorFactory = std::function<std::unique_ptr<PointerMonitor>()>;

    explicit PointerEdgeEventSource(MonitorFactory makeMonitor);
    ~PointerEdgeEventSource() override;

    void startMonitoring(std::function<void(double x)> handler) override;
    void stopMonitoring() override;

private:
    MonitorFactory m_makeMonitor;
    QPointer<PointerMonitor> m_monitor;
};

} // namespace solvane
