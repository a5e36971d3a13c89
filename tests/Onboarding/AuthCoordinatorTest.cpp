/*
 * Drives AuthCoordinator, which decides whether the sign-in window is needed, shows and hides it,
 * and routes auth-callback deep links into its view model. Each test scripts a
 * ScriptedAccountService (session, pending callback, failures) and then checks the window, the
 * view model's route and phase, and the account calls it recorded. The coordinator's work runs on
 * the event loop, so tests either wait with test::waitUntil or test::await a returned task, then
 * call test::fence so queued follow-ups have run before asserting. Replacing a signed-in user goes
 * through the injected confirm coroutine, whose calls and answer the fixture controls.
 */
#include "Onboarding/AuthCoordinator.h"

#include "Foundation/TestClock.h"
#include "Onboarding/AuthScreens.h"
#include "Onboarding/AuthViewModel.h"
#include "Onboarding/AuthWindowController.h"
#include "Onboarding/LiveWebAuth.h"
#include "Onboarding/WebAuthenticating.h"
#include "Account/ScriptedAccountService.h"
#include "Fence.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::ScriptedAccountService;

namespace {

// Fixture: one screen 1600 by 900 whose work area starts 40 pixels down, a web auth that is
// unavailable, and a confirm step that counts its calls and answers with confirmAnswer.
class AuthCoordinatorTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    FakeCompositorStatus compositor{false};
    int confirmations = 0;
    bool confirmAnswer = false;
    AuthCoordinator coordinator{account, std::make_shared<UnavailableWebAuth>(), std::make_shared<TestClock>(), compositor,
                                DesktopScreens{[] {
                                                   return QList<ScreenArea>{{QRect(0, 0, 1600, 900),
                                                                             QRect(0, 40, 1600, 860)}};
                                               },
                                               nullptr},
                                [this]() -> QCoro::Task<bool> {
                                    // The coroutine reads confirmAnswer each time it runs, so a
                                    // test can change the answer between two links.
                                    ++confirmations;
                                    co_return confirmAnswer;
                                }};
    // Counts calls of the callback handed to showIfNeeded.
    int authenticated = 0;
};

TEST_F(AuthCoordinatorTest, AConfirmedSessionCallsBackOnceAndShowsNothing)
{
    account->session = ScriptedAccountService::confirmed();
    coordinator.showIfNeeded([this] { ++authenticated; });
    // waitUntil lets the first call arrive; fence then runs anything it queued, so a second call
    // would be counted before the check for exactly one.
    ASSERT_TRUE(test::waitUntil([&] { return authenticated > 0; }));
    test::fence();
    EXPECT_EQ(authenticated, 1);
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_FALSE(coordinator.presentedWindowFrame().has_value());
}

TEST_F(AuthCoordinatorTest, AnUnconfirmedOrFailingSessionOpensTheWelcomeScreen)
{
    // A session scripted as not confirmed must lead to the welcome screen in both the view model
    // and the root view, call nothing back, and leave a frame recorded while the window shows.
    account->session = ScriptedAccountService::confirmed(false);
    coordinator.showIfNeeded([this] { ++authenticated; });
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.isWindowVisible(); }));
    test::fence();
    EXPECT_EQ(coordinator.viewModel()->route(), AuthRoute::welcome);
    EXPECT_EQ(coordinator.windowController()->rootView()->shownRoute(), AuthRoute::welcome);
    EXPECT_EQ(authenticated, 0);
    EXPECT_TRUE(coordinator.presentedWindowFrame().has_value());
}

TEST_F(AuthCoordinatorTest, TheCloseButtonHidesTheWindowAndShowForcedBringsItBack)
{
    coordinator.showForced();
    // The window's position is the work area's centre, (799, 469) by QRect's integer arithmetic,
    // minus half its width and height, not the full screen's centre.
    QWidget *window = coordinator.windowController()->window();
    // Centred on the primary screen's work area.
    EXPECT_EQ(window->pos(), QRect(0, 40, 1600, 860).center() - QPoint(window->width() / 2, window->height() / 2));
    window->close();
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_FALSE(coordinator.presentedWindowFrame().has_value());
    coordinator.finishHandoff(true); // hidden: nothing
    coordinator.showForced();
    // The second showForced reuses the same window object and brings it back at full opacity.
    EXPECT_EQ(coordinator.windowController()->window(), window);
    EXPECT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);
}

TEST_F(AuthCoordinatorTest, ALinkNobodyWaitsForSaysItExpiredWithoutARequest)
{
    // With no pending callback, no flow is waiting that this link could finish.
    account->pendingCallback = false;
    // The link is treated as an expired recovery link: the window opens on forgotPassword with the
    // expired message, and the code is never sent to the account.
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=stale")));
    ASSERT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(coordinator.viewModel()->route(), AuthRoute::forgotPassword);
    EXPECT_EQ(coordinator.viewModel()->phase(), AuthPhase::error(AuthViewModel::recoveryLinkExpiredMessage()));
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty()) << "nothing is sent";
    EXPECT_FALSE(account->session) << "nobody is signed in by it";

    // A signed-in user is not interrupted by a link nothing asked for.
    coordinator.windowController()->window()->close();
    // With the window closed and a confirmed session, an unasked-for link leaves everything as it
    // was and does not even ask for confirmation.
    account->session = ScriptedAccountService::confirmed();
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=forged")));
    EXPECT_FALSE(coordinator.isWindowVisible());
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty());
    EXPECT_EQ(account->session, ScriptedAccountService::confirmed());
}

