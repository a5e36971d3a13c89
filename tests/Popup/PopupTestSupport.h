/*
 * Bundles the fakes a pill needs: a shared test clock, a compositor built with true, a motion
 * preference built with false, and recording window hints. services() passes the clock by shared
 * pointer and the others by address, so the environment must outlive every PillServices it hands
 * out.
 */
#pragma once

#include "Platform/DesktopEffects/FakeFloatingWindowHints.h"
#include "Foundation/TestClock.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Popup/PillServices.h"

#include <memory>

namespace solvane::test {

// Virtual time, a settable compositor and motion wish, recorded hints.
struct FakePillEnvironment
{
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeCompositorStatus compositor{true};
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
        // Drains five times so that work posted while earlier events are handled also runs.
        for (int i = 0; i < 5; ++i)
            TestClock::drainEvents();
    }
};

} // namespace solvane::test
