// The field icon and the side panel on a real desktop: the icon over the
// focused field of Qt, GTK 3 and GTK 4 windows and none over a terminal-like
// window without one; the side panel revealed by pushing the pointer
// against the left edge with XTest, its label, a choice and a click
// elsewhere.
#include "LiveDesktopEffects.h"
#include "SidePanel/ScreenSpace.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/DesktopEffects/X11PointerMonitor.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/FloatingPanel.h"
#include "SidePanel/FieldIconController.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/LeftEdgeWatcher.h"
#include "SidePanel/PointerEdgeEventSource.h"
#include "SidePanel/SidePanelController.h"
#include "SidePanel/SidePanelTooltipController.h"
#include "SidePanel/SidePanelView.h"
#include "BusFocus.h"
#include "DesktopApplication.h"
#include "PatternWindow.h"
#include "TargetApp.h"
#include "TestSupport.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/FocusedFieldGeometry.h"
#include "WindowOnScreen.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QScreen>
#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace solvane;
using solvane::test::TargetApp;
using solvane::test::waitUntil;

namespace {

// The display's screens, the primary first, as the application's root reads them.
QList<QRectF> liveScreens()
{
    QList<QRectF> frames;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        frames << QRectF(primary->geometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames << QRectF(screen->geometry());
    }
    return frames;
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool movePointer(QPoint to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

// A move of the pointer as a device makes it (xdotool's mousemove warps the
// pointer instead, which no device reports).
bool devicePointerMove(QPoint to)
{
    static Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
    XSync(display, False);
    return true;
}

PillServices desktopServices()
{
    return PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                        &solvane::test::liveFloatingWindows()};
}

// What the screen shows of `area`, for people to look at.
void saveScreen(const QString &name, const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QString dir = QStringLiteral(SOLVANE_SIDEPANEL_GALLERY_DIR);
    QDir().mkpath(dir);
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(dir + QLatin1Char('/') + name);
}

// The probe the application gives the icon: the field's own frame, or the
// caret where the field is the whole window, and what of the field shows.
FieldIconController::FieldProbe fieldProbe(std::shared_ptr<Accessibility> ax)
{
    return [ax](qint32 pid) -> QCoro::Task<std::optional<FieldIconController::Field>> {
        const auto field = co_await FocusedField::probe(ax, Clock::system(), pid);
        if (!field)
            co_return std::nullopt;
        co_return FieldIconController::Field{field->frame.value_or(field->anchor), field->window, field->extent};
    };
}

// The visible pill in the icon's window.
QRect pillOf(const QRect &window)
{
    return window.adjusted(9, 9, -9, -9);
}

// Whether the pill lies outside `field`, beside it (within the gap kept
// from it) and, on its left or right, level with its top; or, where
// `window` is given, over or under the window, outside it.
::testing::AssertionResult besideTheField(const QRect &pill, const QRect &field,
                                          const std::optional<QRect> &window = std::nullopt)
{
    if (window) {
        const QRect around = window->united(field);
        const bool overOrUnder = pill.bottom() < around.top() || pill.top() > around.bottom();
        if (overOrUnder && pill.adjusted(-5, -5, 5, 5).intersects(around))
            return ::testing::AssertionSuccess();
    }
    const auto where = [&] {
        return ::testing::AssertionFailure() << "pill at " << pill.x() << "," << pill.y() << " " << pill.width() << "x"
                                             << pill.height() << ", field at " << field.x() << "," << field.y() << " "
                                             << field.width() << "x" << field.height();
    };
    if (pill.intersects(field))
        return where() << ": over the field";
    if (!pill.adjusted(-5, -5, 5, 5).intersects(field))
        return where() << ": not beside the field";
    const bool leftOrRight = pill.right() < field.left() || pill.left() > field.right();
    if (leftOrRight && pill.top() != std::max(field.top(), 0))
        return where() << ": not level with the field's top";
    return ::testing::AssertionSuccess();
}

// The focused field of `pid`, probed once the bus itself (read directly)
// shows the application's focused element: the application has published
// it, and the probe is asked once, as a gesture asks it.
std::optional<FocusedField> probeOnceFocused(const std::shared_ptr<Accessibility> &ax, qint32 pid)
{
    test::BusFocus bus;
    if (!waitUntil([&] { return bus.of(pid).has_value(); }, 20000))
        return std::nullopt;
    return test::awaitWithin(FocusedField::probe(ax, Clock::system(), pid));
}

class FieldIconX11Test : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "no " << test::kindName(GetParam()) << " fixture";
        accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
        ASSERT_TRUE(waitUntil([&] { return accessibility->isTrusted(); }, 5000));
        FieldIconController::Dependencies deps;
        deps.screens = [] { return liveScreens(); };
        deps.services = desktopServices();
        deps.workspace = std::make_shared<X11Workspace>();
        deps.probe = fieldProbe(accessibility);
        icon = std::make_unique<FieldIconController>(deps);
    }

