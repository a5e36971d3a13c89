#include "Platform/DesktopEffects/MotionPreference.h"

#include "Platform/DesktopEffects/DesktopMotionPreference.h"

namespace solvane {

MotionPreference &MotionPreference::system()
{
    // Never destroyed: views may still ask while the application shuts down.
    static auto *preference = new DesktopMotionPreference;
    return *preference;
}

} // namespace solvane
