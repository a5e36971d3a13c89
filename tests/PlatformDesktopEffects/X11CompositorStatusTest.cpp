/*
 * Checks that X11CompositorStatus follows ownership of the `_NET_WM_CM_S<screen>` selection live.
 * A second X connection takes the selection with a 1×1 window and then destroys that window; each
 * query after an `XSync` reflects the change.
 */
#include "Platform/DesktopEffects/X11CompositorStatus.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace solvane;

// A compositing manager is whoever owns _NET_WM_CM_S<screen>; the session's
// window manager does not composite, so the test plays one.
TEST(X11CompositorStatusTest, FollowsTheCompositingManagerSelection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    X11CompositorStatus status;
    EXPECT_FALSE(status.isCompositing());

    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const Window owner = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const Atom selection = XInternAtom(display, name.constData(), False);
    XSetSelectionOwner(display, selection, owner, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(status.isCompositing());

    // Destroying the owner window ends its selection ownership in X, so no explicit release is
    // needed.
    XDestroyWindow(display, owner);
    XSync(display, False);
    EXPECT_FALSE(status.isCompositing());
    XCloseDisplay(display);
}
