/*
 * Runs window capture and the screenshot service against a real X11 session, with helper processes
 * standing in for the applications. The capture tests run twice, once with no compositing manager
 * and once under xcompmgr. Each opens a PatternWindow of known size, often with a magenta window
 * placed over it, then checks that the capture matches windowPattern pixel for pixel. The service
 * tests build a ScreenshotCapture from an X11WindowCapturer, the workspace, AT-SPI accessibility
 * and a user exclusion set. They check a JPEG result and each refusal: excluded applications,
 * focused password fields, a keyboard grab by another client, and our own window. A global
 * environment writes the desktop entry the exclusion cases look windows up by.
 */
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/DesktopEffects/X11CompositorStatus.h"
#include "Platform/WindowCapture/X11KeyboardGrab.h"
#include "Platform/WindowCapture/X11WindowCapturer.h"
#include "Platform/Workspace/X11Workspace.h"
#include "ScreenCapture/JPEGEncoder.h"
#include "ScreenCapture/ScreenshotCapture.h"

#include "DesktopApplication.h"
#include "PatternWindow.h"
#include "QtPrinters.h"
#include "TargetApp.h"
#include "TestSupport.h"
#include "WindowPattern.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>

#include <xcb/xcb.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// Desktop entries the exclusion tests look windows up by; written before
// anything reads the installed entries (they are read once per process).
class DesktopEntries : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without XDG_DATA_HOME nothing is written, and the userExcludedEntry case then has no
        // entry to map its window class to.
        const QString home = qEnvironmentVariable("XDG_DATA_HOME");
        if (home.isEmpty())
            return;
        QDir(home).mkpath(QStringLiteral("applications"));
        // The file name gives the desktop entry id org.example.Vault, and StartupWMClass ties it
        // to the window class SolvaneVault used by the exclusion case; a failed open is ignored.
        QFile entry(home + QStringLiteral("/applications/org.example.Vault.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Example Vault\nExec=example-vault\nStartupWMClass=SolvaneVault\n");
    }
};
// Registering from a namespace-scope initialiser puts the environment in place before
// RUN_ALL_TESTS; gtest takes ownership of the object, and the pointer is kept only so the call
// runs.
const auto *const desktopEntries = ::testing::AddGlobalTestEnvironment(new DesktopEntries);

enum class Compositor { none, xcompmgr };

// Lets gtest print the parameter by name in failure output rather than as raw bytes.
void PrintTo(Compositor compositor, std::ostream *os)
{
    *os << (compositor == Compositor::none ? "none" : "xcompmgr");
}

// Pixels of `actual` that differ from `expected` (same size assumed).
int differingPixels(const QImage &actual, const QImage &expected)
{
    // Both images are brought to RGB32 so pixel() values compare directly, and the 0xffffff mask
    // drops alpha: 0xff112233 and 0x00112233 count as equal.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            if ((a.pixel(x, y) & 0xffffff) != (e.pixel(x, y) & 0xffffff))
                ++count;
        }
    }
    return count;
}

// Counts pixels equal to `colour` in RGB only, alpha ignored, e.g. qRgb(255, 0, 255) matches
// 0xffff00ff and 0x00ff00ff alike.
int pixelsOfColour(const QImage &image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            if ((rgb.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                ++count;
        }
    }
    return count;
}

// Window capture with no compositing manager (the session's window manager
// only) and, where Debian's xcompmgr is installed, under it.
class ScreenCaptureX11Test : public ::testing::TestWithParam<Compositor>
{
protected:
    // For xcompmgr the test is skipped when the program is absent; for none it fails outright if
    // something already composites, since the results would then come from an unknown compositor.
    void SetUp() override
    {
        if (GetParam() == Compositor::xcompmgr) {
            if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                GTEST_SKIP() << "xcompmgr is not installed";
            m_compositor = std::make_unique<QProcess>();
            m_compositor->start(QStringLiteral("xcompmgr"), QStringList());
            ASSERT_TRUE(m_compositor->waitForStarted(5000));
            // waitForStarted only proves the process exists; xcompmgr takes over compositing some
            // time later, so the status is polled for up to 5 s.
            ASSERT_TRUE(waitUntil([] { return X11CompositorStatus().isCompositing(); }, 5000)) << "xcompmgr did not take over";
        } else {
            ASSERT_FALSE(X11CompositorStatus().isCompositing()) << "the session already runs a compositing manager";
        }
    }

