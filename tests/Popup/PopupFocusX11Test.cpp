// The ask pill on the real desktop: it takes the keyboard when its text
// field appears, so the user can type into it, and hands the keyboard back
// to the window it came from with that window's selection intact, so the
// reply replaces what the user selected.
#include "AudioInput/FakeDictator.h"
#include "Foundation/SyntheticInputMarker.h"
#include "LiveDesktopEffects.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/DesktopEffects/X11PopupDesktop.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/KeyEvents/X11KeyboardHold.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/KeyMonitor/X11GlobalKeyMonitor.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PopupController.h"
#include "Popup/PopupViewModel.h"
#include "Shortcuts/ControlGestureWatcher.h"
#include "Shortcuts/GlobalFlagsChangedSource.h"
#include "Shortcuts/TaskScheduler.h"
#include "BusFocus.h"
#include "TargetApp.h"
#include "TestSupport.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/TextBridge.h"

#include <QCursor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QWidget>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

using namespace solvane;
using solvane::test::TargetApp;

namespace {

// Return pressed and let go in `window`, sent there by another client and
// stamped with the server's time now.
bool sendReturn(QWindow *window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The time: the server stamps it on a property change it reports.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window stamp = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                       CopyFromParent, CWEventMask, &attributes);
    XChangeProperty(display, stamp, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent changed{};
    XWindowEvent(display, stamp, PropertyChangeMask, &changed);
    const Time time = changed.xproperty.time;
    XDestroyWindow(display, stamp);
    XKeyEvent key{};
    key.display = display;
    key.window = Window(window->winId());
    key.root = DefaultRootWindow(display);
    key.time = time;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_Return);
    bool sent = true;
    for (const int type : {KeyPress, KeyRelease}) {
        key.type = type;
        XEvent event{};
        event.xkey = key;
        sent = sent && XSendEvent(display, key.window, False, NoEventMask, &event) != 0;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

} // namespace

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class PopupFocusX11Test : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "no " << test::kindName(GetParam()) << " fixture";
        desktop = std::make_shared<X11PopupDesktop>();
        ASSERT_TRUE(desktop->isValid());
        listening.start();
        PopupController::Dependencies deps;
        deps.cursorPosition = [] { return QCursor::pos(); };
        deps.screens = [] { return test::liveScreenAreas(); };
        deps.services = PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                     &solvane::test::liveFloatingWindows()};
        deps.desktop = desktop;
        deps.clipboard = clipboard;
        controller = std::make_unique<PopupController>(deps);
    }

    void TearDown() override
    {
        if (controller)
            controller->dismiss();
        controller.reset();
    }

    std::shared_ptr<TextBridge> bridge(std::shared_ptr<KeyboardHold> hold = nullptr)
    {
        auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
        test::waitUntil([&] { return accessibility->isTrusted(); }, 5000);
        TextBridge::Dependencies deps;
        deps.accessibility = accessibility;
        deps.clipboard = clipboard;
        deps.primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
        deps.keys = std::make_shared<XTestKeyEvents>(Clock::system(), std::move(hold));
        deps.workspace = std::make_shared<X11Workspace>();
        deps.clock = Clock::system();
        return std::make_shared<TextBridge>(deps);
    }

    // Typing that begins less than a pause after the desktop began to listen
    // may have begun before: a Return ending it sends nothing. The user's
    // desktop has listened since the program started.
    void listenForAPause()
    {
        const auto pause = PopupController::runPause.count() + 100;
        if (listening.elapsed() < pause)
            test::waitUntil([] { return false; }, int(pause - listening.elapsed()));
    }

    // The user looks at the pill before typing at it: typing begun sooner
    // after it showed was begun without looking, and its Return sends
    // nothing.
    bool lookAtThePill()
    {
        if (!test::waitUntil([&] { return controller->shownSince().has_value(); }, 3000))
            return false;
        // Long enough also to end the run of typing before (a Return).
        QTest::qWait(int(std::max(PopupController::seeingTime, PopupController::runPause).count()) + 100);
        return true;
    }

    std::shared_ptr<X11PopupDesktop> desktop;
    QElapsedTimer listening;
    std::shared_ptr<X11Pasteboard> clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
    std::unique_ptr<PopupController> controller;
};

