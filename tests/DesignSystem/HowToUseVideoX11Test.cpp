// The video against a real X server: a window covered by another one, or
// minimised, stops costing decoding.
#include "DesignSystem/FakeVideoPlayer.h"
#include "DesignSystem/HowToUseVideo.h"
#include "Platform/DesktopEffects/FakeMotionPreference.h"
#include "Platform/DesktopEffects/WindowOcclusion.h"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace solvane;

TEST(HowToUseVideoX11Test, CoveredOrMinimisedWindowPausesTheClip)
{
    FakeMotionPreference motion(false);
    QWidget window;
    auto owned = std::make_unique<FakeVideoPlayer>();
    FakeVideoPlayer *player = owned.get();
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new HowToUseVideo(HowToUseVideo::Clip::onboarding, std::move(owned), motion,
                                         WindowOcclusion::system()));
    window.setGeometry(100, 100, 320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000));

    // Another window over the whole of it.
    QWidget cover;
    cover.setGeometry(50, 50, 500, 400);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(test::waitUntil([&] { return !player->isPlaying(); }, 2000)) << "covered";

    cover.hide();
    EXPECT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000)) << "uncovered";

    window.showMinimized();
    EXPECT_TRUE(test::waitUntil([&] { return !player->isPlaying(); }, 2000)) << "minimised";
    window.showNormal();
    EXPECT_TRUE(test::waitUntil([&] { return player->isPlaying(); }, 2000)) << "restored";
}