    // SIGTERM first, SIGKILL after 2 s, then a second wait so the process is gone before the next
    // test; a following none test asserts that nothing composites.
    void TearDown() override
    {
        if (m_compositor) {
            m_compositor->terminate();
            if (!m_compositor->waitForFinished(2000))
                m_compositor->kill();
            m_compositor->waitForFinished(2000);
        }
    }

    // A fresh capturer per call, sharing the fixture's workspace, with 10 s for the capture to
    // finish.
    Result<CapturedWindow, WindowCaptureError> capture()
    {
        X11WindowCapturer capturer(workspace);
        return awaitWithin(capturer.captureFrontmostWindow(), 10000);
    }

    // Shared between the capturers and the tests' own frontmostApplication checks.
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();

private:
    std::unique_ptr<QProcess> m_compositor;
};

// The window's title, with non-ASCII letters, comes back as windowTitle, and its class
// SolvanePatternWindow as both bundleID and appName.
TEST_P(ScreenCaptureX11Test, CapturesTheWindowsOwnPixels)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300"), QStringLiteral("--title"),
                          QStringLiteral("Pattern – ünïcode title")});
    ASSERT_TRUE(window.isReady());

    const auto captured = capture();
    ASSERT_TRUE(captured.ok()) << captured.error().detail.toStdString();
    const QImage &image = captured.value().image;
    ASSERT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(differingPixels(image, windowPattern(QSize(400, 300))), 0);
    EXPECT_EQ(captured.value().windowTitle, std::optional<QString>(QStringLiteral("Pattern – ünïcode title")));
    EXPECT_EQ(captured.value().bundleID, std::optional<QString>(QStringLiteral("SolvanePatternWindow")));
    EXPECT_EQ(captured.value().appName, std::optional<QString>(QStringLiteral("SolvanePatternWindow")));
}

TEST_P(ScreenCaptureX11Test, WindowAboveIsNotInTheCapture)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());
    const QRect area = window.geometryOnScreen();
    ASSERT_EQ(area.size(), QSize(400, 300));

    // Like our own pill: on top of everything, without the focus, over the
    // lower-right part of the window.
    const QRect cover(area.topLeft() + QPoint(150, 100), QSize(400, 300));
    // The cover starts 150, 100 into the 400 x 300 window, so it hides its lower-right 250 x 200
    // pixels, 50000 in all.
    PatternWindow above({QStringLiteral("--above"), QStringLiteral("--fill"), QStringLiteral("magenta"), QStringLiteral("--area"),
                         QStringLiteral("%1,%2,%3,%4").arg(cover.x()).arg(cover.y()).arg(cover.width()).arg(cover.height())});
    ASSERT_TRUE(above.isReady());
    // The cover never takes the focus, so the pattern window stays frontmost and the capture
    // targets it, not the cover.
    const auto front = awaitWithin(workspace->frontmostApplication());
    ASSERT_TRUE(front.has_value());
    ASSERT_EQ(front->pid, window.pid());

    // The screen shows the cover over the window...
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // More than 10000 magenta pixels on screen proves the cover is really drawn over the window
    // before the capture is judged.
    ASSERT_GT(pixelsOfColour(screen, qRgb(255, 0, 255)), 10000);

    // ...the capture does not.
    const auto captured = capture();
    ASSERT_TRUE(captured.ok()) << captured.error().detail.toStdString();
    EXPECT_EQ(pixelsOfColour(captured.value().image, qRgb(255, 0, 255)), 0);
    EXPECT_EQ(differingPixels(captured.value().image, windowPattern(QSize(400, 300))), 0);
}