TEST_P(PopupFocusX11Test, TypingGoesToThePillAndTheSelectionSurvivesTheWayBack)
{
    TargetApp app(GetParam(), {"--multi", "Dear Bob, see you soon", "--focus", "multi", "--select", "5", "8"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    // The user's tap; its time lets the pill take the focus.
    const quint32 before = desktop->userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop->userTime() != before; }, 3000));

    auto events = controller->present(QStringLiteral("Bob"), PopupMode::rewrite, std::nullopt, std::nullopt,
                                      QPointF(200, 300), PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow(); }, 3000))
        << "the pill did not get the keyboard";
    // The target still counts as the application the user works in.
    EXPECT_TRUE(controller->isUpHere());
    EXPECT_EQ(controller->targetApp()->pid, app.pid());

    ASSERT_TRUE(xdotool({"type", "--delay", "20", "make it formal"}));
    ASSERT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "make it formal"; }, 3000))
        << controller->viewModel().input().toStdString();
    EXPECT_EQ(app.fieldText("multi"), "Dear Bob, see you soon");

    bool handedBack = false;
    [](PopupController *c, bool *done) -> QCoro::Task<void> {
        co_await c->yieldKeyFocusToTarget();
        *done = true;
    }(controller.get(), &handedBack);
    ASSERT_TRUE(test::waitUntil([&] { return handedBack; }, 3000));
    EXPECT_TRUE(desktop->hasFocus(app.pid(), app.window()));
    EXPECT_FALSE(controller->panel()->isActiveWindow());
    EXPECT_EQ(app.dump().value("focus").toString(), "multi");

    // A paste now replaces exactly what was selected.
    const auto pasted = test::awaitWithin(bridge()->replaceSelection(QStringLiteral("Robert"),
                                                                     PasteTarget(app.pid(), app.window())),
                                          10000);
    ASSERT_TRUE(pasted.ok()) << caseName(pasted.error()).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return app.fieldText("multi") == "Dear Robert, see you soon"; }, 3000))
        << app.fieldText("multi").toStdString();
}

TEST_P(PopupFocusX11Test, EscapeInThePillGivesTheKeyboardBack)
{
    TargetApp app(GetParam(), {"--multi", "Hello", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    const quint32 before = desktop->userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop->userTime() != before; }, 3000));
    auto events = controller->present(QString(), PopupMode::reply, std::nullopt, std::nullopt, std::nullopt,
                                      PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow(); }, 3000));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isSessionOpen(); }, 3000));
    auto event = events.tryNext();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, PopupEvent::Kind::dismissed);
    EXPECT_TRUE(test::waitUntil([&] { return desktop->hasFocus(app.pid(), app.window()); }, 3000));
}

// While the pill records, Return and Escape are the pill's: Escape ends the
// dictation ("Speak instead" in the text pill: back to the typed request),
// Return sends it; neither reaches the application behind it.
TEST_P(PopupFocusX11Test, WhileDictatingReturnAndEscapeReachThePillNotTheApplication)
{
    TargetApp app(GetParam(), {"--multi", "Hello", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    auto made = std::make_shared<std::vector<std::shared_ptr<FakeDictator>>>();
    controller->setMakeDictator(FakeDictator::factory(
        made, [](FakeDictator &d) { d.setEventsOnStop({DictationEvent::final(QStringLiteral("make it formal"))}); }));
    const auto recording = [&] { return controller->viewModel().dictationPhase() == DictationPhase::recording; };
    listenForAPause();
    const quint32 before = desktop->userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop->userTime() != before; }, 3000));

    auto events = controller->present(QString(), PopupMode::reply, std::nullopt, std::nullopt, std::nullopt,
                                      PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow(); }, 3000));
    controller->viewModel().startLatchedDictation();
    ASSERT_TRUE(test::waitUntil(recording, 3000));
    ASSERT_TRUE(lookAtThePill());
    ASSERT_TRUE(controller->panel()->isActiveWindow()) << "the keyboard went back while recording";
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return !recording(); }, 3000)) << "Escape did not end the dictation";
    EXPECT_TRUE(controller->isSessionOpen());
    EXPECT_EQ(made->back()->state(), FakeDictator::State::ended);

    controller->viewModel().startLatchedDictation();
    ASSERT_TRUE(test::waitUntil(recording, 3000));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return events.tryNext().has_value(); }, 3000)) << "Return did not send it";
    controller->dismiss();
    EXPECT_TRUE(test::waitUntil([&] { return desktop->hasFocus(app.pid(), app.window()); }, 3000));
    EXPECT_EQ(app.fieldText("multi"), "Hello") << "a key reached the application";
}

