// The chrome against a real window manager: the title bar and the edges hand
// the pointer to it, which moves and resizes the window.
#include "LiveDesktopEffects.h"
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
#include "WindowManagerFence.h"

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

// Counts the mouse presses that reach a window's widgets.
class PressCounter final : public QObject
{
public:
    explicit PressCounter(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PressCounter() override { qApp->removeEventFilter(this); }
    int presses() const { return m_presses; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress && widget && widget->window() == m_window)
            ++m_presses;
        return false;
    }

private:
    QWidget *m_window;
    int m_presses = 0;
};

// Presses the left button and waits until the window manager has taken the
// drag over: the window saw the press and asked the manager to move or resize
// it, and the manager has handled that request.
void pressAndHandOver(QWidget *window)
{
    PressCounter counter(window);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([&] { return counter.presses() > 0; }, 3000)) << "the window did not get the press";
    QCoreApplication::processEvents(); // sends the request to the manager
    ASSERT_TRUE(test::windowManagerFence());
}

// Shows the window and waits until the window manager has placed it and
// given it the focus.
bool placed(QWidget *window)
{
    return QTest::qWaitForWindowExposed(window) && test::waitUntil([&] { return window->isActiveWindow(); }, 3000);
}

struct ChromedWindow
{
    QWidget window;

    ChromedWindow()
    {
        RoomyWindowChrome::apply(&window, solvane::test::liveCompositor());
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
    ASSERT_TRUE(placed(&w.window));
    const QPoint before = w.window.geometry().topLeft();
    const QRect body = WindowFrame::of(&w.window)->bodyRect();
    const QPoint grab = w.window.mapToGlobal(QPoint(body.center().x(), body.top() + 30));

    xdotool(QStringList{QStringLiteral("mousemove")} + point(grab));
    ASSERT_NO_FATAL_FAILURE(pressAndHandOver(&w.window));
    for (int step = 1; step <= 5; ++step)
        xdotool(QStringList{QStringLiteral("mousemove")} + point(grab + QPoint(20 * step, 10 * step)));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(test::waitUntil([&] { return w.window.geometry().topLeft() == before + QPoint(100, 50); }, 3000))
        << "window at " << w.window.geometry().x() << "," << w.window.geometry().y();
}

TEST(WindowChromeX11Test, DraggingTheRightEdgeResizesTheWindow)
{
    ChromedWindow w;
    ASSERT_TRUE(placed(&w.window));
    const QSize before = w.window.size();
    const QRect body = WindowFrame::of(&w.window)->bodyRect();
    const QPoint edge = w.window.mapToGlobal(QPoint(body.right() - 1, body.center().y()));
    ASSERT_EQ(WindowFrame::of(&w.window)->edgesAt(w.window.mapFromGlobal(edge)), Qt::RightEdge);

    xdotool(QStringList{QStringLiteral("mousemove")} + point(edge));
    ASSERT_NO_FATAL_FAILURE(pressAndHandOver(&w.window));
    for (int step = 1; step <= 4; ++step)
        xdotool(QStringList{QStringLiteral("mousemove")} + point(edge + QPoint(20 * step, 0)));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(test::waitUntil([&] { return w.window.width() >= before.width() + 70; }, 3000))
        << "width " << w.window.width();
    EXPECT_EQ(w.window.height(), before.height());
}
