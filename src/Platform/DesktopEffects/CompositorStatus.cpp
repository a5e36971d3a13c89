/*
 * Returns the one X11CompositorStatus, built on first call and kept for the process.
 */
#include "Platform/DesktopEffects/CompositorStatus.h"

#include "Platform/DesktopEffects/X11CompositorStatus.h"

namespace solvane {

const CompositorStatus &CompositorStatus::system()
{
    static const X11CompositorStatus status;
    return status;
}

} // namespace solvane
