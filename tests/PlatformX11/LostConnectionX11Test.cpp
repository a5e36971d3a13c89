// Our own connections to the X server, closed by the server (as when
// another client kills one with XKillClient): the process lives on, and
// each facility opens another and works again.
#include "Foundation/Clock.h"
#include "Platform/DesktopEffects/X11PointerMonitor.h"
#include "Platform/DesktopEffects/X11PopupDesktop.h"
#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "Platform/KeyEvents/X11KeyboardHold.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "ServerConnections.h"
#include "TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace solvane;

namespace {

using test::Connections;

void spin(int ms)
{
    test::waitUntil([] { return false; }, ms);
}

// The user's keys, through a connection of the test's own.
class Keyboard
{
public:
    Keyboard() : m_display(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    void tap(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }
    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

} // namespace

TEST(LostConnectionX11Test, OurKeysGoOutOnAnotherConnection)
{
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("lost connection test"));
    field.show();
    field.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); }));
    std::unique_ptr<XTestKeyEvents> keys;
    const Connections made([&] { keys = std::make_unique<XTestKeyEvents>(Clock::system()); });
    ASSERT_TRUE(keys->isValid());
    ASSERT_TRUE(made.any());

    made.cut();
    const auto typed = test::awaitWithin(keys->post(KeyChord{0, XK_a}));
    ASSERT_TRUE(bool(typed)) << "the chord did not go out after the connection was closed";
    EXPECT_TRUE(test::waitUntil([&] { return field.text() == QLatin1String("a"); })) << field.text().toStdString();
}

TEST(LostConnectionX11Test, TheKeyMonitorGoesOnReportingTheModifiers)
{
    X11GlobalKeyMonitor monitor;
    std::vector<ModifierFlags> seen;
    const Connections made([&] {
        ASSERT_TRUE(monitor.start([&](ModifierFlags flags, double) { seen.push_back(flags); }, [] {}));
    });
    ASSERT_TRUE(made.any());

    made.cut();
    spin(200);
    ASSERT_TRUE(monitor.isMonitoring());
    seen.clear();
    Keyboard().tap(XK_Control_L);
    EXPECT_TRUE(test::waitUntil([&] { return seen.size() >= 2; })) << "no modifier change seen after the loss";
    if (seen.size() >= 2) {
        EXPECT_EQ(seen[0], ModifierFlags(ModifierFlag::control));
        EXPECT_EQ(seen[1], ModifierFlags(0));
    }
}

TEST(LostConnectionX11Test, TheKeyboardHoldIsTakenAgainOnAnotherConnection)
{
    std::unique_ptr<X11KeyboardHold> hold;
    const Connections made([&] { hold = std::make_unique<X11KeyboardHold>(seconds(20)); });
    ASSERT_TRUE(made.any());

    made.cut();
    // The hold's thread finds its connection closed and opens another.
    spin(200);
    hold->take();
    EXPECT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); })) << "no grab after the connection was closed";
    hold->release();
    EXPECT_TRUE(test::waitUntil([&] { return !hold->isHolding(); }));
}

TEST(LostConnectionX11Test, ThePointerPopupAndHotKeyConnectionsAreOpenedAgain)
{
    X11PointerMonitor pointer;
    std::unique_ptr<X11PopupDesktop> desktop;
    X11HotKeyGrabber hotKeys;
    const Connections made([&] {
        pointer.start();
        desktop = std::make_unique<X11PopupDesktop>();
        ASSERT_TRUE(bool(hotKeys.install([](uint32_t) {})));
    });
    ASSERT_TRUE(pointer.isRunning());
    ASSERT_TRUE(desktop->isValid());
    ASSERT_TRUE(made.any());
    QList<QPoint> moves;
    QObject::connect(&pointer, &PointerMonitor::moved, [&](QPoint at) { moves << at; });

    made.cut();
    spin(300);
    EXPECT_TRUE(pointer.isRunning());
    EXPECT_TRUE(desktop->isValid());
    // Each reads the server again: a move is reported, a server time comes.
    // Two places, so that one of them is a move wherever the pointer was.
    Keyboard().movePointer(17, 23);
    Keyboard().movePointer(41, 37);
    EXPECT_TRUE(test::waitUntil([&] { return moves.contains(QPoint(41, 37)); })) << moves.size() << " moves seen";
    std::optional<std::optional<quint32>> time;
    desktop->askServerTime([&](std::optional<quint32> at) { time = at; });
    ASSERT_TRUE(test::waitUntil([&] { return time.has_value(); }));
    EXPECT_TRUE(time->has_value());
}