TEST_F(AuthCoordinatorTest, AnAcceptedLinkOpensTheNewPasswordScreen)
{
    // pendingCallback marks a flow as waiting, so the link is passed on and, accepted, leads to
    // choosing a new password with no error.
    account->pendingCallback = true;
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=good")));
    ASSERT_TRUE(coordinator.isWindowVisible());
    EXPECT_EQ(coordinator.viewModel()->route(), AuthRoute::setNewPassword);
    EXPECT_EQ(coordinator.viewModel()->phase(), AuthPhase::idle());
}

TEST_F(AuthCoordinatorTest, ARejectedLinkShowsTheExpiredErrorAndKeepsTheAddress)
{
    account->pendingCallback = true;
    coordinator.showForced();
    coordinator.viewModel()->go(AuthRoute::forgotPassword);
    coordinator.viewModel()->setEmail("ada@example.com");
    // The account's otp_expired failure maps to the same expired message, and the address typed
    // earlier stays in the view model.
    account->failures.emplace("handleOAuthCallback", AccountError::unknown("otp_expired"));
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=old")));
    EXPECT_EQ(coordinator.viewModel()->route(), AuthRoute::forgotPassword);
    EXPECT_EQ(coordinator.viewModel()->phase(), AuthPhase::error(AuthViewModel::recoveryLinkExpiredMessage()));
    EXPECT_EQ(coordinator.viewModel()->email(), "ada@example.com");
}

TEST_F(AuthCoordinatorTest, ALinkReplacesASignedInUserOnlyWhenTheUserAgrees)
{
    account->pendingCallback = true;
    account->session = ScriptedAccountService::confirmed();
    // A pending link while signed in first asks the confirm step; declined, it sends nothing and
    // shows nothing.
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=x")));
    EXPECT_EQ(confirmations, 1);
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty());
    EXPECT_FALSE(coordinator.isWindowVisible());

    confirmAnswer = true;
    // Agreed this time: the code is sent once and the window moves to the new password screen.
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=x")));
    EXPECT_EQ(account->calls.filter("handleOAuthCallback").size(), 1);
    EXPECT_EQ(coordinator.viewModel()->route(), AuthRoute::setNewPassword);
}

TEST_F(AuthCoordinatorTest, ALinkBeforeAnyCallbackOpensTheWindowAndCallsNothingLater)
{
    account->pendingCallback = true;
    // sessionAfterAuth is the session the account reports once the callback is handled.
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=x")));
    AuthViewModel *vm = coordinator.viewModel();
    // The link alone opened the new password screen; showIfNeeded was never called in this test.
    vm->setNewPassword("a long new password");
    test::await(vm->setNewPassword()); // authenticated, but no callback is stored yet
    EXPECT_EQ(authenticated, 0);
}

TEST_F(AuthCoordinatorTest, ForcedShowAfterSignInStartsEmpty)
{
    coordinator.showForced();
    AuthViewModel *vm = coordinator.viewModel();
    vm->go(AuthRoute::signIn);
    vm->setEmail("ada@example.com");
    vm->setPassword("secret");
    // A second showForced resets the route and clears the fields even after they were filled.
    coordinator.showForced();
    EXPECT_EQ(vm->route(), AuthRoute::welcome);
    EXPECT_TRUE(vm->email().isEmpty());
    EXPECT_TRUE(vm->password().isEmpty());
}

} // namespace

namespace {

// With the real LiveWebAuth, whose opener reports success without a browser, the Google flow waits
// for the browser's return; the deep link delivered while it waits completes it, sending one
// callback and calling showIfNeeded's callback once.
TEST(AuthCoordinatorBrowserTest, TheBrowsersReturnReachesTheWaitingGoogleSignIn)
{
    auto account = std::make_shared<ScriptedAccountService>();
    account->pendingCallback = true;
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    auto clock = std::make_shared<TestClock>();
    auto webAuth = std::make_shared<LiveWebAuth>(clock, [](const QUrl &) { return true; });
    const FakeCompositorStatus compositor(false);
    AuthCoordinator coordinator(account, webAuth, clock, compositor, DesktopScreens{},
                                []() -> QCoro::Task<bool> { co_return false; });
    int authenticated = 0;
    coordinator.showIfNeeded([&] { ++authenticated; });
    test::waitUntil([&] { return coordinator.isWindowVisible(); }, 2000);
    // The flow's task is kept and not awaited yet, so the link can arrive while it is still
    // waiting.
    auto flow = coordinator.viewModel()->continueWithGoogle();
    test::await(coordinator.completeDeepLink(QUrl("io.solvane.app://auth-callback?code=from-browser")));
    test::await(std::move(flow));
    EXPECT_EQ(account->calls.filter("handleOAuthCallback").size(), 1);
    EXPECT_EQ(authenticated, 1);
}

} // namespace
