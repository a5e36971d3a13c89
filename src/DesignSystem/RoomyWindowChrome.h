#pragma once

class QSize;
class QWidget;

namespace solvane {

class CompositorStatus;
class WindowTitleBar;

// The roomy chrome shared by the sign-in, onboarding and settings windows: no
// window-manager decoration and no visible title (the title string stays, for
// the taskbar and window lists), our own transparent title bar with the window
// buttons, moving and resizing through the window manager, and rounded corners
// with a shadow where a compositor runs. Call once, before the window is first
// shown; calling again changes nothing, and a window that already has a
// title bar keeps it.
class RoomyWindowChrome
{
public:
    // `compositor` is asked again whenever the window shows; it must outlive
    // the window.
    static void apply(QWidget *window, const CompositorStatus &compositor);

    // The window's title bar, or null before the chrome was applied.
    static WindowTitleBar *titleBar(const QWidget *window);

    // Sizes the window so that its body (inside the shadow margin, when there
    // is one) is `body`; `fixed` also makes that its only size. Call after
    // apply().
    static void resizeBody(QWidget *window, const QSize &body, bool fixed = false);
};

} // namespace solvane
