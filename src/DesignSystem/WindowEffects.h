#pragma once

#include "Foundation/DesktopScreens.h"

namespace solvane {

class CompositorStatus;
class MotionPreference;
class WindowOcclusion;

// What the roomy windows and their how-to clips follow on the desktop: a
// compositor (rounded corners and a shadow), the wish for less motion (a
// clip shows a still) and covered windows (a clip pauses). The composition
// root hands in the desktop's own; all three must be set and outlive every
// window built with them. The screens tell where a window opens (centred on
// the primary screen's work area); without them it stays where Qt puts it.
struct WindowEffects
{
    const CompositorStatus *compositor = nullptr;
    MotionPreference *motion = nullptr;
    WindowOcclusion *occlusion = nullptr;
    DesktopScreens screens = {};
};

} // namespace solvane
