#pragma once

#include "Foundation/AsyncStream.h"
#include "Shortcuts/GestureTrigger.h"

namespace solvane {

// Where the Control gestures arrive, as the shell's loops read them. Main
// thread.
class GestureTriggerSource
{
public:
    virtual ~GestureTriggerSource() = default;
    // One consumer.
    virtual AsyncStream<GestureTrigger> &triggers() = 0;
};

} // namespace solvane