// The user taps Control and types the request at once, before the pill is
// up; meanwhile the ask copies the selection out of the target. The keys
// wait in the hold and reach the pill in order, followed by the ones typed
// once it shows; the target gets the copy and none of the keys.
TEST_P(PopupFocusX11Test, KeysTypedRightAfterTheTapLandInThePillAndNoneInTheTarget)
{
    TargetApp app(GetParam(), {"--multi", "Dear Bob, see you soon", "--focus", "multi", "--select", "5", "8"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    auto hold = std::make_shared<X11KeyboardHold>(seconds(20));
    PopupController::Dependencies deps;
    deps.cursorPosition = [] { return QCursor::pos(); };
    deps.screens = [] { return test::liveScreenAreas(); };
    deps.services = PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                 &solvane::test::liveFloatingWindows()};
    deps.desktop = desktop;
    deps.clipboard = clipboard;
    deps.keyboardHold = hold;
    controller = std::make_unique<PopupController>(deps);
    ControlGestureWatcher watcher(ModifierFlag::control, GestureKinds::all(), seconds(0.6), seconds(0.45),
                                  seconds(0.09), seconds(0.3),
                                  std::make_unique<GlobalFlagsChangedSource>(std::make_unique<X11GlobalKeyMonitor>()),
                                  std::make_shared<TaskScheduler>(Clock::system()));
    watcher.setKeyboardHold(hold);
    watcher.start();
    auto textBridge = bridge(hold);

    // The target has published its focused field with the selection.
    test::BusFocus bus;
    std::optional<test::BusFocus::Focus> focus;
    ASSERT_TRUE(test::waitUntil([&] { return (focus = bus.of(app.pid())) && focus->selections == 1; }, 20000))
        << "the target shows no focused field with its selection on the bus";
    auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(test::waitUntil([&] { return accessibility->isTrusted(); }, 5000));

    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000)) << "the tap did not take the keyboard";
    // The hold moves no focus: the target still has its focused field, on
    // the bus and for the one probe that places the pill.
    const auto held = bus.of(app.pid());
    EXPECT_TRUE(held && held->extents == focus->extents) << "the target lost its focus to the hold";
    EXPECT_TRUE(test::awaitWithin(FocusedField::probe(accessibility, Clock::system(), app.pid())).has_value())
        << "the target lost its focused field to the hold";
    // The request, typed right away: the first key reports the tap at once.
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "make it"}));
    std::optional<GestureTrigger> trigger;
    ASSERT_TRUE(test::waitUntil([&] { return (trigger = watcher.triggers().tryNext()).has_value(); }, 5000));
    EXPECT_EQ(*trigger, GestureTrigger::tap);
    EXPECT_TRUE(hold->isHolding());

    // The ask's copy reaches the target through the hold.
    const auto copied = test::awaitWithin(textBridge->captureSelection(), 10000);
    ASSERT_TRUE(copied.ok()) << caseName(copied.error()).toStdString();
    EXPECT_EQ(copied.value().value_or(QString()), "Bob");
    EXPECT_TRUE(hold->isGrabbed()) << "the hold did not take the keyboard back after the copy";

    auto events = controller->present(QStringLiteral("Bob"), PopupMode::rewrite, std::nullopt, std::nullopt,
                                      QPointF(200, 300), PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "make it"; }, 5000))
        << controller->viewModel().input().toStdString();
    EXPECT_FALSE(hold->isHolding());
    ASSERT_TRUE(xdotool({"type", "--delay", "30", " formal"}));
    EXPECT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "make it formal"; }, 5000))
        << controller->viewModel().input().toStdString();
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(app.fieldText("multi"), "Dear Bob, see you soon");
    watcher.stop();
}

