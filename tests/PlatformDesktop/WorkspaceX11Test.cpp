#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Workspace/X11Workspace.h"

#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

QCoro::Task<std::optional<RunningApplication>> nextActivation(AsyncStream<RunningApplication> &stream, qint32 pid)
{
    while (auto app = co_await stream.next()) {
        if (app->pid == pid)
            co_return app;
    }
    co_return std::nullopt;
}

} // namespace

TEST(X11WorkspaceTest, FrontmostApplicationActivationsAndSwitchingBack)
{
    if (!TargetApp::available(TargetApp::Kind::gtk))
        GTEST_SKIP() << "GTK target application not built";
    X11Workspace workspace;
    ASSERT_TRUE(workspace.isValid());
    auto activations = workspace.activations();

    TargetApp qt(TargetApp::Kind::qt, {"--title", "first"});
    ASSERT_TRUE(qt.isRunning());
    auto front = await(workspace.frontmostApplication());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, qt.pid());
    EXPECT_EQ(front->window, qt.window());
    EXPECT_FALSE(front->wmClass.isEmpty());
    EXPECT_EQ(front->identifier, front->wmClass) << "no desktop entry: the class is the identifier";
    EXPECT_EQ(front->executable, TargetApp::executable(TargetApp::Kind::qt));
    EXPECT_FALSE(front->identifier.isEmpty());
    EXPECT_FALSE(workspace.isWebEngineApplication(qt.pid()));

    TargetApp gtk(TargetApp::Kind::gtk, {"--title", "second"});
    ASSERT_TRUE(gtk.isRunning());
    EXPECT_EQ(await(workspace.frontmostApplication())->pid, gtk.pid());
    const auto running = await(workspace.runningApplications());
    EXPECT_EQ(std::count_if(running.cbegin(), running.cend(), [&](const auto &app) { return app.pid == qt.pid() || app.pid == gtk.pid(); }), 2);
    EXPECT_EQ(await(workspace.application(gtk.pid()))->wmClassInstance, QStringLiteral("solvane-gtk-fixture"));

    // Handing the focus back to the first window is reported as its activation.
    ASSERT_TRUE(await(workspace.activate(*front)));
    const auto activated = await(nextActivation(activations, qt.pid()));
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->window, qt.window());
    EXPECT_TRUE(waitUntil([&] { return qt.dump().value("active").toBool(); }, 3000));
}
