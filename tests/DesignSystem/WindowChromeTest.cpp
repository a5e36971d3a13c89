/*
 * Checks the window chrome that RoomyWindowChrome puts on a window, along with FloatingSurface
 * painting. The chrome covers a single title bar and frame, frameless flags, corners, shadow
 * margins and translucency that depend on the compositor, resize edges, window buttons, and
 * dragging by the empty title strip. ShellWindow builds the common case: a light window with the
 * chrome applied and a WindowShell filling it. Each test then shows it and checks geometry, pixels
 * or behaviour. FakeCompositorStatus decides whether the frame is composited, and WindowFrame::of
 * and RoomyWindowChrome::titleBar find the pieces that apply added.
 */
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/FloatingSurface.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/WindowButton.h"
#include "DesignSystem/WindowFrame.h"
#include "DesignSystem/WindowShell.h"
#include "DesignSystem/WindowTitleBar.h"
#include "Fence.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

namespace {
// A window laid out the way the sign-in and onboarding windows are.
struct ShellWindow
{
    // Declared before window, so it is built first and destroyed last, around the window it was
    // applied to.
    FakeCompositorStatus compositor;
    QWidget window;
    WindowShell *shell;

    explicit ShellWindow(bool compositing, QSize size = QSize(480, 600)) : compositor(compositing)
    {
        window.setWindowTitle(QStringLiteral("Sign in"));
        window.setPalette(DSAppearance::palette(Appearance::Light));
        // The chrome goes on before the layout and the content are added.
        RoomyWindowChrome::apply(&window, compositor);
        auto *layout = new QVBoxLayout(&window);
        // Zero margins let the shell fill the layout's whole area; the frame's own margins come
        // from the chrome.
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new WindowShell(new QLabel(QStringLiteral("Welcome")));
        layout->addWidget(shell);
        window.resize(size);
    }
};
} // namespace

TEST(RoomyWindowChromeTest, AppliedTwiceLeavesOneTitleBarAndKeepsTheTitle)
{
    FakeCompositorStatus compositor(false);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Settings"));
    RoomyWindowChrome::apply(&window, compositor);
    // Keeps the first bar so the test can show that the second apply reuses it.
    WindowTitleBar *first = RoomyWindowChrome::titleBar(&window);
    ASSERT_NE(first, nullptr);
    RoomyWindowChrome::apply(&window, compositor);

    EXPECT_EQ(window.findChildren<WindowTitleBar *>().size(), 1);
    EXPECT_EQ(window.findChildren<WindowFrame *>().size(), 1);
    EXPECT_EQ(RoomyWindowChrome::titleBar(&window), first);
    // apply names the bar with WindowTitleBar::identifier.
    EXPECT_EQ(first->objectName(), QLatin1String(WindowTitleBar::identifier));
    // The window manager draws no decoration and so no title; the title
    // string is kept for the taskbar.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));
}