// The request and its Return typed at once after the tap, without looking
// (into a terminal's hidden password prompt, say): the keys fill the pill's
// field, but that Return ends typing begun before the pill was on the
// screen and sends nothing; the pill says so. No later Return sends it, even
// after a pause with the pill showing the request: Ctrl+Return does.
TEST_P(PopupFocusX11Test, AReturnTypedAheadOfThePillSendsNothingAndOnlyCtrlReturnSends)
{
    TargetApp app(GetParam(), {"--multi", "Dear Bob", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    auto hold = std::make_shared<X11KeyboardHold>(seconds(20));
    PopupController::Dependencies deps;
    deps.cursorPosition = [] { return QCursor::pos(); };
    deps.services = PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                 &solvane::test::liveFloatingWindows()};
    deps.desktop = desktop;
    deps.clipboard = clipboard;
    deps.keyboardHold = hold;
    controller = std::make_unique<PopupController>(deps);

    const quint32 before = desktop->userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop->userTime() != before; }, 3000));
    hold->take();
    ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "make it formal"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));

    auto events = controller->present(QString(), PopupMode::reply, std::nullopt, std::nullopt, QPointF(200, 300),
                                      PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "make it formal" && !hold->isHolding(); },
                                5000))
        << controller->viewModel().input().toStdString();
    // Whatever was handed over has arrived by now.
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(events.tryNext()) << "the Return typed ahead sent the request";
    EXPECT_EQ(controller->viewModel().phase(), PopupPhase::idle());
    EXPECT_EQ(controller->viewModel().holdNote(), PopupController::typedAheadNote());
    EXPECT_EQ(app.fieldText("multi"), "Dear Bob");

    ASSERT_TRUE(controller->shownSince().has_value()) << "the pill was never seen on the screen";
    // A Return another client sends to the pill, as the hold hands the keys
    // typed ahead over, is none the user pressed there, however late its time.
    ASSERT_TRUE(sendReturn(controller->panel()->windowHandle()));
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(events.tryNext()) << "a Return sent to the pill by another client sent the request";

    // The user reads the pill, and presses Return: nothing; Ctrl+Return
    // sends it.
    test::waitUntil([] { return false; }, int(PopupController::runPause.count()) + 200);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    test::waitUntil([] { return false; }, 500);
    EXPECT_FALSE(events.tryNext()) << "a Return sent a request typed ahead of the pill";
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    std::optional<PopupEvent> sent;
    ASSERT_TRUE(test::waitUntil([&] { return (sent = events.tryNext()).has_value(); }, 5000));
    EXPECT_EQ(*sent, PopupEvent::customSubmitted("make it formal", PopupInputSource::typed));
    EXPECT_EQ(app.fieldText("multi"), "Dear Bob");
}

// The screenshot comes while the user types and they press Return before
// the pill has drawn its chip: the request goes without it. With the chip
// on the screen before the Return, it goes.
TEST_P(PopupFocusX11Test, AScreenshotGoesOnlyWhenItsChipWasOnTheScreenBeforeTheReturn)
{
    TargetApp app(GetParam(), {"--multi", "Dear Bob", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop->frontmostApplication();
        return front && front->pid == app.pid();
    }));
    Screenshot shot;
    shot.jpegData = QByteArray::fromHex("ffd8ffd9");
    shot.sourceAppName = QStringLiteral("Writer");

    listenForAPause();
    const quint32 before = desktop->userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop->userTime() != before; }, 3000));
    auto events = controller->present(QString(), PopupMode::reply, std::nullopt, std::nullopt, QPointF(200, 300),
                                      PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow(); }, 3000));
    ASSERT_TRUE(lookAtThePill());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "describe it"}));
    ASSERT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "describe it"; }, 3000));
    // The screenshot is in; the Return goes out before the pill can draw
    // its chip (xdotool runs while this thread waits for it).
    controller->attachScreenshot(shot, std::nullopt);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    std::optional<PopupEvent> sent;
    ASSERT_TRUE(test::waitUntil([&] { return (sent = events.tryNext()).has_value(); }, 5000));
    EXPECT_EQ(*sent, PopupEvent::customSubmitted("describe it", PopupInputSource::typed));
    EXPECT_FALSE(controller->currentScreenshot()) << "a screenshot whose chip the user never saw went with the request";

    // Shown with its chip, then Return: it goes.
    events = controller->present(QString(), PopupMode::reply, shot, std::nullopt, QPointF(200, 300),
                                 PopupMicBehavior::off);
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow() && controller->screenshotChipSeenSince(); },
                                3000));
    ASSERT_TRUE(lookAtThePill());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "again"}));
    ASSERT_TRUE(test::waitUntil([&] { return controller->viewModel().input() == "again"; }, 3000));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return (sent = events.tryNext()).has_value(); }, 5000));
    EXPECT_EQ(*sent, PopupEvent::customSubmitted("again", PopupInputSource::typed));
    EXPECT_EQ(controller->currentScreenshot(), shot);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PopupFocusX11Test,
                         ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk, TargetApp::Kind::gtk4),
                         [](const auto &info) { return test::kindName(info.param); });

