#include "Platform/DesktopEffects/WindowOcclusion.h"

#include "Platform/DesktopEffects/X11WindowOcclusion.h"

namespace solvane {

WindowOcclusion &WindowOcclusion::system()
{
    // Never destroyed: windows may still be followed while the application
    // shuts down.
    static auto *occlusion = new X11WindowOcclusion;
    return *occlusion;
}

} // namespace solvane
