#pragma once

#include "Platform/DesktopEffects/CompositorStatus.h"

namespace solvane {

// On X11 a compositing manager owns the selection _NET_WM_CM_S<screen>. Asked
// afresh every time, so a compositor started or stopped later is noticed the
// next time a window shows. Wayland sessions always composite; any other
// platform (offscreen, for instance) counts as not compositing.
class X11CompositorStatus final : public CompositorStatus
{
public:
    bool isCompositing() const override;
};

} // namespace solvane
