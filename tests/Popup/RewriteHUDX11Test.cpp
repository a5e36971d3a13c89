// The rewrite status display on the real desktop, over a real target
// application: it comes up at the field without taking the focus, and
// clicks on it reach the application below, except on the limit pill.
#include "LiveDesktopEffects.h"
#include "DesignSystem/ShapeButton.h"
#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Platform/DesktopEffects/MotionPreference.h"
#include "Platform/DesktopEffects/X11CompositorStatus.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Popup/FloatingPanel.h"
#include "Popup/LimitPill.h"
#include "Popup/PopupMetrics.h"
#include "Popup/RewriteHUDController.h"
#include "Popup/RewriteHUDView.h"
#include "BusFocus.h"
#include "TargetApp.h"
#include "TestSupport.h"
#include "TextBridge/FocusedField.h"
#include "WindowManagerFence.h"
#include "WindowOnScreen.h"

#include <QCursor>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool clickAt(QPoint global)
{
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

// Counts the mouse presses that reach a window's widgets.
class ClickCounter final : public QObject
{
public:
    ClickCounter(QWidget *window, int *presses) : m_window(window), m_presses(presses)
    {
        qApp->installEventFilter(this);
    }
    ~ClickCounter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress && widget && widget->window() == m_window)
            ++*m_presses;
        return false;
    }

private:
    QWidget *m_window;
    int *m_presses;
};

enum class Compositor { none, xcompmgr };

// Without a compositing manager (shaped, opaque, shown at once) and, where
// Debian's xcompmgr is installed, under it (translucent, faded, the shadow's
// margin around the pill).
class RewriteHUDX11Test : public ::testing::TestWithParam<Compositor>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Compositor::xcompmgr) {
            if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                GTEST_SKIP() << "xcompmgr is not installed";
            m_compositor = std::make_unique<QProcess>();
            m_compositor->start(QStringLiteral("xcompmgr"), QStringList());
            ASSERT_TRUE(m_compositor->waitForStarted(5000));
            ASSERT_TRUE(test::waitUntil([] { return X11CompositorStatus().isCompositing(); }, 5000));
        } else {
            ASSERT_FALSE(X11CompositorStatus().isCompositing()) << "the session already runs a compositing manager";
        }
        RewriteHUDController::Dependencies deps;
        deps.cursorPosition = [] { return QCursor::pos(); };
        deps.screens = [] { return test::liveScreenAreas(); };
        deps.services = PillServices{Clock::system(), &solvane::test::liveCompositor(), &solvane::test::liveMotion(),
                                     &solvane::test::liveFloatingWindows()};
        deps.clipboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::clipboard);
        deps.workspace = workspace;
        hud = std::make_unique<RewriteHUDController>(deps);
    }

    void TearDown() override
    {
        hud.reset();
        if (m_compositor) {
            m_compositor->terminate();
            if (!m_compositor->waitForFinished(2000))
                m_compositor->kill();
            m_compositor->waitForFinished(2000);
        }
    }

    std::unique_ptr<QProcess> m_compositor;

    // The multi-line field's frame, read through the accessibility bus.
    std::optional<QRect> multiField(test::TargetApp &app)
    {
        auto accessibility = std::make_shared<AtspiAccessibility>(Clock::system());
        if (!test::waitUntil([&] { return accessibility->isTrusted(); }, 5000))
            return std::nullopt;
        // A freshly started application may not have published its tree
        // yet: once the bus shows its focus, the field is probed once.
        test::BusFocus bus;
        if (!test::waitUntil([&] { return bus.of(app.pid()).has_value(); }, 20000))
            return std::nullopt;
        const auto field = test::awaitWithin(FocusedField::probe(accessibility, Clock::system(), app.pid()), 5000);
        return field ? std::optional<QRect>(field->anchor) : std::nullopt;
    }

    bool waitForFocus(test::TargetApp &app, const QString &field)
    {
        return test::waitUntil([&] { return app.dump().value("focus").toString() == field; }, 3000);
    }

    bool shown() { return hud->panel() && test::waitUntil([&] { return hud->panel()->isVisible(); }, 2000); }

    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();
    std::unique_ptr<RewriteHUDController> hud;
};

