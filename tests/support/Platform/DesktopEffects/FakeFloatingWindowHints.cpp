#include "Platform/DesktopEffects/FakeFloatingWindowHints.h"

namespace solvane {

void FakeFloatingWindowHints::keepOnEveryDesktop(QWindow *window)
{
    m_everyDesktop.insert(window);
}

void FakeFloatingWindowHints::setInputPassThrough(QWindow *window, bool passThrough)
{
    m_passThrough.insert(window, passThrough);
}

void FakeFloatingWindowHints::setBlurBehind(QWindow *window, const QRegion &region)
{
    m_blur.insert(window, region);
}

} // namespace solvane
