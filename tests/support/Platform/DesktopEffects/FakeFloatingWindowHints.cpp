/*
 * Records each hint by window pointer. A later call for the same window replaces its region, and
 * nothing here removes a window from the every-desktop set.
 */
#include "Platform/DesktopEffects/FakeFloatingWindowHints.h"

namespace solvane {

void FakeFloatingWindowHints::keepOnEveryDesktop(QWindow *window)
{
    m_everyDesktop.insert(window);
}

void FakeFloatingWindowHints::setInputRegion(QWindow *window, const std::optional<QRegion> &region)
{
    m_input.insert(window, region);
}

void FakeFloatingWindowHints::setBlurBehind(QWindow *window, const QRegion &region)
{
    m_blur.insert(window, region);
}

} // namespace solvane