// The window manager drops an activation request for a window it has not
// taken on yet; the pill is unmapped between sessions, so its request can
// arrive first. The hand-over waits for the window manager and repeats the
// request until the pill holds the keyboard.
TEST(PopupFocusHandOverX11Test, ThePillGetsTheKeyboardWhenAskedBeforeTheWindowManagerTookItOn)
{
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    TargetApp app(TargetApp::Kind::qt, {"--multi", "Hello", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto front = desktop.frontmostApplication();
        return front && front->pid == app.pid();
    }));
    const quint32 before = desktop.userTime();
    ASSERT_TRUE(xdotool({"key", "ctrl"}));
    ASSERT_TRUE(test::waitUntil([&] { return desktop.userTime() != before; }, 3000));

    FloatingPanel panel(PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                     &solvane::test::liveFloatingWindows()},
                        FloatingPanel::Focus::onRequest);
    auto *field = new QLineEdit;
    field->setFixedSize(200, 30);
    panel.hostPill(field, [](QSize) {});
    panel.winId();
    // Shown only once the request is on its way, and once more after a
    // moment out of sight: neither may leave the keyboard with the target.
    desktop.focusOwnWindow(panel.windowHandle());
    panel.orderFront();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isActiveWindow(); }, 3000)) << "the pill did not get the keyboard";
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "formal"}));
    EXPECT_TRUE(test::waitUntil([&] { return field->text() == "formal"; }, 3000)) << field->text().toStdString();
    EXPECT_EQ(app.fieldText("multi"), "Hello");

    // A button press elsewhere while the request is pending is the user's
    // choice: the pill does not take the keyboard from where it went.
    desktop.focusWindow(app.window());
    ASSERT_TRUE(test::waitUntil([&] { return desktop.hasFocus(app.pid(), app.window()); }, 3000));
    panel.orderOut();
    desktop.focusOwnWindow(panel.windowHandle());
    ASSERT_TRUE(xdotool({"mousemove", "--window", QString::number(app.window()), "20", "20", "click", "1"}));
    panel.orderFront();
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.isFocusingOwnWindow(); }, 5000));
    EXPECT_FALSE(panel.isActiveWindow());
    EXPECT_TRUE(desktop.hasFocus(app.pid(), app.window()));
}

// The server's time comes as a notice on the desktop's connection. A round
// trip made on that connection right after the question (here, reading the
// active window for an activation request) reads the notice into the
// library's queue, where the socket shows nothing more: the answer still
// comes, with no other event on the connection to wake its reader.
TEST(PopupDesktopX11Test, TheServerTimeComesWhenARoundTripReadItIntoTheQueue)
{
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    // Never mapped: the window manager ignores a request to activate it, and
    // nothing changes on the screen.
    QWindow hidden;
    hidden.create();
    // The application's own loop, which waits for events when it has none.
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    std::optional<std::optional<quint32>> answer;
    desktop.askServerTime([&answer, &loop](std::optional<quint32> time) {
        answer = time;
        loop.quit();
    });
    desktop.focusWindow(quint32(hidden.winId()));
    loop.exec();
    ASSERT_TRUE(answer.has_value()) << "the answer stayed in the queue";
    EXPECT_TRUE(answer->has_value());
}

// The same while only a loop that never waits runs (a nested wait, a test's
// spin): no loop about to block looks into the queue then, and the answer
// still comes.
TEST(PopupDesktopX11Test, TheServerTimeComesFromTheQueueWhileTheLoopNeverWaits)
{
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    QWindow hidden;
    hidden.create();
    for (int round = 0; round < 5; ++round) {
        std::optional<std::optional<quint32>> answer;
        desktop.askServerTime([&answer](std::optional<quint32> time) { answer = time; });
        desktop.focusWindow(quint32(hidden.winId()));
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 3000)) << "round " << round << ": no answer";
        EXPECT_TRUE(answer->has_value());
    }
}