    std::shared_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<FieldIconController> icon;
};

// Whether the icon widened from `collapsed` to `widened` under the pointer
// keeps off `field` and `caret`, stays on `screen`, and covers all of the
// spot it rested on, so the pointer that widened it is still over it.
::testing::AssertionResult widenedAwayFrom(const QRect &widened, const QRect &collapsed, const QRect &field,
                                           const QRect &caret, const QRect &screen)
{
    const QRect pill = pillOf(widened);
    const auto where = [&] {
        return ::testing::AssertionFailure() << "widened pill at " << pill.x() << "," << pill.y() << " " << pill.width()
                                             << "x" << pill.height() << " from " << collapsed.x() << "," << collapsed.y()
                                             << ", field at " << field.x() << "," << field.y() << " " << field.width()
                                             << "x" << field.height();
    };
    if (widened.size() != QSize(250, 52))
        return where() << ": not widened";
    if (pill.intersects(field) || pill.intersects(caret))
        return where() << ": over the field";
    if (!screen.contains(pill))
        return where() << ": off the screen";
    if (!widened.contains(collapsed))
        return where() << ": off the spot it rested on, where the pointer is";
    return ::testing::AssertionSuccess();
}

// Counts the pointer leaving a widget.
class LeaveCounter final : public QObject
{
public:
    int leaves = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Leave)
            ++leaves;
        return false;
    }
};

} // namespace

// The window moved about the screen: wherever its field is, the icon sits
// beside it and, under the pointer, widens away from it and stays widened
// while the pointer rests there (no leaving and coming back, no flicker).
TEST_P(FieldIconX11Test, TheIconSitsBesideTheFocusedFieldAndWidensAwayFromIt)
{
    TargetApp app(GetParam(), {QStringLiteral("--focus"), QStringLiteral("single")});
    ASSERT_TRUE(app.isRunning());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString window = QString::number(app.window());
    const struct
    {
        const char *name;
        QPoint at;
        int width;
    } placements[] = {
        {"at-the-left-edge", QPoint(0, 200), 480},
        {"in-the-middle", QPoint(400, 200), 480},
        {"at-the-right-edge", QPoint(screen.width() - 480, 200), 480},
        {"as-wide-as-the-screen", QPoint(0, 300), screen.width()},
    };
    icon->start();
    for (const auto &placement : placements) {
        SCOPED_TRACE(placement.name);
        ASSERT_TRUE(xdotool({QStringLiteral("windowsize"), window, QString::number(placement.width), QStringLiteral("360")}));
        ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), window, QString::number(placement.at.x()),
                             QString::number(placement.at.y())}));
        // The field where the window went (toolkits tell of a move a while
        // after it), and the icon beside it.
        std::optional<FocusedField> field;
        QRect collapsed;
        ASSERT_TRUE(waitUntil(
            [&] {
                field = test::awaitWithin(FocusedField::probe(accessibility, Clock::system(), app.pid()));
                if (!field || !field->extent || !field->window || std::abs(field->window->left() - placement.at.x()) > 20
                    || !icon->isShown())
                    return false;
                collapsed = icon->panel()->pillGeometry();
                return collapsed.size() == QSize(48, 48) && besideTheField(pillOf(collapsed), *field->extent, *field->window);
            },
            10000))
            << "no icon beside the field: "
            << (field && field->extent && field->window
                    ? besideTheField(pillOf(icon->panel()->pillGeometry()), *field->extent, *field->window).message()
                    : "no field");

        LeaveCounter leaving;
        icon->view()->installEventFilter(&leaving);
        ASSERT_TRUE(movePointer(collapsed.center()));
        ASSERT_TRUE(waitUntil([&] { return icon->isExpanded(); }, 5000)) << "it did not widen";
        const QRect widened = icon->panel()->pillGeometry();
        EXPECT_TRUE(widenedAwayFrom(widened, collapsed, *field->extent, field->anchor, screen));
        // The pointer rests on it: it stays widened, where it is.
        EXPECT_FALSE(waitUntil([&] { return leaving.leaves > 0 || !icon->isExpanded(); }, 800))
            << "the pointer left it " << leaving.leaves << " times";
        EXPECT_EQ(icon->panel()->pillGeometry(), widened);
        ASSERT_TRUE(test::waitUntilOnScreen({icon->panel()})) << "the widened icon is not on screen";
        saveScreen(QStringLiteral("field-icon-on-%1-%2.png")
                       .arg(QString::fromStdString(test::kindName(GetParam())), QString::fromLatin1(placement.name)),
                   widened.united(*field->extent).adjusted(-40, -40, 40, 40).intersected(screen));
        icon->view()->removeEventFilter(&leaving);

        ASSERT_TRUE(movePointer(QPoint(screen.width() / 2, screen.height() - 20)));
        EXPECT_TRUE(waitUntil([&] { return !icon->isExpanded(); }, 5000));
        EXPECT_EQ(icon->panel()->pillGeometry(), collapsed) << "back where it widened from";
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FieldIconX11Test,
                         ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk, TargetApp::Kind::gtk4),
                         [](const auto &info) { return test::kindName(info.param); });

