#pragma once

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
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            TestClock::drainEvents();
    }
};

} // namespace solvane::test
