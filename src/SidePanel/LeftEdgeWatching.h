#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/Result.h"

namespace solvane {

// What the shell needs of the left-edge watcher. Main thread.
class LeftEdgeWatching
{
public:
    virtual ~LeftEdgeWatching() = default;
    virtual void stop() = 0;
    // One element each time the pointer reveals the left screen edge.
    virtual AsyncStream<Unit> &reveals() = 0;
};

} // namespace solvane