// Types `keys` from another client: the desktop's time of the last, once it
// has read them; 0 when none came.
quint32 typedBy(X11PopupDesktop &desktop, const QStringList &keys)
{
    const quint32 before = desktop.userTime();
    if (!xdotool(keys) || !test::waitUntil([&] { return desktop.userTime() != before; }, 3000))
        return quint32(0);
    test::waitUntil([] { return false; }, 100);
    return desktop.userTime();
}

// Runs of typing as the desktop reads them, from another client's keys: a
// pause ends one; a modifier key alone is no typing; keys another client
// holds the keyboard for count as any.
TEST(PopupDesktopX11Test, ARunOfTypingBeginsAfterTheLastPause)
{
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    // A run that would begin less than a pause after it began listening may
    // hold a press it never saw: nothing is told of it.
    EXPECT_FALSE(desktop.runBeganAt(desktop.userTime() + 1, std::chrono::milliseconds(1000)));
    test::waitUntil([] { return false; }, 2100);
    const auto typed = [&](const QStringList &keys) { return typedBy(desktop, keys); };
    const auto pause = std::chrono::milliseconds(1000);
    for (const bool held : {false, true}) {
        std::unique_ptr<X11KeyboardHold> hold;
        if (held) {
            hold = std::make_unique<X11KeyboardHold>(seconds(20));
            hold->take();
            ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000));
        }
        const quint32 first = typed({"type", "--delay", "50", "abc"});
        ASSERT_NE(first, 0u);
        test::waitUntil([] { return false; }, 700);
        ASSERT_NE(typed({"key", "ctrl"}), 0u);
        test::waitUntil([] { return false; }, 700);
        const quint32 last = typed({"key", "d"});
        ASSERT_NE(last, 0u);
        const auto began = desktop.runBeganAt(last, pause);
        ASSERT_TRUE(began.has_value()) << (held ? "held" : "free");
        EXPECT_GT(qint32(*began - first), 0) << "the run went on over a pause with only Control in it"
                                             << (held ? " (held)" : "");
        EXPECT_LE(qint32(*began - last), 0);
        const auto longer = desktop.runBeganAt(last, std::chrono::milliseconds(2000));
        ASSERT_TRUE(longer.has_value());
        EXPECT_LT(qint32(*longer - first), -50) << "with a longer pause, one run from the first key"
                                                << (held ? " (held)" : "");
        if (hold)
            hold->release();
        test::waitUntil([] { return false; }, 1100);
    }
    // Keys this program sends itself (a copy or paste chord) come through
    // the XTest device as the ones above do: sent while marked as its own,
    // they are no typing.
    quint32 ours = 0;
    {
        SyntheticInputMarker::Scope injecting;
        ours = typed({"type", "--delay", "50", "abc"});
    }
    ASSERT_NE(ours, 0u);
    test::waitUntil([] { return false; }, 300);
    const quint32 after = typed({"key", "d"});
    ASSERT_NE(after, 0u);
    const auto began = desktop.runBeganAt(after, pause);
    ASSERT_TRUE(began.has_value());
    EXPECT_GT(qint32(*began - ours), 0) << "the run took in keys this program sent";
}

// A key held down is one raw press however long it is held (its repeats are
// not raw presses): the run goes on through it, so a password typed again
// after BackSpace was held 1.5 s belongs to the run of the first. A modifier
// pressed and let go alone is a tap, told by when it ended.
TEST(PopupDesktopX11Test, AHeldKeyIsTypingUntilLetGoAndATapIsTold)
{
    X11PopupDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    test::waitUntil([] { return false; }, 2100);
    const auto typed = [&](const QStringList &keys) { return typedBy(desktop, keys); };
    const quint32 first = typed({"type", "--delay", "50", "abc"});
    ASSERT_NE(first, 0u);
    ASSERT_NE(typed({"keydown", "BackSpace", "sleep", "1.5", "keyup", "BackSpace"}), 0u);
    const quint32 again = typed({"key", "d"});
    ASSERT_NE(again, 0u);
    ASSERT_GT(qint32(again - first), 1500);
    const auto began = desktop.runBeganAt(again, std::chrono::milliseconds(1000));
    ASSERT_TRUE(began.has_value());
    EXPECT_LE(qint32(*began - first), 0) << "the run ended inside the held BackSpace";

    const quint32 tapped = typed({"key", "ctrl"});
    ASSERT_NE(tapped, 0u);
    const auto tap = desktop.tappedAt();
    ASSERT_TRUE(tap.has_value());
    EXPECT_LE(qint32(*tap - tapped), 0);
    EXPECT_GT(qint32(*tap - again), 0);
    // A chord is no tap.
    ASSERT_NE(typed({"key", "ctrl+a"}), 0u);
    EXPECT_EQ(desktop.tappedAt(), tap);
}

