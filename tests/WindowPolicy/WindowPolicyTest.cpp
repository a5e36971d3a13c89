/*
 * Tests two policy controllers that follow NotificationCenter posts. ScreenCaptureController posts
 * its starting value, then reads the allowed key of each later policy-change post. DockController
 * applies the show-in-dock key to visible windows through a TaskbarPresence, which a
 * RecordingPresence replaces so that each call is logged.
 */
#include "WindowPolicy/DockController.h"
#include "WindowPolicy/ScreenCaptureController.h"

#include "Platform/Taskbar/TaskbarPresence.h"
#include "Preferences/PolicyNotifications.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

class RecordingPresence final : public TaskbarPresence
{
public:
    // Logs each window and flag in call order, so tests can count the calls and read the values.
    void setShownInTaskbar(QWindow *window, bool shown) override { calls.push_back({window, shown}); }
    std::vector<std::pair<QWindow *, bool>> calls;
};

TEST(ScreenCaptureControllerTest, StartPostsItsValueOnceThenFollowsTheNotification)
{
    NotificationCenter center;
    std::vector<QVariant> posted;
    auto token = center.addObserver(PolicyNotifications::solvaneScreenCapturePolicyChanged(),
                                    [&](const Notification &n) { posted.push_back(n.userInfo.value(PolicyNotifications::allowedKey())); });
    ScreenCaptureController controller(center);
    // start posts its value once, which the test's own observer records.
    controller.start(true);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], QVariant(true));
    EXPECT_TRUE(controller.isAllowed());

    center.post(PolicyNotifications::solvaneScreenCapturePolicyChanged(), {}); // no value: not allowed
    EXPECT_FALSE(controller.isAllowed());
    // A string "yes" still leaves capture disallowed; only the boolean true allows it.
    center.post(PolicyNotifications::solvaneScreenCapturePolicyChanged(), {{PolicyNotifications::allowedKey(), "yes"}});
    EXPECT_FALSE(controller.isAllowed());
    center.post(PolicyNotifications::solvaneScreenCapturePolicyChanged(), {{PolicyNotifications::allowedKey(), true}});
    EXPECT_TRUE(controller.isAllowed());
}

TEST(DockControllerTest, AppliesToVisibleWindowsOnlyOnChangeAndAMissingValueHidesTheEntry)
{
    NotificationCenter center;
    auto presence = std::make_shared<RecordingPresence>();
    QWidget window;
    // Shown before start, so the window counts as visible when the first value is applied.
    window.show();
    DockController controller(presence, center);
    controller.start(true);
    ASSERT_EQ(presence->calls.size(), 1u);
    EXPECT_TRUE(presence->calls[0].second);

    center.post(PolicyNotifications::solvaneDockPolicyChanged(), {{PolicyNotifications::showInDockKey(), true}});
    // Posting the value already in effect makes no call.
    EXPECT_EQ(presence->calls.size(), 1u); // already shown: nothing to do

    // Empty user info counts as a missing value and hides the entry.
    center.post(PolicyNotifications::solvaneDockPolicyChanged(), {});
    ASSERT_EQ(presence->calls.size(), 2u);
    EXPECT_FALSE(presence->calls[1].second);
    EXPECT_EQ(controller.showsInTaskbar(), false);
}

} // namespace
