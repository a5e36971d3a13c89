#pragma once

#include <functional>

namespace solvane {

// Where the left-edge watcher hears of the pointer: the x coordinate of
// every move, on the main thread, while monitoring.
class EdgeEventSource
{
public:
    virtual ~EdgeEventSource() = default;
    // Does nothing while already monitoring.
    virtual void startMonitoring(std::function<void(double x)> handler) = 0;
    virtual void stopMonitoring() = 0;
};

} // namespace solvane