// Another program holding the keyboard (a password prompt, an open menu)
// refuses the hold: the tap then falls back to asking for the focus. Once
// that program lets go, the hold works again.
TEST(KeyboardHoldX11Test, RefusedWhileAnotherProgramHoldsTheKeyboard)
{
    X11KeyboardHold hold(seconds(20));
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_grab_keyboard_reply_t *grabbed = xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_TRUE(grabbed && grabbed->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grabbed);

    hold.take();
    EXPECT_TRUE(test::waitUntil([&] { return hold.failed(); }, 5000));
    EXPECT_FALSE(hold.isHolding());

    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    hold.take();
    EXPECT_TRUE(test::waitUntil([&] { return hold.isGrabbed(); }, 5000));
    hold.release();
    EXPECT_FALSE(hold.isHolding());
}

namespace {

// A user typing fast through the XTest device, as typing tools and
// on-screen keyboards do. The tool may exit before the server has run all it
// sent, and a key run after the hold ends would land in the window whatever
// the hold did before: so it ends with a question to the server (where the
// pointer is), whose answer comes only after every key it sent has run.
class FastTyping
{
public:
    FastTyping()
    {
        QStringList typing{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("2")};
        for (int i = 0; i < 400; ++i)
            typing << QStringLiteral("x");
        typing << QStringLiteral("getmouselocation");
        m_user.start(QStringLiteral("xdotool"), typing);
    }
    ~FastTyping() { m_user.waitForFinished(10000); }

    bool started() { return m_user.waitForStarted(5000); }
    bool typing() const { return m_user.state() != QProcess::NotRunning; }
    // Every key typed has been run by the server.
    bool allThrough()
    {
        if (m_user.state() != QProcess::NotRunning && !m_user.waitForFinished(10000))
            return false;
        return m_user.exitStatus() == QProcess::NormalExit && m_user.exitCode() == 0;
    }

private:
    QProcess m_user;
};

// A field with its text selected, in front, and our hold on the keyboard
// while the user types fast.
class HeldKeyboardX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isRunning());
        ASSERT_TRUE(test::waitUntil([&] { return desktop.hasFocus(app.pid(), app.window()); }, 5000));
        hold->take();
        ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000));
    }

    // Once every key the user typed has run: the hold still has the
    // keyboard, and none of the keys reached the field (they do once it lets
    // go).
    void expectNoneReachedTheField(FastTyping &user, const std::string &after)
    {
        ASSERT_TRUE(user.allThrough());
        EXPECT_TRUE(hold->isGrabbed()) << "the hold did not take the keyboard back";
        // Whatever reached the field is in it by now.
        QTest::qWait(300);
        EXPECT_EQ(app.fieldText("single").toStdString(), "subject") << after;
        hold->release();
    }

    // How long the tests send their own keys while the user types: on a
    // busy machine the typing tool may lag far behind, and the hold (which
    // these tests never let run out) must outlast the sending and the wait
    // for the typing to end.
    static constexpr auto sendingTime = std::chrono::seconds(5);

    TargetApp app{TargetApp::Kind::qt, {"--single", "subject", "--focus", "single", "--select", "0", "7"}};
    X11PopupDesktop desktop;
    std::shared_ptr<X11KeyboardHold> hold = std::make_shared<X11KeyboardHold>(seconds(60));
};

} // namespace