// A text editor whose text area is taller than a field anchored at its frame
// may be (Xfce's mousepad, GTK 3), with a long line typed: the icon goes
// beside the text area's top-left corner, outside it, never over the first
// characters nor the caret at the line's end, not even widened under the
// pointer, and back there after widening.
TEST(FieldIconEditorX11Test, TheIconSitsBesideTheTextArea)
{
    if (!test::DesktopApplication::available(QStringLiteral("mousepad")))
        GTEST_SKIP() << "mousepad not installed";
    auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return accessibility->isTrusted(); }, 5000));
    QTemporaryDir home;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // A tall window near the screen's right edge.
    test::DesktopApplication editor(QStringLiteral("mousepad"), {}, environment);
    ASSERT_TRUE(editor.isRunning());
    ASSERT_TRUE(xdotool({QStringLiteral("windowsize"), QString::number(editor.window()), QStringLiteral("420"), QStringLiteral("640")}));
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), QString::number(editor.window()), QStringLiteral("760"), QStringLiteral("100")}));
    const auto window = [&] { return editor.geometry().value_or(QRect()); };
    ASSERT_TRUE(waitUntil([&] { return window().height() >= 600 && window().right() < 1280; }, 5000))
        << window().x() << "," << window().y() << " " << window().width() << "x" << window().height();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("a line long enough")}));

    FieldIconController::Dependencies deps;
    deps.screens = [] { return liveScreens(); };
    deps.services = desktopServices();
    deps.workspace = std::make_shared<X11Workspace>();
    deps.probe = fieldProbe(accessibility);
    FieldIconController icon(deps);
    icon.start();
    ASSERT_TRUE(waitUntil([&] { return icon.isShown(); }, 10000)) << "no icon over the text area";
    const auto field = probeOnceFocused(accessibility, editor.pid());
    // What of the text area shows: below only a menu bar it nearly fills
    // the window, and then has no frame of its own.
    ASSERT_TRUE(field && field->extent);
    const QRect textArea = *field->extent;
    ASSERT_GT(textArea.height(), FocusedFieldGeometry::maxFieldHeight) << "a text area too tall to be an anchor";
    // Left of the text area, level with its first line: outside the
    // editor's window, whose left edge the text area meets.
    const QRect collapsed = icon.panel()->pillGeometry();
    EXPECT_TRUE(besideTheField(pillOf(collapsed), textArea));
    EXPECT_LT(pillOf(collapsed).right(), textArea.left());
    EXPECT_FALSE(pillOf(collapsed).intersects(field->anchor)) << "over the caret";

    ASSERT_TRUE(movePointer(collapsed.center()));
    ASSERT_TRUE(waitUntil([&] { return icon.isExpanded(); }, 5000));
    EXPECT_TRUE(widenedAwayFrom(icon.panel()->pillGeometry(), collapsed, textArea, field->anchor,
                                QGuiApplication::primaryScreen()->geometry()));
    ASSERT_TRUE(test::waitUntilOnScreen({icon.panel()}));
    saveScreen(QStringLiteral("field-icon-on-mousepad.png"),
               window().united(icon.panel()->pillGeometry()).adjusted(-40, -40, 40, 40));
    ASSERT_TRUE(movePointer(QPoint(200, 780)));
    EXPECT_TRUE(waitUntil([&] { return !icon.isExpanded(); }, 5000));
    EXPECT_EQ(icon.panel()->pillGeometry(), collapsed) << "back where it widened from";
}

TEST(FieldIconTerminalX11Test, NoIconOverAWindowWithoutATextField)
{
    auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return accessibility->isTrusted(); }, 5000));
    test::PatternWindow terminal({QStringLiteral("--class"), QStringLiteral("XTerm")});
    ASSERT_TRUE(terminal.isReady());
    int probes = 0;
    FieldIconController::Dependencies deps;
    deps.screens = [] { return liveScreens(); };
    deps.services = desktopServices();
    deps.workspace = std::make_shared<X11Workspace>();
    deps.probe = [probe = fieldProbe(accessibility), &probes](qint32 pid) {
        ++probes;
        return probe(pid);
    };
    FieldIconController icon(deps);
    icon.start();
    ASSERT_TRUE(waitUntil([&] { return probes >= 3; }, 10000));
    EXPECT_FALSE(icon.isShown());
}

