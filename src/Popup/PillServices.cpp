/*
 * Answers false for less motion and for compositing whenever the matching service is not set.
 */
#include "Popup/PillServices.h"

#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/MotionPreference.h"

namespace solvane {

bool PillServices::reduceMotion() const
{
    return motion && motion->reduceMotion();
}

bool PillServices::isCompositing() const
{
    return compositor && compositor->isCompositing();
}

} // namespace solvane