TEST_P(RewriteHUDX11Test, ShowsAtTheFieldWithoutTakingTheFocus)
{
    const QString text = QStringLiteral("first line\nsecond line\nthird line\nfourth line\nfifth line");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        {"--title", "Editor", "--multi", QString(text).replace("\n", "\\n"), "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(waitForFocus(app, "multi"));
    const auto field = multiField(app);
    ASSERT_TRUE(field);

    hud->showWorking(QPointF(field->topLeft()));
    ASSERT_TRUE(shown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud->panel()));
    const QRect pill = hud->panel()->pillGeometry();
    QScreen *screen = QGuiApplication::screenAt(field->topLeft());
    ASSERT_TRUE(screen);
    EXPECT_EQ(pill.topLeft(),
              PopupMetrics::origin(QPointF(field->topLeft()), QRectF(screen->availableGeometry()), QSizeF(pill.size()))
                  .toPoint());
    EXPECT_EQ(pill.height(), 28);
    EXPECT_EQ(hud->panel()->isTranslucent(), GetParam() == Compositor::xcompmgr);
    EXPECT_TRUE(test::waitUntil([&] { return hud->panel()->windowOpacity() == 1.0; }, 2000));

    // The application keeps the keyboard, and stays the one in front: once
    // the window manager has handled the pill's arrival, nothing moved.
    ASSERT_TRUE(test::windowManagerFence());
    EXPECT_EQ(app.dump().value("focus").toString(), "multi");
    EXPECT_TRUE(app.dump().value("active").toBool());
    const auto front = test::awaitWithin(workspace->frontmostApplication(), 3000);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, app.pid());

    // The user is back at once: the application it started in is in front.
    EXPECT_TRUE(test::awaitWithin(hud->untilBack({}), 3000));

    if (GetParam() == Compositor::none) {
        // The rounded ends, as the X server shows them once painted: every
        // pixel the window's shape keeps there is the pill's light ground,
        // none dark.
        const QRegion shape = hud->panel()->mask().translated(hud->panel()->geometry().topLeft() - pill.topLeft());
        int dark = -1;
        auto darkAtTheEnds = [&] {
            const QImage ends = screen->grabWindow(0, pill.x() - screen->geometry().x(),
                                                   pill.y() - screen->geometry().y(), pill.width(), pill.height())
                                    .toImage();
            dark = 0;
            for (int y = 0; y < ends.height(); ++y)
                for (int x : {0, 1, 2, 3, 4, 5, ends.width() - 6, ends.width() - 5, ends.width() - 4,
                              ends.width() - 3, ends.width() - 2, ends.width() - 1})
                    if (shape.contains(QPoint(x, y)) && QColor(ends.pixel(x, y)).lightness() < 128)
                        ++dark;
            return dark;
        };
        EXPECT_TRUE(test::waitUntil([&] { return darkAtTheEnds() == 0; }, 3000))
            << dark << " dark pixels at the rounded ends";
    }

    // What the desktop shows around the pill, for people to look at.
    ASSERT_TRUE(test::waitUntilOnScreen({hud->panel()})) << "the pill is not on screen";
    const QRect around = pill.adjusted(-60, -40, 60, 80);
    const QPixmap shot = screen->grabWindow(0, around.x() - screen->geometry().x(), around.y() - screen->geometry().y(),
                                            around.width(), around.height());
    QDir().mkpath(QStringLiteral(SOLVANE_POPUP_GALLERY_DIR));
    const QString name = GetParam() == Compositor::none ? QStringLiteral("status-on-desktop.png")
                                                        : QStringLiteral("status-on-desktop-composited.png");
    EXPECT_TRUE(shot.save(QStringLiteral(SOLVANE_POPUP_GALLERY_DIR "/") + name));

    hud->showDone();
    EXPECT_EQ(hud->panel()->pillGeometry().topLeft(), pill.topLeft());
    EXPECT_EQ(app.dump().value("focus").toString(), "multi");
}