TEST(SidePanelX11Test, PushingThePointerAgainstTheLeftEdgeRevealsThePanel)
{
    // Another application's window just right of where the panel comes up.
    test::PatternWindow other({});
    ASSERT_TRUE(other.isReady());
    ASSERT_TRUE(other.moveTo(QPoint(60, 150)));
    const QRect otherFrame = other.geometryOnScreen();

    // Where the watcher's and the panel's own pointer monitors last saw the
    // pointer: they report to the test in the same call as to their owners,
    // so a move seen here has been handled there.
    std::optional<QPoint> watcherSaw;
    std::optional<QPoint> panelSaw;
    auto monitorReportingTo = [](std::optional<QPoint> *saw) {
        return [saw]() -> std::unique_ptr<PointerMonitor> {
            auto monitor = std::make_unique<X11PointerMonitor>();
            QObject::connect(monitor.get(), &PointerMonitor::moved, [saw](QPoint at) { *saw = at; });
            return monitor;
        };
    };
    auto seenAt = [](const std::optional<QPoint> &saw, QPoint at) { return waitUntil([&] { return saw == at; }, 5000); };
    LeftEdgeWatcher watcher(2, [] { return LeftEdgeWatcher::leftmostEdgeX(liveScreens()); },
                            std::make_unique<PointerEdgeEventSource>(monitorReportingTo(&watcherSaw)));
    SidePanelController::Dependencies deps;
    deps.screens = [] { return liveScreens(); };
    deps.cursorPosition = [] { return QCursor::pos(); };
    deps.services = desktopServices();
    deps.makeMonitor = monitorReportingTo(&panelSaw);
    SidePanelController panel(deps);
    int reveals = 0;
    auto revealing = [](LeftEdgeWatcher *watcher, SidePanelController *panel, int *count) -> QCoro::Task<void> {
        while (co_await watcher->reveals().next()) {
            ++*count;
            panel->show();
        }
    }(&watcher, &panel, &reveals);

    // The first move after the start only tells where the pointer was.
    watcher.start();
    ASSERT_TRUE(devicePointerMove(QPoint(600, 400)));
    ASSERT_TRUE(seenAt(watcherSaw, QPoint(600, 400)));
    ASSERT_TRUE(devicePointerMove(QPoint(0, 400)));
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000)) << "no reveal";
    EXPECT_EQ(reveals, 1);
    const QRect frame = panel.panel()->pillGeometry();
    EXPECT_EQ(frame, QRect(12, 400 - 40, 28, 80));

    // The label of the button under the pointer, a moment later.
    const QPoint voice = frame.topLeft() + QPoint(14, 2 + 26 + 12);
    ASSERT_TRUE(devicePointerMove(voice));
    ASSERT_TRUE(waitUntil([&] { return panel.tooltip().isShown(); }, 5000)) << "no label";
    EXPECT_EQ(panel.tooltip().panel()->pillGeometry().left(), frame.right() + 1 + 8);
    ASSERT_TRUE(test::waitUntilOnScreen({panel.panel(), panel.tooltip().panel()})) << "the panel is not on screen";
    saveScreen(QStringLiteral("side-panel-on-desktop.png"), QRect(0, frame.top() - 40, 260, frame.height() + 80));

    // A click on it is one choice, and the panel goes.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 5000));
    int actions = 0;
    while (auto action = panel.actions().tryNext()) {
        EXPECT_EQ(*action, ShortcutAction::screenshotPopup);
        ++actions;
    }
    EXPECT_EQ(actions, 1);

    // Again, and a click in the other window, close enough not to hide it
    // by moving, hides it.
    watcherSaw.reset();
    ASSERT_TRUE(devicePointerMove(QPoint(600, 400)));
    ASSERT_TRUE(seenAt(watcherSaw, QPoint(600, 400)));
    ASSERT_TRUE(devicePointerMove(QPoint(0, otherFrame.top() + 20)));
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
    const QPoint inOther(otherFrame.left() + 10, otherFrame.top() + 20);
    ASSERT_TRUE(devicePointerMove(inOther));
    ASSERT_TRUE(seenAt(panelSaw, inOther)) << "the panel did not see the move";
    ASSERT_TRUE(panel.isVisible()) << "a move within 48 px keeps it";
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 5000)) << "a click elsewhere leaves it";
    watcher.stop();
}