// Both requests run on one capturer at once; each must still return the full pattern, so the newer
// must neither spoil nor drop the older.
TEST_P(ScreenCaptureX11Test, OverlappingCapturesEachGetTheWindowsOwnPixels)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());
    const QRect area = window.geometryOnScreen();
    const QRect cover(area.topLeft() + QPoint(150, 100), QSize(400, 300));
    PatternWindow above({QStringLiteral("--above"), QStringLiteral("--fill"), QStringLiteral("magenta"), QStringLiteral("--area"),
                         QStringLiteral("%1,%2,%3,%4").arg(cover.x()).arg(cover.y()).arg(cover.width()).arg(cover.height())});
    ASSERT_TRUE(above.isReady());

    // A newer request starts while the older one still waits for the repaint.
    X11WindowCapturer capturer(workspace);
    std::optional<Result<CapturedWindow, WindowCaptureError>> first;
    std::optional<Result<CapturedWindow, WindowCaptureError>> second;
    // storeResult fills each optional when its task ends; the wait below gives both 10 s.
    auto firstTask = storeResult(capturer.captureFrontmostWindow(), first);
    auto secondTask = storeResult(capturer.captureFrontmostWindow(), second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }, 10000));
    // Both optionals are set once the wait above has passed, so dereferencing them here is sound.
    for (const auto *captured : {&*first, &*second}) {
        ASSERT_TRUE(captured->ok()) << captured->error().detail.toStdString();
        EXPECT_EQ(differingPixels(captured->value().image, windowPattern(QSize(400, 300))), 0);
    }
}

// At 1000, 600 a 400 x 300 window ends at 1400, 900, so 120 columns and 100 rows lie off the
// screen, yet the capture must still match the whole pattern.
TEST_P(ScreenCaptureX11Test, PartlyOffTheScreen)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());
    // The lower-right part beyond the 1280 x 800 screen: no screen pixels to show it.
    ASSERT_TRUE(window.moveTo(QPoint(1000, 600)));

    const auto captured = capture();
    ASSERT_TRUE(captured.ok()) << captured.error().detail.toStdString();
    EXPECT_EQ(differingPixels(captured.value().image, windowPattern(QSize(400, 300))), 0);
}

// Under xcompmgr the capture must succeed from the compositor's pixmap; without a compositor it
// must fail with captureFailed.
TEST_P(ScreenCaptureX11Test, ClientThatCannotRepaintIsNeverCapturedStale)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());
    const QRect area = window.geometryOnScreen();
    const QRect cover(area.topLeft() + QPoint(150, 100), QSize(400, 300));
    PatternWindow above({QStringLiteral("--above"), QStringLiteral("--fill"), QStringLiteral("magenta"), QStringLiteral("--area"),
                         QStringLiteral("%1,%2,%3,%4").arg(cover.x()).arg(cover.y()).arg(cover.width()).arg(cover.height())});
    ASSERT_TRUE(above.isReady());
    // A hung client: it cannot draw the covered part into a pixmap made for it now.
    ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
    // Locals are destroyed in reverse order, so this SIGCONT is sent before either PatternWindow
    // is destroyed, whichever way the test exits, including an early ASSERT return.
    struct Resume
    {
        qint32 pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{window.pid()};

    // The capturer gets 300 ms here, well inside the outer 10 s wait, so the stopped client's case
    // ends quickly.
    X11WindowCapturer capturer(workspace, std::chrono::milliseconds(300));
    const auto captured = awaitWithin(capturer.captureFrontmostWindow(), 10000);
    if (GetParam() == Compositor::none) {
        // Refused rather than handed out with whatever the new pixmap held.
        ASSERT_FALSE(captured.ok());
        EXPECT_EQ(captured.error().kind, WindowCaptureError::Kind::captureFailed);
    } else {
        // The compositing manager's pixmap still holds what the client drew.
        ASSERT_TRUE(captured.ok()) << captured.error().detail.toStdString();
        EXPECT_EQ(differingPixels(captured.value().image, windowPattern(QSize(400, 300))), 0);
    }
}

