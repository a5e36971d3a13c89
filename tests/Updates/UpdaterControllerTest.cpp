/*
 * Drives UpdaterController by hand through the updater callbacks, using a NoUpdateFramework. The
 * test checks that repeated stage notices raise no extra state callback and that a finished
 * session returns the state to none. It also checks that the install-on-quit handler runs only
 * while the state is ready.
 */
#include "Updates/UpdaterController.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

TEST(UpdaterControllerTest, StatesFollowTheUpdaterAndCallBackOnlyOnChange)
{
    UpdaterController controller(std::make_shared<NoUpdateFramework>());
    std::vector<UpdaterController::State> seen;
    controller.onStateChange = [&](UpdaterController::State state) { seen.push_back(state); };
    // The second notDownloaded repeats available, so onStateChange fires three times in all:
    // available, ready and none.
    controller.onWillShowUpdate(UpdaterController::UpdateStage::notDownloaded);
    controller.onWillShowUpdate(UpdaterController::UpdateStage::notDownloaded);
    controller.onWillShowUpdate(UpdaterController::UpdateStage::installing);
    controller.onDidFinishUpdateSession();
    using S = UpdaterController::State;
    EXPECT_EQ(seen, (std::vector<S>{S::available, S::ready, S::none}));

    int installs = 0;
    // Registering the handler moves the state to ready, so the click below runs it once.
    EXPECT_TRUE(controller.onWillInstallOnQuit([&] { ++installs; }));
    EXPECT_EQ(controller.state(), S::ready);
    controller.updateClicked();
    EXPECT_EQ(installs, 1);
    controller.onDidFinishUpdateSession(); // the handler is kept, but only "ready" uses it
    controller.updateClicked();
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(controller.hasImmediateInstallHandler());
}

} // namespace