TEST(RoomyWindowChromeTest, WindowWithItsOwnTitleBarKeepsIt)
{
    FakeCompositorStatus compositor(true);
    QWidget window;
    auto *own = new WindowTitleBar(&window);
    own->setObjectName(QStringLiteral("own-bar"));
    RoomyWindowChrome::apply(&window, compositor);
    // A bar that is already present is adopted and keeps its own object name.
    EXPECT_EQ(RoomyWindowChrome::titleBar(&window), own);
    EXPECT_EQ(own->objectName(), QStringLiteral("own-bar"));
    EXPECT_EQ(window.findChildren<WindowTitleBar *>().size(), 1);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(RoomyWindowChromeTest, CompositorDecidesCornersShadowAndMargins)
{
    struct Case
    {
        bool compositing;
        bool translucent;
        QMargins margins;
    };
    // The shadow is offset downward by dy, so a composited window gets m − dy at the top, m + dy
    // at the bottom and m at the sides; without a compositor there is a 1 px margin all round.
    const int m = WindowFrame::shadowMargin;
    const int dy = WindowFrame::shadowOffsetY;
    const Case cases[] = {
        {true, true, QMargins(m, m - dy, m, m + dy)},
        {false, false, QMargins(1, 1, 1, 1)},
    };
    for (const Case &c : cases) {
        ShellWindow w(c.compositing);
        w.window.show();
        WindowFrame *frame = WindowFrame::of(&w.window);
        ASSERT_NE(frame, nullptr);
        // The window is translucent only when composited.
        EXPECT_EQ(w.window.testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        EXPECT_EQ(frame->isComposited(), c.compositing);
        EXPECT_EQ(w.window.contentsMargins(), c.margins);
        // The shell fills exactly the body, inside the margins.
        EXPECT_EQ(w.shell->geometry(), frame->bodyRect());
        // The title bar lies over the shell's header band, above the content.
        WindowTitleBar *bar = RoomyWindowChrome::titleBar(&w.window);
        // Waits up to 1000 ms for the bar to reach the body's top before the exact geometry check.
        test::waitUntil([&] { return bar->geometry().top() == frame->bodyRect().top(); }, 1000);
        // The bar spans the body's width and is titlebarHeight tall.
        EXPECT_EQ(bar->geometry(),
                  QRect(frame->bodyRect().topLeft(), QSize(frame->bodyRect().width(), int(DSMetric::titlebarHeight))));
        // Only its buttons take clicks; the rest of the strip is the body's.
        const QPoint close = bar->closeButton()->mapTo(&w.window, bar->closeButton()->rect().center());
        EXPECT_EQ(w.window.childAt(close), bar->closeButton());
        // A click at the middle of the bar reaches the shell beneath it, not the bar.
        EXPECT_EQ(w.window.childAt(bar->geometry().center()), w.shell);
        EXPECT_TRUE(frame->isInTitleStrip(bar->geometry().center()));
        // One bar height lower is outside the strip.
        EXPECT_FALSE(frame->isInTitleStrip(bar->geometry().center() + QPoint(0, bar->height())));
    }
}

TEST(RoomyWindowChromeTest, SquareWithoutCompositorRoundedWithIt)
{
    for (bool compositing : {false, true}) {
        ShellWindow w(compositing);
        w.window.show();
        const QImage image = w.window.grab().toImage();
        const QRect body = WindowFrame::of(&w.window)->bodyRect();
        // One pixel in from the body's corner lies where a rounded corner leaves no fill.
        const QColor corner = image.pixelColor(body.topLeft() + QPoint(1, 1));
        if (compositing) {
            // Outside the rounded corner only the faint shadow shows.
            EXPECT_LT(corner.alpha(), 80) << "composited corner";
        } else {
            // Without compositing the corner is filled with the light background.
            EXPECT_EQ(corner, DSColor::neutral0.resolve(Appearance::Light)) << "square corner";
            // Pixel (0,0) is in the 1 px margin, painted as a neutral300 hairline.
            EXPECT_EQ(image.pixelColor(0, 0), DSColor::neutral300.resolve(Appearance::Light)) << "hairline";
        }
    }
}

TEST(RoomyWindowChromeTest, BodySizeExcludesTheShadowMargin)
{
    for (bool compositing : {true, false}) {
        ShellWindow w(compositing);
        // Sizes the body, not the window; with true, the window also loses its maximise button, as
        // checked below.
        RoomyWindowChrome::resizeBody(&w.window, QSize(440, 560), true);
        w.window.show();
        // With and without compositing alike, the shell ends up exactly 440×560, so the margins
        // were added outside it.
        EXPECT_EQ(w.shell->size(), QSize(440, 560)) << compositing;
        EXPECT_EQ(WindowFrame::of(&w.window)->bodyRect().size(), QSize(440, 560));
        EXPECT_TRUE(RoomyWindowChrome::titleBar(&w.window)->maximizeButton()->isHidden());
    }
}

TEST(RoomyWindowChromeTest, ResizeGripFollowsTheEdges)
{
    ShellWindow w(true, QSize(400, 300));
    w.window.show();
    WindowFrame *frame = WindowFrame::of(&w.window);
    const QRect body = frame->bodyRect();
    struct Case
    {
        const char *what;
        QPoint pos;
        Qt::Edges edges;
    };
    // The cases are placed relative to the body, so they hold whatever the shadow margin is: a
    // point in the left shadow at x 2 still grips, and so does a band just inside each edge, while
    // gripInset + 1 inside the left edge is past the grip.
    const Case cases[] = {
        {"middle", body.center(), {}},
        {"left shadow", QPoint(2, body.center().y()), Qt::LeftEdge},
        {"just inside the left edge", QPoint(body.left() + 2, body.center().y()), Qt::LeftEdge},
        {"right", QPoint(body.right() + 3, body.center().y()), Qt::RightEdge},
        {"top", QPoint(body.center().x(), body.top() - 2), Qt::TopEdge},
        {"bottom", QPoint(body.center().x(), body.bottom() + 5), Qt::BottomEdge},
        {"bottom-right corner", QPoint(body.right() + 2, body.bottom() + 2), Qt::RightEdge | Qt::BottomEdge},
        {"top-left corner", QPoint(body.left() - 2, body.top() - 2), Qt::LeftEdge | Qt::TopEdge},
        {"past the grip", QPoint(body.left() + WindowFrame::gripInset + 1, body.center().y()), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame->edgesAt(c.pos), c.edges) << c.what;

    // A window of fixed size has no grip at all, and no maximise button.
    ShellWindow fixed(true, QSize(400, 300));
    fixed.window.setFixedSize(400, 300);
    fixed.window.show();
    // A point that grips on a resizable window gives no edges once the size is fixed.
    EXPECT_EQ(WindowFrame::of(&fixed.window)->edgesAt(QPoint(2, 150)), Qt::Edges());
    EXPECT_TRUE(RoomyWindowChrome::titleBar(&fixed.window)->maximizeButton()->isHidden());
    // The resizable window keeps its maximise button.
    EXPECT_FALSE(RoomyWindowChrome::titleBar(&w.window)->maximizeButton()->isHidden());
}

TEST(RoomyWindowChromeTest, WindowButtonsMinimiseMaximiseCloseAtTheTrailingEnd)
{
    ShellWindow w(true);
    w.window.show();
    // Waits for exposure so that geometry and clicks apply to a window that is actually shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    WindowTitleBar *bar = RoomyWindowChrome::titleBar(&w.window);
    // A button's geometry is relative to its parent inside the bar; adding the parent's position
    // gives bar coordinates.
    const auto inBar = [&](WindowButton *button) { return button->geometry().translated(button->parentWidget()->pos()); };
    // Minimise, maximise, close from left to right, close last at the
    // trailing edge, vertically centred in the bar, named as the desktop does.
    const QRect minimize = inBar(bar->minimizeButton());
    const QRect maximize = inBar(bar->maximizeButton());
    const QRect close = inBar(bar->closeButton());
    EXPECT_LT(minimize.right(), maximize.left());
    EXPECT_LT(maximize.right(), close.left());
    // right() is inclusive, hence width − 1 before the inset is subtracted.
    EXPECT_EQ(close.right(), bar->width() - 1 - WindowTitleBar::trailingInset);
    EXPECT_NEAR(close.center().y(), bar->height() / 2, 1);
    EXPECT_EQ(bar->closeButton()->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(bar->minimizeButton()->accessibleName(), QStringLiteral("Minimize"));
    EXPECT_EQ(bar->maximizeButton()->accessibleName(), QStringLiteral("Maximize"));
    // buttons() lists close first, then minimise and maximise, not the left-to-right order on
    // screen.
    EXPECT_EQ(bar->buttons(), QList<WindowButton *>({bar->closeButton(), bar->minimizeButton(), bar->maximizeButton()}));

    // Clicks outside the round button do nothing.
    WindowButton *maximizeButton = bar->maximizeButton();
    // (A null point would mean the centre to QTest.)
    QTest::mouseClick(maximizeButton, Qt::LeftButton, {}, QPoint(1, 1));
    // (1,1) lies in the square's corner outside the round button, so that click left the window as
    // it was.
    EXPECT_FALSE(w.window.isMaximized());
    QTest::mouseClick(maximizeButton, Qt::LeftButton, {}, maximizeButton->rect().center());
    // Maximising is polled for up to 2000 ms.
    EXPECT_TRUE(test::waitUntil([&] { return w.window.isMaximized(); }, 2000));
    // Maximised: no margin, no shadow.
    EXPECT_EQ(w.window.contentsMargins(), QMargins());
    // A double-click on empty bar area, at the middle and 20 down, returns the window from
    // maximised.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 20));
    EXPECT_TRUE(test::waitUntil([&] { return !w.window.isMaximized(); }, 2000));

    QTest::mouseClick(bar->closeButton(), Qt::LeftButton, {}, bar->closeButton()->rect().center());
    // The close button hides the window.
    EXPECT_FALSE(w.window.isVisible());
}

TEST(RoomyWindowChromeTest, FixedSizeWindowsHaveOnlyMinimiseAndClose)
{
    ShellWindow w(false);
    RoomyWindowChrome::resizeBody(&w.window, QSize(440, 560), true);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    WindowTitleBar *bar = RoomyWindowChrome::titleBar(&w.window);
    // The list for a fixed-size window has no maximise button.
    EXPECT_EQ(bar->buttons(), QList<WindowButton *>({bar->closeButton(), bar->minimizeButton()}));
    const QRect minimize = bar->minimizeButton()->geometry().translated(bar->minimizeButton()->parentWidget()->pos());
    const QRect close = bar->closeButton()->geometry().translated(bar->closeButton()->parentWidget()->pos());
    // Because right() is inclusive, subtracting 1 leaves the gap between the two buttons, which
    // must equal buttonSpacing.
    EXPECT_EQ(close.left() - minimize.right() - 1, WindowTitleBar::buttonSpacing);
    EXPECT_EQ(close.right(), bar->width() - 1 - WindowTitleBar::trailingInset);
    // Only the buttons take clicks.
    const QPoint centre = bar->closeButton()->mapTo(&w.window, bar->closeButton()->rect().center());
    EXPECT_EQ(w.window.childAt(centre), bar->closeButton());
    // A faded-out button draws nothing.
    bar->closeButton()->setOpacity(0);
    const QImage faded = bar->closeButton()->grab().toImage();
    bar->closeButton()->setOpacity(1);
    const QImage shown = bar->closeButton()->grab().toImage();
    EXPECT_NE(faded, shown);
}

TEST(RoomyWindowChromeTest, EmptyTitleStripMovesTheWindowControlsThereStillWork)
{
    ShellWindow w(false);
    // A control the body puts into the title-bar strip.
    int clicks = 0;
    // A child of the shell at 300,10, 80×30, inside the title strip.
    auto *action = new QPushButton(QStringLiteral("Help"), w.shell);
    QObject::connect(action, &QPushButton::clicked, [&] { ++clicks; });
    action->setGeometry(300, 10, 80, 30);
    w.window.move(100, 100);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));

    // A click on the control reaches it and does not move the window.
    QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(w.window.pos(), QPoint(100, 100));

    // Offscreen there is no window manager to hand the move to, so the
    // window follows the pointer itself.
    const QPoint grab(200, 20);
    // Pressing at 200,20 and dragging by 30,40 must move the window from 100,100 to 130,140.
    QTest::mousePress(w.shell, Qt::LeftButton, {}, grab);
    QTest::mouseMove(w.shell, grab + QPoint(30, 40));
    QTest::mouseRelease(w.shell, Qt::LeftButton, {}, grab + QPoint(30, 40));
    EXPECT_TRUE(test::waitUntil([&] { return w.window.pos() == QPoint(130, 140); }, 1000))
        << w.window.pos().x() << "," << w.window.pos().y();

    // Below the strip a press moves nothing.
    const QPoint before = w.window.pos();
    // y 200 is below the title strip.
    QTest::mousePress(w.shell, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(w.shell, QPoint(260, 260));
    QTest::mouseRelease(w.shell, Qt::LeftButton, {}, QPoint(260, 260));
    test::fence();
    // The position is unchanged from before the press.
    EXPECT_EQ(w.window.pos(), before);
}

TEST(FloatingSurfaceTest, FillsItsOwnRectangleAndNothingElse)
{
    QWidget host;
    host.resize(200, 100);
    // The host owns the surface, whose fill is the neutral50 token.
    auto *surface = new FloatingSurface(DSShape::capsule(), DSColor::neutral50, new QLabel(QStringLiteral("Tip")),
                                        &host);
    surface->setGeometry(50, 30, 100, 40);
    // The palette is set after construction but before showing, and the fill resolves to its dark
    // value.
    host.setPalette(DSAppearance::palette(Appearance::Dark));
    host.show();

    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Renders only the surface, offset by its position, so image coordinates match the host's.
    surface->render(&image, surface->pos(), QRegion(), QWidget::RenderFlags());
    const QColor fill = DSColor::neutral50.resolve(Appearance::Dark);
    EXPECT_EQ(image.pixelColor(100, 32), fill);  // top middle
    EXPECT_EQ(image.pixelColor(51, 31).alpha(), 0); // outside the capsule's end
    EXPECT_EQ(image.pixelColor(49, 50).alpha(), 0); // outside the view
    // The surface covers y 30 to 69, so y 71 is below it.
    EXPECT_EQ(image.pixelColor(100, 71).alpha(), 0);

    // A surface with no size draws nothing.
    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QPainter p(&empty);
    // Zero width and zero height.
    FloatingSurface::paint(p, QRectF(5, 5, 0, 0), DSShape::capsule(), Qt::black);
    // A 4 px width with zero height draws nothing either, even as a rounded rectangle.
    FloatingSurface::paint(p, QRectF(5, 5, 4, 0), DSShape::roundedRect(3), Qt::black);
    p.end();
    // ASSERT stops at the first painted pixel, so a failure is reported once rather than for every
    // pixel.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(empty.pixelColor(x, y).alpha(), 0);
}
