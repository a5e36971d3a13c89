// The floating window every pill lives in: hosting at the ideal size, the
// shadow margin, fades in virtual time, pass-through, and the shadow drawn
// from the surfaces' outlines.
#include "DesignSystem/DSAppearance.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PillShadow.h"
#include "Popup/PillSurface.h"
#include "PopupTestSupport.h"
#include "TestSupport.h"

#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// A surface of a fixed ideal size.
class Block : public PillSurface
{
public:
    explicit Block(QSize size, QWidget *parent = nullptr) : PillSurface(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    void setIdeal(QSize size)
    {
        m_size = size;
        updateGeometry();
    }

private:
    QSize m_size;
};

QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool &done)
{
    co_await std::move(task);
    done = true;
}

class FloatingPanelTest : public ::testing::Test
{
protected:
    test::FakePillEnvironment env;
};

TEST_F(FloatingPanelTest, HostsThePillAtItsIdealSizeAndReportsChanges)
{
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    std::vector<QSize> reported;
    auto *block = new Block(QSize(120, 28));
    panel.hostPill(block, [&](QSize size) { reported.push_back(size); });
    EXPECT_EQ(reported, std::vector<QSize>{QSize(120, 28)});
    EXPECT_EQ(block->parentWidget(), &panel);
    EXPECT_EQ(block->pos(), QPoint(28, 28));

    panel.setPillGeometry(QRect(300, 200, 120, 28));
    EXPECT_EQ(panel.geometry(), QRect(272, 172, 176, 84));
    EXPECT_EQ(panel.pillGeometry(), QRect(300, 200, 120, 28));

    panel.orderFront();
    block->setIdeal(QSize(200, 28));
    EXPECT_TRUE(test::waitUntil([&] { return reported.size() == 2; }, 1000));
    EXPECT_EQ(reported.back(), QSize(200, 28));
    EXPECT_EQ(block->size(), QSize(200, 28));
    panel.orderOut();
}