// The pill's connection closed, and another cannot be opened: the keys typed
// in our window are still told to its judge, as keys whose time cannot be
// told, and a Return it refuses is dropped; also in a window filtered after
// the loss (a pill made meanwhile).
TEST(LostConnectionX11Test, WithoutAConnectionOfItsOwnThePillsReturnsAreStillJudged)
{
    Keyboard keyboard;
    std::unique_ptr<X11PopupDesktop> desktop;
    const Connections made([&] { desktop = std::make_unique<X11PopupDesktop>(); });
    ASSERT_TRUE(desktop->isValid());
    ASSERT_TRUE(made.any());

    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":4093");
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
    made.cut();
    spin(300);
    ASSERT_FALSE(desktop->isValid()) << "another connection was opened";
    EXPECT_FALSE(desktop->runBeganAt(desktop->userTime() + 5000, std::chrono::milliseconds(1000)));

    std::vector<PopupDesktop::TypedKey> judged;
    const auto judge = [&](const PopupDesktop::TypedKey &key) {
        judged.push_back(key);
        return false;
    };
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("lost connection test"));
    field.show();
    ASSERT_TRUE(test::waitUntil([&] { return field.windowHandle() && field.windowHandle()->isExposed(); }));
    desktop->filterKeys(field.windowHandle(), judge);
    field.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); }));
    int returns = 0;
    QObject::connect(&field, &QLineEdit::returnPressed, [&] { ++returns; });

    keyboard.tap(XK_a);
    keyboard.tap(XK_Return);
    ASSERT_TRUE(test::waitUntil([&] { return judged.size() >= 2; })) << judged.size() << " keys judged";
    spin(200);
    EXPECT_EQ(field.text(), QStringLiteral("a"));
    EXPECT_EQ(returns, 0) << "a refused Return reached the window";
    EXPECT_FALSE(judged[0].isReturn);
    EXPECT_TRUE(judged[1].isReturn);
    EXPECT_TRUE(judged[1].at.has_value());
}

// The grabs went with the lost connection: each hot key is grabbed again on
// the next, and a press of it is reported as before.
TEST(LostConnectionX11Test, HotKeysAreGrabbedAgainOnAnotherConnection)
{
    X11HotKeyGrabber hotKeys;
    std::vector<uint32_t> pressed;
    const Connections made([&] {
        ASSERT_TRUE(bool(hotKeys.install([&](uint32_t id) { pressed.push_back(id); })));
    });
    ASSERT_TRUE(made.any());
    ASSERT_TRUE(bool(hotKeys.grab(7, HotKey{XK_r, ModifierFlag::control | ModifierFlag::alt | ModifierFlag::super})));
    const auto press = [] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+super+r")});
    };
    press();
    ASSERT_TRUE(test::waitUntil([&] { return pressed.size() == 1; })) << "the hot key was not reported before the loss";

    made.cut();
    spin(300);
    press();
    EXPECT_TRUE(test::waitUntil([&] { return pressed.size() == 2; })) << "the hot key was not reported after the loss";
    EXPECT_EQ(pressed, (std::vector<uint32_t>{7, 7}));
}

TEST(LostConnectionX11Test, TheClipboardIsWrittenAndReadOnAnotherConnection)
{
    std::unique_ptr<X11Pasteboard> clipboard;
    const Connections made([&] { clipboard = std::make_unique<X11Pasteboard>(); });
    ASSERT_TRUE(clipboard->isValid());
    ASSERT_TRUE(made.any());
    X11Pasteboard reader;

    made.cut();
    spin(200);
    clipboard->write(PasteboardContent::fromText(QStringLiteral("after the loss")));
    EXPECT_EQ(test::awaitWithin(reader.readString()), std::optional<QString>(QStringLiteral("after the loss")));
}
