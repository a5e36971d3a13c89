#pragma once

#include "Fence.h"
#include "Foundation/TestClock.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeFloatingWindowHints.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Popup/PillServices.h"

#include <memory>

namespace solvane::test {

// Virtual time and a desktop without a compositor, so window geometry is
// exactly the surface's (no shadow margin).
struct SurfaceEnvironment
{
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeCompositorStatus compositor{false};
    FakeMotionPreference motion{false};
    FakeFloatingWindowHints hints;

    PillServices services() { return PillServices{clock, &compositor, &motion, &hints}; }

    void advance(double secondsToPass)
    {
        clock->advance(seconds(secondsToPass));
        settle();
    }
    // Every event posted so far has been handled, and every one those posted
    // in turn; no time passes.
    static void settle() { fence(); }
};

} // namespace solvane::test