// A window of our own over the application in front (the field icon on its
// text field, a round outline in a square window) never stands in the way
// of its capture: the application redraws only what the outline hid, and
// the capture, taken at once, shows its own pixels, not ours.
TEST_P(ScreenCaptureX11Test, OurOwnWindowAboveTheApplicationIsNoObstacle)
{
    // Skipped when mousepad is absent.
    if (!DesktopApplication::available(QStringLiteral("mousepad")))
        GTEST_SKIP() << "mousepad not installed";
    // A temporary HOME and XDG_CONFIG_HOME start the editor with an empty configuration of its
    // own.
    QTemporaryDir home;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    DesktopApplication editor(QStringLiteral("mousepad"), {}, environment);
    ASSERT_TRUE(editor.isRunning());
    std::optional<QRect> area;
    // The geometry is stored in `area` inside the poll; waiting for more than 100 px of width
    // waits for the editor's real window, not an unsized one.
    ASSERT_TRUE(waitUntil([&] { return (area = editor.geometry()) && area->width() > 100; }, 5000));

    // Like the field icon: on top, never focused, bypassing the window manager.
    QWidget icon(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                              | Qt::X11BypassWindowManagerHint);
    // A solid magenta fill, so any of its pixels that reach the capture can be counted.
    icon.setAutoFillBackground(true);
    QPalette palette = icon.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    icon.setPalette(palette);
    // A 48 x 48 square 20, 40 inside the editor's window, well within its 100+ px width.
    icon.setGeometry(QRect(area->topLeft() + QPoint(20, 40), QSize(48, 48)));
    // Its outline, as the floating surfaces set it without a compositor: the
    // rest of its square shows the application.
    icon.setMask(QRegion(QRect(9, 9, 30, 30), QRegion::Ellipse));
    icon.show();
    // The 30 px circle covers about 3.14 x 15 x 15, roughly 707 pixels, so more than 500 magenta
    // pixels on screen shows it is drawn over the editor.
    ASSERT_TRUE(waitUntil([&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, area->x(), area->y(), area->width(),
                                                                          area->height()).toImage();
        return pixelsOfColour(screen, qRgb(255, 0, 255)) > 500;
    }, 5000)) << "our window is not over the application";
    // The icon does not take the focus, so the editor stays frontmost and is what gets captured.
    const auto front = awaitWithin(workspace->frontmostApplication());
    ASSERT_TRUE(front.has_value());
    ASSERT_EQ(front->pid, editor.pid());

    const auto captured = capture();
    ASSERT_TRUE(captured.ok()) << captured.error().detail.toStdString();
    EXPECT_EQ(pixelsOfColour(captured.value().image, qRgb(255, 0, 255)), 0) << "our own window is in the capture";
}

// The name generator gives the instances the suffixes /none and /xcompmgr.
INSTANTIATE_TEST_SUITE_P(Compositors, ScreenCaptureX11Test, ::testing::Values(Compositor::none, Compositor::xcompmgr),
                         [](const auto &info) { return std::string(info.param == Compositor::none ? "none" : "xcompmgr"); });

// The whole screenshot service over the desktop's own layers.
class ScreenshotServiceX11Test : public ::testing::Test
{
protected:
    // The exclusion set is copied into the lambda the service calls for the user's list, so each
    // call may pass its own; the 10 s wait covers the whole pipeline.
    Result<Screenshot, ScreenCaptureError> screenshot(QSet<QString> userExcluded = {})
    {
        ScreenshotCapture service(std::make_shared<X11WindowCapturer>(workspace), std::make_shared<SystemWallClock>(),
                                  workspace, accessibility, [userExcluded]() -> QCoro::Task<QSet<QString>> { co_return userExcluded; });
        return awaitWithin(service.captureFrontmostWindow({}), 10000);
    }

    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();
    // Kept in the fixture so a test can turn accessibility on for a target process before the
    // screenshot.
    std::shared_ptr<AtspiAccessibility> accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
};

