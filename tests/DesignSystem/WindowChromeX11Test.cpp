// The chrome against a real window manager: the title bar and the edges hand
// the pointer to it, which moves and resizes the window.
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "DesignSystem/WindowFrame.h"
#include "DesignSystem/WindowShell.h"
#include "Platform/DesktopEffects/CompositorStatus.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

namespace {
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

QStringList point(const QPoint &p)
{
    return {QString::number(p.x()), QString::number(p.y())};
}

struct ChromedWindow
{
    QWidget window;

    ChromedWindow()
    {
        RoomyWindowChrome::apply(&window, CompositorStatus::system());
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new WindowShell(nullptr));
        window.setGeometry(200, 150, 400, 300);
        window.show();
        window.activateWindow();
    }
};
} // namespace

TEST(WindowChromeX11Test, DraggingTheTitleBarMovesTheWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ChromedWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTest::qWait(200);
    const QPoint before = w.window.geometry().topLeft();
    const QRect body = WindowFrame::of(&w.window)->bodyRect();
    const QPoint grab = w.window.mapToGlobal(QPoint(body.center().x(), body.top() + 30));

    xdotool(QStringList{QStringLiteral("mousemove")} + point(grab));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    for (int step = 1; step <= 5; ++step) {
        xdotool(QStringList{QStringLiteral("mousemove")} + point(grab + QPoint(20 * step, 10 * step)));
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(test::waitUntil([&] { return w.window.geometry().topLeft() == before + QPoint(100, 50); }, 3000))
        << "window at " << w.window.geometry().x() << "," << w.window.geometry().y();
}

TEST(WindowChromeX11Test, DraggingTheRightEdgeResizesTheWindow)
{
    ChromedWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTest::qWait(200);
    const QSize before = w.window.size();
    const QRect body = WindowFrame::of(&w.window)->bodyRect();
    const QPoint edge = w.window.mapToGlobal(QPoint(body.right() - 1, body.center().y()));
    ASSERT_EQ(WindowFrame::of(&w.window)->edgesAt(w.window.mapFromGlobal(edge)), Qt::RightEdge);

    xdotool(QStringList{QStringLiteral("mousemove")} + point(edge));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    for (int step = 1; step <= 4; ++step) {
        xdotool(QStringList{QStringLiteral("mousemove")} + point(edge + QPoint(20 * step, 0)));
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(test::waitUntil([&] { return w.window.width() >= before.width() + 70; }, 3000))
        << "width " << w.window.width();
    EXPECT_EQ(w.window.height(), before.height());
}
