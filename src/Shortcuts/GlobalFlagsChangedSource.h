#pragma once

#include "Platform/KeyMonitor/GlobalKeyMonitor.h"
#include "Shortcuts/FlagsChangedEventSource.h"

#include <memory>

namespace solvane {

// Modifier changes and key presses of the whole desktop (this application's
// windows included) from the global key monitor.
class GlobalFlagsChangedSource final : public FlagsChangedEventSource
{
public:
    explicit GlobalFlagsChangedSource(std::unique_ptr<GlobalKeyMonitor> monitor);
    ~GlobalFlagsChangedSource() override;

    // Does nothing while already monitoring. A monitor that cannot start is
    // skipped: the watcher then simply sees no events.
    void startMonitoring(Flags flags, KeyDown keyDown) override;
    void stopMonitoring() override;
    void readPending() override;

    bool isMonitoring() const;

private:
    std::unique_ptr<GlobalKeyMonitor> m_monitor;
};

} // namespace solvane