TEST_F(ScreenshotServiceX11Test, JpegOfTheFrontWindow)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());
    const auto shot = screenshot();
    ASSERT_TRUE(shot.ok()) << shot.error().kindName().toStdString();
    // The JPEG keeps the window's 400 x 300 pixel size, both in the reported size and after
    // decoding.
    EXPECT_EQ(shot.value().pixelWidth, 400);
    EXPECT_EQ(shot.value().pixelHeight, 300);
    const QImage decoded = QImage::fromData(shot.value().jpegData, "JPEG");
    ASSERT_EQ(decoded.size(), QSize(400, 300));
    // Colours survive compression: the red and white quarters.
    EXPECT_GT(decoded.pixelColor(100, 75).red(), 200);
    EXPECT_LT(decoded.pixelColor(100, 75).green(), 40);
    EXPECT_GT(decoded.pixelColor(300, 225).blue(), 220);
    EXPECT_GT(decoded.pixelColor(300, 225).green(), 220);
}

// One exclusion case: `name` names the test instance, `windowClass` goes to the helper's --class,
// `userExcluded` is the user's list for that screenshot.
struct ExcludedCase
{
    const char *name;
    QString windowClass;
    QSet<QString> userExcluded;
};

void PrintTo(const ExcludedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotExclusionX11Test : public ScreenshotServiceX11Test, public ::testing::WithParamInterface<ExcludedCase>
{
};

TEST_P(ScreenshotExclusionX11Test, RefusedByDesktopEntryId)
{
    // The helper window's class is the only thing that ties it to a desktop entry or a built-in
    // identifier.
    PatternWindow window({QStringLiteral("--class"), GetParam().windowClass});
    ASSERT_TRUE(window.isReady());
    const auto shot = screenshot(GetParam().userExcluded);
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error(), ScreenCaptureError::excludedApp());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotExclusionX11Test,
    ::testing::Values(
        // Found through its desktop entry (org.example.Vault) and excluded by the user in other letter case.
        ExcludedCase{"userExcludedEntry", QStringLiteral("SolvaneVault"), {QStringLiteral("org.example.vault")}},
        // No entry: the window's class is the identifier, a built-in password manager.
        ExcludedCase{"builtinPasswordManager", QStringLiteral("org.keepassxc.KeePassXC"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

// One focus case: the target toolkit, the field focused at start, and whether the screenshot must
// be refused.
struct FocusCase
{
    const char *name;
    TargetApp::Kind kind;
    QString field;
    bool refused;
};

void PrintTo(const FocusCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotSecureInputX11Test : public ScreenshotServiceX11Test, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P(ScreenshotSecureInputX11Test, FocusedPasswordFieldRefuses)
{
    // Skipped when the target application of this toolkit is not built.
    if (!TargetApp::available(GetParam().kind))
        GTEST_SKIP() << "target application not built";
    TargetApp app(GetParam().kind, {QStringLiteral("--focus"), GetParam().field});
    ASSERT_TRUE(app.isRunning());
    // Accessibility is turned on for the target's process, with 5 s allowed, so the service can
    // see which field holds the focus.
    ASSERT_TRUE(awaitWithin(accessibility->enableAccessibility(app.pid(), std::chrono::seconds(5))).ok());
    const auto shot = screenshot();
    if (GetParam().refused) {
        ASSERT_FALSE(shot.ok());
        EXPECT_EQ(shot.error(), ScreenCaptureError::secureInputActive());
    } else {
        ASSERT_TRUE(shot.ok()) << shot.error().kindName().toStdString();
        // The title shows the screenshot really came from the target window.
        EXPECT_EQ(shot.value().sourceWindowTitle,
                  std::optional<QString>(GetParam().kind == TargetApp::Kind::qt ? QStringLiteral("Qt target") : QStringLiteral("GTK target")));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, ScreenshotSecureInputX11Test,
                         ::testing::Values(FocusCase{"qtPassword", TargetApp::Kind::qt, QStringLiteral("password"), true},
                                           FocusCase{"gtkPassword", TargetApp::Kind::gtk, QStringLiteral("password"), true},
                                           FocusCase{"qtOrdinaryField", TargetApp::Kind::qt, QStringLiteral("single"), false},
                                           FocusCase{"gtkOrdinaryField", TargetApp::Kind::gtk, QStringLiteral("multi"), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Another program holding the keyboard (a password prompt, a menu) refuses
// the screenshot though nothing is known of its fields.
TEST_F(ScreenshotServiceX11Test, KeyboardHeldByAnotherProgramRefuses)
{
    PatternWindow window({QStringLiteral("--area"), QStringLiteral("120,140,400,300")});
    ASSERT_TRUE(window.isReady());

    // A second X connection acts as a separate client, like a prompt holding the keyboard.
    xcb_connection_t *prompt = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(prompt));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(prompt)).data->root;
    // An active grab on the root window, asynchronous for keyboard and pointer; the reply is
    // malloc'd by xcb and must be freed with free().
    xcb_grab_keyboard_reply_t *grab = xcb_grab_keyboard_reply(
        prompt, xcb_grab_keyboard(prompt, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_TRUE(grab);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);

    // The detector sees the grab before the service is asked, so a refusal below cannot come from
    // something else.
    EXPECT_TRUE(X11KeyboardGrab::heldByAnotherClient());
    const auto refused = screenshot();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ScreenCaptureError::secureInputActive());

    // The ungrab request is only buffered; the input-focus round trip flushes it and waits until
    // the server has handled it, so the grab is really gone before the check below.
    xcb_ungrab_keyboard(prompt, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(prompt, xcb_get_input_focus(prompt), nullptr));
    xcb_disconnect(prompt);
    EXPECT_FALSE(X11KeyboardGrab::heldByAnotherClient());
    const auto taken = screenshot();
    EXPECT_TRUE(taken.ok()) << taken.error().kindName().toStdString();
}

// Our probe holds a grab for an instant: a key typed then still reaches the
// window the user types in, not us.
TEST_F(ScreenshotServiceX11Test, KeyTypedDuringTheProbeReachesTheFocusedWindow)
{
    // An empty value follows --single, so after one typed key the field must read exactly x.
    TargetApp app(TargetApp::Kind::qt, {QStringLiteral("--single"), QString(), QStringLiteral("--focus"), QStringLiteral("single")});
    ASSERT_TRUE(app.isRunning());
    bool typed = false;
    // The callback runs while the probe's own grab is held; xdotool types x with modifiers
    // cleared, and `typed` records whether it ran and succeeded.
    const bool held = X11KeyboardGrab::heldByAnotherClient([&] {
        typed = QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("x")}) == 0;
    });
    EXPECT_FALSE(held);
    ASSERT_TRUE(typed);
    // The x must reach the focused field; had the probe's grab taken it, the field would stay
    // empty.
    EXPECT_TRUE(waitUntil([&] { return app.fieldText(QStringLiteral("single")) == QStringLiteral("x"); }))
        << "the key typed during the probe was lost: " << app.fieldText(QStringLiteral("single")).toStdString();
}

TEST_F(ScreenshotServiceX11Test, OurOwnWindowIsNeverCaptured)
{
    QWidget own;
    own.setWindowTitle(QStringLiteral("Own window"));
    own.resize(300, 200);
    own.show();
    // Activation is asked for, and the poll below waits until the workspace really names our own
    // process as frontmost.
    own.activateWindow();
    ASSERT_TRUE(waitUntil([&] {
        const auto front = awaitWithin(workspace->frontmostApplication());
        return front && front->pid == workspace->ownProcessId();
    }));
    const auto shot = screenshot();
    ASSERT_FALSE(shot.ok());
    // Our own window gives noFrontmostWindow, not a capture of ourselves.
    EXPECT_EQ(shot.error(), ScreenCaptureError::noFrontmostWindow());
}

} // namespace
