#pragma once

#include "Platform/DesktopEffects/DesktopMotionPreference.h"
#include "Platform/DesktopEffects/X11CompositorStatus.h"
#include "Platform/DesktopEffects/X11FloatingWindowHints.h"
#include "Platform/DesktopEffects/X11WindowOcclusion.h"
#include "Platform/DesktopEffects/QtScreenAreas.h"

#include <QGuiApplication>
#include <QScreen>

namespace solvane::test {

// The desktop's own window effects, one of each for the test process, for
// the tests that show real windows in the headless session. Never
// destroyed: windows may still ask while the process ends.
inline const CompositorStatus &liveCompositor()
{
    static const auto *status = new X11CompositorStatus;
    return *status;
}

inline MotionPreference &liveMotion()
{
    static auto *preference = new DesktopMotionPreference;
    return *preference;
}

inline FloatingWindowHints &liveFloatingWindows()
{
    static auto *hints = new X11FloatingWindowHints;
    return *hints;
}

inline WindowOcclusion &liveOcclusion()
{
    static auto *occlusion = new X11WindowOcclusion;
    return *occlusion;
}

// The display's screens with their work areas, the primary first, as the
// application's composition root reads them.
inline QList<ScreenArea> liveScreenAreas()
{
    return qtScreenAreas();
}

} // namespace solvane::test
