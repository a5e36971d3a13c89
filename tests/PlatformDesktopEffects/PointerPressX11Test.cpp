#include "Platform/DesktopEffects/X11PopupDesktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

using namespace solvane;

namespace {

// A click at (x, y) by another client, as a user's pointer would make it.
void clickAt(Display *display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

} // namespace

// A press counts as one on our window only where our window is on top: one
// of ours lying under another application's window there does not.
TEST(PointerPressX11Test, APressIsOnOurWindowOnlyWhereOursIsOnTop)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());

    QWidget ours;
    ours.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ours.setGeometry(100, 100, 300, 200);
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));

    // Another client's window over the right half of ours.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window other = XCreateWindow(display, DefaultRootWindow(display), 250, 100, 300, 200, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, other);
    XSync(display, False);

    std::optional<bool> seen;
    QObject::connect(&desktop, &PopupDesktop::pointerPressed, [&seen](QPoint, bool onOwn) { seen = onOwn; });
    desktop.setWatchingPointer(true);

    struct Case
    {
        const char *name;
        QPoint at;
        bool onOwn;
    };
    const Case cases[] = {
        {"ours alone", {150, 200}, true},
        {"the other window over ours", {350, 200}, false},
        {"the other window alone", {500, 200}, false},
        {"the bare desktop", {20, 20}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seen.reset();
        clickAt(display, c.at.x(), c.at.y());
        QElapsedTimer waited;
        waited.start();
        while (!seen && waited.elapsed() < 5000)
            QTest::qWait(10);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, c.onOwn);
    }
    desktop.setWatchingPointer(false);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}