// Our own copy goes out to the application in front while the user is
// typing the request for the pill: the copy reaches the application, and not
// one key of the user's does, however fast they come.
TEST_F(HeldKeyboardX11Test, KeysTypedWhileOurCopyGoesOutStayHeld)
{
    XTestKeyEvents keys(Clock::system(), hold);
    FastTyping user;
    ASSERT_TRUE(user.started());
    int copies = 0;
    QElapsedTimer sending;
    sending.start();
    while (user.typing() && copies < 200 && std::chrono::milliseconds(sending.elapsed()) < sendingTime) {
        const auto sent = test::awaitWithin(keys.post(KeyChord::copy()));
        ASSERT_TRUE(sent.ok());
        ++copies;
        QTest::qWait(5);
    }
    expectNoneReachedTheField(user, "after " + std::to_string(copies) + " copies");
    EXPECT_GT(copies, 5);
}

// However long what we send, the server runs none of another client's keys
// in the middle of it: while our keys go to the window nothing is grabbed,
// and a key typed then would go there too. (A batch of a few hundred keys
// takes long enough for the server to turn to the typing tool between two
// of our requests, unless it is kept from doing so.)
TEST_F(HeldKeyboardX11Test, NoKeyOfAnotherClientRunsInsideOurBatch)
{
    // Shift pressed and let go, which changes no text in the field.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto shift = quint8(XKeysymToKeycode(display, XK_Shift_L));
    XCloseDisplay(display);
    std::vector<std::pair<quint8, bool>> ours;
    for (int i = 0; i < 300; ++i) {
        ours.emplace_back(shift, true);
        ours.emplace_back(shift, false);
    }
    FastTyping user;
    ASSERT_TRUE(user.started());
    int batches = 0;
    QElapsedTimer sending;
    sending.start();
    while (user.typing() && batches < 150 && std::chrono::milliseconds(sending.elapsed()) < sendingTime) {
        ASSERT_EQ(hold->typeWhileHeld(ours), std::optional<bool>(true));
        ++batches;
        QTest::qWait(2);
    }
    expectNoneReachedTheField(user, "after " + std::to_string(batches) + " batches");
}

// The screenshot's check for secure input probes with a grab of its own,
// which our own hold would refuse: while we hold the keyboard nobody else
// does, and the screenshot goes ahead.
TEST(KeyboardHoldX11Test, OurOwnHoldIsNotAnotherProgramsGrab)
{
    auto hold = std::make_shared<X11KeyboardHold>(seconds(20));
    X11WindowCapturer capturer(std::make_shared<X11Workspace>());
    capturer.setOwnKeyboardHold(hold);
    EXPECT_FALSE(test::awaitWithin(capturer.keyboardHeldByAnotherClient()));
    hold->take();
    ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000));
    EXPECT_FALSE(test::awaitWithin(capturer.keyboardHeldByAnotherClient()));
    X11WindowCapturer unaware(std::make_shared<X11Workspace>());
    EXPECT_TRUE(test::awaitWithin(unaware.keyboardHeldByAnotherClient())) << "the probe no longer sees grabs";
    hold->release();
}

} // namespace


// Released or handed over, the hold counts as ended at once, while its own
// thread lets go of the grab a moment later: a probe for secure input run in
// between must not take our own grab, still in place, for another program's.
TEST(KeyboardHoldX11Test, AProbeRightAfterTheHoldEndsDoesNotTakeItsGrabForAnotherProgramsGrab)
{
    auto hold = std::make_shared<X11KeyboardHold>(seconds(20));
    X11WindowCapturer capturer(std::make_shared<X11Workspace>());
    capturer.setOwnKeyboardHold(hold);
    QWidget pill;
    pill.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    int refused = 0;
    const int runs = 150;
    for (int run = 0; run < runs; ++run) {
        hold->take();
        ASSERT_TRUE(test::waitUntil([&] { return hold->isGrabbed(); }, 5000));
        if (run % 2)
            hold->release();
        else
            hold->handOver(pill.windowHandle());
        if (test::awaitWithin(capturer.keyboardHeldByAnotherClient()))
            ++refused;
    }
    EXPECT_EQ(refused, 0) << "probes that took our own grab for another program's, of " << runs;
    X11WindowCapturer unaware(std::make_shared<X11Workspace>());
    EXPECT_FALSE(test::awaitWithin(unaware.keyboardHeldByAnotherClient())) << "the hold kept its grab";
}