TEST_P(RewriteHUDX11Test, ClicksGoThroughExceptOnTheLimitPill)
{
    const QString text = QStringLiteral("first line\nsecond line\nthird line\nfourth line\nfifth line\nsixth line");
    test::TargetApp app(test::TargetApp::Kind::qt,
                        {"--title", "Editor", "--multi", QString(text).replace("\n", "\\n"), "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(waitForFocus(app, "multi"));
    const auto field = multiField(app);
    ASSERT_TRUE(field);
    ASSERT_GE(field->height(), 60) << "the field must be tall enough to hold the pill";
    app.command("focus single");
    ASSERT_TRUE(waitForFocus(app, "single"));

    // A pill inside the multi-line field: its bottom 8 px above the anchor.
    const QPointF anchor(field->left() + 20, field->top() + 50);

    // The limit pill takes the click: the field below does not get it.
    int upgrades = 0;
    hud->onUpgrade = [&] { ++upgrades; };
    hud->showLimit(QStringLiteral("You've reached your weekly limit"));
    // Seat it at the field: the limit keeps the anchor "Rewriting" set.
    hud->showWorking(anchor);
    hud->showLimit(QStringLiteral("You've reached your weekly limit"));
    ASSERT_TRUE(shown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud->panel()));
    const QRect limitPill = hud->panel()->pillGeometry();
    ASSERT_TRUE(field->contains(limitPill.topLeft() + QPoint(4, 4))) << limitPill.x() << "," << limitPill.y();
    ASSERT_TRUE(test::waitUntil([&] { return hud->panel()->windowOpacity() == 1.0; }, 2000));
    // The X server gives a click to one client only: once the pill has it,
    // the field below never will.
    int pressesOnThePill = 0;
    ClickCounter counter(hud->panel(), &pressesOnThePill);
    ASSERT_TRUE(clickAt(QPoint(limitPill.left() + 30, limitPill.center().y())));
    ASSERT_TRUE(test::waitUntil([&] { return pressesOnThePill > 0; }, 3000)) << "the pill did not get the click";
    EXPECT_EQ(app.dump().value("focus").toString(), "single");
    EXPECT_TRUE(hud->panel()->isVisible());
    EXPECT_EQ(upgrades, 0);

    // Its button runs the upgrade.
    auto *limit = qobject_cast<LimitPill *>(hud->view()->current());
    ASSERT_TRUE(limit);
    ASSERT_TRUE(clickAt(limit->upgradeButton()->mapToGlobal(limit->upgradeButton()->rect().center())));
    EXPECT_TRUE(test::waitUntil([&] { return upgrades == 1; }, 3000));
    EXPECT_FALSE(hud->panel()->isVisible());

    // Any other kind lets the click through to the field below.
    hud->showWorking(anchor);
    hud->showGuard(QStringLiteral("Selection is too long — try a paragraph"));
    ASSERT_TRUE(shown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud->panel()));
    const QRect guardPill = hud->panel()->pillGeometry();
    ASSERT_TRUE(test::waitUntil([&] { return hud->panel()->windowOpacity() == 1.0; }, 2000));
    ASSERT_TRUE(clickAt(QPoint(guardPill.left() + 30, guardPill.center().y())));
    EXPECT_TRUE(waitForFocus(app, "multi"));
    EXPECT_TRUE(hud->panel()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Compositors, RewriteHUDX11Test, ::testing::Values(Compositor::none, Compositor::xcompmgr),
                         [](const auto &info) { return std::string(info.param == Compositor::none ? "none" : "xcompmgr"); });

} // namespace
