#pragma once

#include "Platform/DesktopEffects/FloatingWindowHints.h"

namespace solvane {

// EWMH and the X Shape extension on Qt's own connection, so requests reach
// the server in order with Qt's: _NET_WM_DESKTOP 0xFFFFFFFF and
// _NET_WM_STATE sticky / skip-taskbar / skip-pager before mapping (and as
// client messages to a mapped window), the X Shape input region,
// and KWin's _KDE_NET_WM_BLUR_BEHIND_REGION when the window manager lists it
// in _NET_SUPPORTED. Anywhere but X11 every call does nothing.
class X11FloatingWindowHints final : public FloatingWindowHints
{
public:
    void keepOnEveryDesktop(QWindow *window) override;
    void setInputRegion(QWindow *window, const std::optional<QRegion> &region) override;
    void setBlurBehind(QWindow *window, const QRegion &region) override;
};

} // namespace solvane