TEST_F(FloatingPanelTest, WindowStaysOutOfTheWayOfFocusAndDesktops)
{
    FloatingPanel status(env.services(), FloatingPanel::Focus::never);
    status.hostPill(new Block(QSize(80, 28)), {});
    status.orderFront();
    EXPECT_TRUE(status.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(status.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(status.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(status.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(env.hints.isOnEveryDesktop(status.windowHandle()));

    // A panel the user may type in stays focusable.
    FloatingPanel input(env.services(), FloatingPanel::Focus::onRequest);
    EXPECT_FALSE(input.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    status.orderOut();
}

TEST_F(FloatingPanelTest, PassThroughIsAnInputShapeSetOnTheNativeWindow)
{
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    panel.hostPill(new Block(QSize(80, 28)), {});
    panel.setInputPassThrough(true); // before the native window exists
    panel.orderFront();
    QWindow *window = panel.windowHandle();
    EXPECT_TRUE(env.hints.passesInputThrough(window));
    const WId id = panel.winId();
    panel.setInputPassThrough(false);
    EXPECT_FALSE(env.hints.passesInputThrough(window));
    // Only the pill takes clicks, not the shadow's margin around it.
    EXPECT_EQ(env.hints.inputRegion(window), QRegion(QRect(28, 28, 80, 28)));
    // Never by re-creating the window.
    EXPECT_EQ(panel.winId(), id);
    panel.orderOut();
}

TEST_F(FloatingPanelTest, FadesInAndOutOverAFifthOfASecond)
{
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    ASSERT_TRUE(panel.isTranslucent());
    panel.hostPill(new Block(QSize(80, 28)), {});
    panel.orderFront();
    panel.fadeIn();
    EXPECT_EQ(panel.windowOpacity(), 0.0);
    env.advance(0.1);
    EXPECT_GT(panel.windowOpacity(), 0.5); // easing out: most of the way at half time
    EXPECT_LT(panel.windowOpacity(), 1.0);
    env.advance(0.11);
    EXPECT_EQ(panel.windowOpacity(), 1.0);

    bool faded = false;
    auto fading = flagWhenDone(panel.fadeOut(), faded);
    env.advance(0.1);
    EXPECT_FALSE(faded);
    EXPECT_LT(panel.windowOpacity(), 1.0);
    EXPECT_GT(panel.windowOpacity(), 0.5); // easing in: slow at first
    env.advance(0.11);
    EXPECT_TRUE(faded);
    EXPECT_EQ(panel.windowOpacity(), 0.0);
    EXPECT_TRUE(panel.isVisible()); // faded, still shown
    panel.orderOut();
}

TEST_F(FloatingPanelTest, WithoutACompositorItIsShapedAndShowsAtOnce)
{
    env.compositor.setCompositing(false);
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    EXPECT_FALSE(panel.isTranslucent());
    EXPECT_EQ(panel.pillMargins(), QMargins());
    auto *block = new Block(QSize(120, 28));
    panel.hostPill(block, {});
    EXPECT_EQ(block->pos(), QPoint(0, 0));
    panel.setPillGeometry(QRect(10, 10, 120, 28));
    panel.orderFront();
    // Shaped before it is ever shown.
    EXPECT_FALSE(panel.mask().isEmpty());
    panel.fadeIn();
    EXPECT_EQ(panel.windowOpacity(), 1.0);
    // Cut to the capsule: the corners are outside, the middle inside.
    EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(panel.mask().contains(QPoint(60, 14)));

    auto hiding = panel.fadeOut();
    EXPECT_FALSE(panel.isVisible());
}

// Without a compositor the window's shape is the pill: both rounded ends
// alike, pixel for pixel, whatever the pill's size (a shape cut flatter on
// one side shows against a dark desktop, at a screen's edge above all).
TEST_F(FloatingPanelTest, TheShapeKeepsBothRoundedEndsAlike)
{
    env.compositor.setCompositing(false);
    for (const QSize size : {QSize(250, 36), QSize(219, 28), QSize(121, 29)}) {
        FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
        panel.hostPill(new Block(size), {});
        panel.setPillGeometry(QRect(QPoint(1000, 10), size));
        panel.orderFront();
        const QRegion shape = panel.mask();
        ASSERT_FALSE(shape.isEmpty());
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                differing += shape.contains(QPoint(x, y)) != shape.contains(QPoint(size.width() - 1 - x, y));
        EXPECT_EQ(differing, 0) << size.width() << "x" << size.height();
        // The end itself is round: its outermost column is a short run.
        int outermost = 0;
        for (int y = 0; y < size.height(); ++y)
            outermost += shape.contains(QPoint(size.width() - 1, y));
        EXPECT_LE(outermost, size.height() / 3) << size.width() << "x" << size.height();
    }

    // A pill that grows keeps all of itself in the shape, which is taken
    // while the window still has its earlier size.
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    auto *block = new Block(QSize(120, 28));
    panel.hostPill(block, {});
    panel.setPillGeometry(QRect(10, 10, 120, 28));
    panel.orderFront();
    block->setIdeal(QSize(250, 36));
    ASSERT_TRUE(test::waitUntil([&] { return block->size() == QSize(250, 36); }, 1000));
    panel.setPillGeometry(QRect(10, 10, 250, 36));
    EXPECT_TRUE(panel.mask().contains(QPoint(230, 18))) << "the grown part is cut off";
}

TEST_F(FloatingPanelTest, ReportsTheOutlineOfEveryVisibleSurface)
{
    FloatingPanel panel(env.services(), FloatingPanel::Focus::never);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new Block(QSize(200, 36)));
    auto *chip = new Block(QSize(80, 24));
    layout->addWidget(chip, 0, Qt::AlignLeft);
    panel.hostPill(column, {});
    panel.setPillGeometry(QRect(QPoint(100, 100), column->size()));
    panel.orderFront();
    ASSERT_TRUE(test::waitUntil([&] { return panel.surfaces().size() == 2; }, 1000));
    EXPECT_EQ(panel.surfaces()[0].boundingRect(), QRectF(0, 0, 200, 36));
    EXPECT_EQ(panel.surfaces()[1].boundingRect(), QRectF(0, 42, 80, 24));
    // The window manager is asked to blur behind both, in window coordinates.
    const QRegion blur = env.hints.blurRegion(panel.windowHandle());
    EXPECT_TRUE(blur.contains(QPoint(28 + 100, 28 + 18)));
    EXPECT_TRUE(blur.contains(QPoint(28 + 40, 28 + 54)));
    EXPECT_FALSE(blur.contains(QPoint(28 + 150, 28 + 54)));

    chip->hide();
    ASSERT_TRUE(test::waitUntil([&] { return panel.surfaces().size() == 1; }, 1000));
    panel.orderOut();
}

TEST(PillShadowTest, DarkerInTheDarkAndNeverInsideThePill)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, 200, 36), 18, 18);
    const QImage light = PillShadow::render({capsule}, QSize(200, 36), Appearance::Light);
    const QImage dark = PillShadow::render({capsule}, QSize(200, 36), Appearance::Dark);
    ASSERT_EQ(light.size(), QSize(256, 92));
    // Just below the pill's bottom edge, in its middle.
    const QPoint under(28 + 100, 28 + 36 + 4);
    EXPECT_GT(qAlpha(light.pixel(under)), 0);
    EXPECT_GT(qAlpha(dark.pixel(under)), qAlpha(light.pixel(under)));
    EXPECT_EQ(qRed(dark.pixel(under)), 0); // black
    // Inside the pill nothing of the shadow remains.
    EXPECT_EQ(qAlpha(dark.pixel(28 + 100, 28 + 18)), 0);
    EXPECT_EQ(qAlpha(light.pixel(28 + 20, 28 + 30)), 0);
    // It falls downwards: more below the pill than above it.
    EXPECT_GT(qAlpha(dark.pixel(28 + 100, 28 + 36 + 10)), qAlpha(dark.pixel(28 + 100, 28 - 10)));
    // The far corners of the margin stay clear.
    EXPECT_EQ(qAlpha(dark.pixel(0, 0)), 0);

    // Two surfaces: the shadow lies under both.
    QPainterPath chip;
    chip.addRoundedRect(QRectF(0, 60, 80, 24), 12, 12);
    const QImage both = PillShadow::render({capsule, chip}, QSize(200, 84), Appearance::Dark);
    EXPECT_GT(qAlpha(both.pixel(28 + 40, 28 + 84 + 4)), 0);
    EXPECT_EQ(qAlpha(both.pixel(28 + 40, 28 + 72)), 0);
}

} // namespace
