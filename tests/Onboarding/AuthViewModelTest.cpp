/*
 * Exercises the sign-in view model against a scripted account service, a test clock and a live
 * web-auth object whose browser opener is injected. The fixture builds all of these and hands them
 * to the view model, which starts on the welcome route. Each test fills fields through setters,
 * moves with go and back, awaits the returned coroutine tasks, then reads the route, the phase,
 * the typed fields, the strings the account service logged in its calls list and how often the
 * authenticated callback ran. The last test destroys the view model while a request is held open,
 * to check that the request's completion touches nothing.
 */
#include "Onboarding/AuthViewModel.h"

#include "Foundation/TestClock.h"
#include "Onboarding/LiveWebAuth.h"
#include "Account/ScriptedAccountService.h"
#include "RunTask.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::ScriptedAccountService;

namespace {

// Each test gets fresh collaborators, so recorded calls, failures and the clock's time never carry
// over between tests.
class AuthViewModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // The opener records every URL the view model asks to open and reports success or failure from
    // browserOpens. The lambda reads opened and browserOpens only when it is called, which is
    // after construction, so it does not matter that they are declared below.
    std::shared_ptr<LiveWebAuth> webAuth = std::make_shared<LiveWebAuth>(clock, [this](const QUrl &url) {
        opened << url;
        return browserOpens;
    });
    int authenticated = 0;
    QList<QUrl> opened;
    bool browserOpens = true;
    // Declared last so that the account, web auth, clock and the authenticated counter it depends
    // on are already constructed. The callback only counts completed authentications.
    AuthViewModel vm{account, webAuth, AuthRoute::welcome, [this] { ++authenticated; }, clock};

    // Lands on the sign-in route before typing, because the route change can clear fields that
    // were filled earlier.
    void fillSignIn(const QString &email = "ada@example.com", const QString &password = "secret")
    {
        vm.go(AuthRoute::signIn);
        vm.setEmail(email);
        vm.setPassword(password);
    }
};

TEST(AuthEmailTest, SyntaxRules)
{
    // Surrounding whitespace, a space in the local part and a second at sign are all accepted. A
    // one-letter top-level label, an empty local part, a domain with no dot, an empty label, a
    // trailing dot and the empty string are all rejected.
    const std::pair<const char *, bool> cases[] = {
        {"  ada@example.com \n", true}, {"a da@example.com", true}, {"ada@exa@mple.com", true},
        {"ada@example.c", false},       {"@example.com", false},    {"ada@example", false},
        {"ada@example..com", false},    {"ada@.example.com", false}, {"ada@example.com.", false},
        {"", false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(AuthViewModel::isValidEmail(text), valid) << text;
}

TEST(AuthMessageTest, EveryFailureHasItsSentence)
{
    // Each known error maps to its own sentence. Unknown codes and a missing error both fall back
    // to the same generic sentence.
    EXPECT_EQ(AuthViewModel::message(AccountError::notAuthenticated()), "Please sign in to continue.");
    EXPECT_EQ(AuthViewModel::message(AccountError::invalidCredentials()), "Incorrect email or password.");
    EXPECT_EQ(AuthViewModel::message(AccountError::emailNotConfirmed()), "Please verify your email to continue.");
    EXPECT_EQ(AuthViewModel::message(AccountError::emailAlreadyRegistered()),
              "An account with this email already exists. Try signing in.");
    EXPECT_EQ(AuthViewModel::message(AccountError::network()), "Network error. Check your connection.");
    EXPECT_EQ(AuthViewModel::message(AccountError::network(BackendReach::localBackendStopped)),
              "Solvane's backend isn't running. Start it with scripts/run, then try again.");
    EXPECT_EQ(AuthViewModel::message(AccountError::network(BackendReach::backendNotAnswering)),
              "Solvane's server isn't answering. Try again in a few minutes.");
    EXPECT_EQ(AuthViewModel::message(AccountError::localBackendOfAnotherUser("127.0.0.1:54421")),
              "The local backend at 127.0.0.1:54421 belongs to another user of this computer, so nothing was sent to "
              "it. Start your own backend, then try again.");
    EXPECT_EQ(AuthViewModel::message(AccountError::unknown("auth_error")), "Something went wrong. Please try again.");
    EXPECT_EQ(AuthViewModel::message(std::nullopt), "Something went wrong. Please try again.");
}

// Length rules count characters rather than UTF-16 units. "1234567é" has eight characters, and
// four emoji plus "1234" make eight characters even though they take twelve units.
TEST_F(AuthViewModelTest, ValidityRulesCountCharacters)
{
    vm.setEmail("ada@example.com");
    vm.setPassword("x");
    EXPECT_TRUE(vm.canSignIn());
    vm.setName("   ");
    vm.setPassword("1234567");
    EXPECT_FALSE(vm.canSignUp());
    vm.setName("Ada");
    EXPECT_FALSE(vm.canSignUp());
    vm.setPassword("1234567é");
    EXPECT_TRUE(vm.canSignUp());
    // Five digits are not enough to verify; elsewhere a six-digit code is accepted.
    vm.setOtpCode("12345");
    EXPECT_FALSE(vm.canVerify());
    vm.setNewPassword(QString::fromUtf8("\U0001F44D\U0001F44D\U0001F44D\U0001F44D") + "1234");
    EXPECT_TRUE(vm.canSetPassword()); // eight characters, twelve UTF-16 units

    // What a too short password says, counted the same way.
    EXPECT_EQ(AuthViewModel::shortPasswordHint(""), std::nullopt);
    EXPECT_EQ(AuthViewModel::shortPasswordHint("1234567"), std::optional<QString>("Use at least 8 characters."));
    // Three emoji plus "123" make six characters (nine units), so the hint still appears.
    EXPECT_EQ(AuthViewModel::shortPasswordHint(QString::fromUtf8("\U0001F44D\U0001F44D\U0001F44D") + "123"),
              std::optional<QString>("Use at least 8 characters."));
    EXPECT_EQ(AuthViewModel::shortPasswordHint("1234567é"), std::nullopt);
}

TEST_F(AuthViewModelTest, NavigationClearsOnlyBetweenTheForms)
{
    // The forgot-password form keeps the email typed on sign-in, but moving from sign-in to
    // sign-up clears the email and the password.
    fillSignIn();
    vm.go(AuthRoute::forgotPassword);
    EXPECT_EQ(vm.email(), "ada@example.com");
    vm.go(AuthRoute::signIn);
    vm.go(AuthRoute::signUp);
    EXPECT_TRUE(vm.email().isEmpty());
    EXPECT_TRUE(vm.password().isEmpty());

    // Leaving the code screen for welcome keeps the email.
    vm.setEmail("b@example.com");
    vm.go(AuthRoute::verifyOTP);
    vm.go(AuthRoute::welcome);
    EXPECT_EQ(vm.email(), "b@example.com");

    vm.back(); // on welcome: nothing
    EXPECT_EQ(vm.route(), AuthRoute::welcome);
    // Each pair is the starting route and the route back() should land on. The reset screens lead
    // back through sign-in.
    const std::pair<AuthRoute, AuthRoute> backs[] = {{AuthRoute::signIn, AuthRoute::welcome},
                                                     {AuthRoute::forgotPassword, AuthRoute::signIn},
                                                     {AuthRoute::checkInbox, AuthRoute::forgotPassword},
                                                     {AuthRoute::setNewPassword, AuthRoute::signIn}};
    for (const auto &[from, to] : backs) {
        vm.go(from);
        vm.back();
        EXPECT_EQ(vm.route(), to);
    }
}

TEST_F(AuthViewModelTest, SignInSendsTheTrimmedAddressAndForgetsThePassword)
{
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    // The padded address must reach the account service trimmed, and the stored email is replaced
    // by the trimmed form.
    fillSignIn("  ada@example.com  ", "secret");
    test::await(vm.signIn());
    EXPECT_TRUE(account->calls.contains("signInEmail:ada@example.com:secret"));
    EXPECT_EQ(vm.email(), "ada@example.com");
    // After success the password is forgotten, the callback has run exactly once and the phase is
    // idle again.
    EXPECT_TRUE(vm.password().isEmpty());
    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(vm.phase(), AuthPhase::idle());
}

TEST_F(AuthViewModelTest, AWrongPasswordShowsItsErrorAndClearsThePassword)
{
    // Failures are keyed by account method name, so only signInEmail fails here.
    account->failures.emplace("signInEmail", AccountError::invalidCredentials());
    fillSignIn();
    test::await(vm.signIn());
    EXPECT_EQ(vm.phase(), AuthPhase::error("Incorrect email or password."));
    EXPECT_EQ(vm.route(), AuthRoute::signIn);
    EXPECT_TRUE(vm.password().isEmpty());
    EXPECT_EQ(authenticated, 0);
}

TEST_F(AuthViewModelTest, AnUnconfirmedAccountConfirmsWithACodeAndCanAskForANewOne)
{
    account->failures.emplace("signInEmail", AccountError::emailNotConfirmed());
    fillSignIn();
    // A not-confirmed error is not shown as an error: the view model routes to the code screen
    // with an idle phase.
    test::await(vm.signIn());
    EXPECT_EQ(vm.route(), AuthRoute::verifyOTP);
    EXPECT_EQ(vm.phase(), AuthPhase::idle());
    // No code was just mailed on this path, so a resend is allowed at once, unlike after sign-up.
    EXPECT_TRUE(vm.canResendSignUpCode());
    test::await(vm.resendSignUpCode());
    EXPECT_TRUE(account->calls.contains("resendSignUpCode:ada@example.com"));

    account->failures.clear();
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    vm.setOtpCode("123456");
    test::await(vm.verifyOTP());
    EXPECT_EQ(authenticated, 1);
    EXPECT_TRUE(vm.otpCode().isEmpty());
    // The code screen reached from sign-in leads back to sign-in.
    vm.back();
    EXPECT_EQ(vm.route(), AuthRoute::signIn);
}

TEST_F(AuthViewModelTest, AfterSignUpTheCodeScreenOffersANewCodeOnceAMinuteAndNamesWhatWentWrong)
{
    vm.go(AuthRoute::signUp);
    vm.setName("Ada");
    vm.setEmail("ada@example.com");
    vm.setPassword("correct horse");
    test::await(vm.signUp());
    ASSERT_EQ(vm.route(), AuthRoute::verifyOTP);
    // Sign-up has just mailed a code: a new one waits a minute.
    EXPECT_EQ(vm.codeResendSeconds(), 60);
    EXPECT_FALSE(vm.canResendSignUpCode());
    // A resend while the countdown runs does not reach the account service at all.
    test::await(vm.resendSignUpCode());
    EXPECT_FALSE(account->calls.contains("resendSignUpCode:ada@example.com"));

    // A wrong code, then the limit: each says so and points at the link.
    const std::pair<AccountError, QString> refusals[] = {
        {AccountError::unknown(AccountService::invalidCodeCode()), AuthViewModel::wrongCodeMessage()},
        {AccountError::unknown(AccountService::rateLimitedCode()), AuthViewModel::tooManyCodesMessage()},
        {AccountError::network(), "Network error. Check your connection."},
    };
    for (const auto &[error, text] : refusals) {
        account->failures.insert_or_assign("verifyEmailOTP", error);
        vm.setOtpCode("111111");
        test::await(vm.verifyOTP());
        EXPECT_EQ(vm.phase(), AuthPhase::error(text));
        EXPECT_EQ(vm.route(), AuthRoute::verifyOTP);
    }
    EXPECT_TRUE(AuthViewModel::wrongCodeMessage().startsWith("That code isn't right."));
    // The voided code does not come back with time: the words send the user
    // to Resend, not to waiting.
    EXPECT_TRUE(AuthViewModel::tooManyCodesMessage().startsWith("Too many attempts."));
    EXPECT_TRUE(AuthViewModel::tooManyCodesMessage().contains("Resend code"));
    EXPECT_FALSE(AuthViewModel::tooManyCodesMessage().contains("Try again in a minute"));

    // After 59 seconds one second is left; one more makes a resend possible.
    clock->advance(seconds(59));
    EXPECT_EQ(vm.codeResendSeconds(), 1);
    clock->advance(seconds(1));
    EXPECT_TRUE(vm.canResendSignUpCode());
    test::await(vm.resendSignUpCode());
    EXPECT_TRUE(account->calls.contains("resendSignUpCode:ada@example.com"));
    // A successful resend clears the previous code error and restarts the countdown at 60.
    EXPECT_EQ(vm.phase(), AuthPhase::idle()) << "the error of the old code goes";
    EXPECT_EQ(vm.codeResendSeconds(), 60) << "the count starts again";

    // Mailing again too soon, as the server counts it.
    clock->advance(seconds(60));
    account->failures.insert_or_assign("resendSignUpCode", AccountError::unknown(AccountService::rateLimitedCode()));
    test::await(vm.resendSignUpCode());
    // A rate-limited resend gets its own sentence, different from tooManyCodesMessage used for
    // verification.
    EXPECT_EQ(vm.phase(), AuthPhase::error("Too many attempts. Try again in a minute."));

    account->failures.clear();
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    vm.setOtpCode("123456");
    test::await(vm.verifyOTP());
    EXPECT_EQ(authenticated, 1);
}

TEST_F(AuthViewModelTest, ASessionWithAnUnconfirmedAddressGoesToTheCodeScreen)
{
    // The session exists but reports an unconfirmed address, which is routed to the code screen
    // just as a not-confirmed error is.
    account->sessionAfterAuth = ScriptedAccountService::confirmed(false);
    fillSignIn();
    test::await(vm.signIn());
    EXPECT_EQ(vm.route(), AuthRoute::verifyOTP);
    vm.back();
    EXPECT_EQ(vm.route(), AuthRoute::signIn);
}

TEST_F(AuthViewModelTest, SignUpWithoutASessionAsksForTheCodeAndBackReturnsToSignUp)
{
    vm.go(AuthRoute::signUp);
    // The padded name is sent trimmed, as "Ada" in the logged call, but the field keeps exactly
    // what was typed.
    vm.setName(" Ada ");
    vm.setEmail("ada@example.com");
    vm.setPassword("correct horse");
    test::await(vm.signUp());
    EXPECT_TRUE(account->calls.contains("signUpEmail:ada@example.com:correct horse:Ada")) << "the name goes along";
    EXPECT_EQ(vm.route(), AuthRoute::verifyOTP);
    EXPECT_EQ(vm.phase(), AuthPhase::idle());
    // From the code screen reached by sign-up, back() returns to sign-up with the name and email
    // kept and the password cleared.
    vm.back();
    EXPECT_EQ(vm.route(), AuthRoute::signUp);
    EXPECT_EQ(vm.name(), " Ada ");
    EXPECT_EQ(vm.email(), "ada@example.com");
    EXPECT_TRUE(vm.password().isEmpty());
}

TEST_F(AuthViewModelTest, RequestsWhoseConditionFailsDoNothing)
{
    vm.setEmail("ada@example.com");
    // Both lengths fail the code rule, so neither attempt reaches the service.
    for (const char *code : {"12345", "1234567"}) {
        vm.setOtpCode(code);
        test::await(vm.verifyOTP());
    }
    test::await(vm.signIn()); // no password
    // No request was made, and none changed the phase.
    EXPECT_TRUE(account->calls.isEmpty());
    EXPECT_EQ(vm.phase(), AuthPhase::idle());
}

TEST_F(AuthViewModelTest, ASecondRequestWhileOneRunsIsDropped)
{
    // hold keeps signInEmail pending until release, so the first request stays submitting.
    account->hold("signInEmail");
    fillSignIn();
    auto first = vm.signIn();
    EXPECT_TRUE(vm.phase().isSubmitting());
    // The second request returns without waiting and without calling the service; awaiting it here
    // would hang otherwise.
    test::await(vm.signIn());
    account->release("signInEmail");
    test::await(std::move(first));
    // Only the first request reached the service.
    EXPECT_EQ(account->calls.count("signInEmail:ada@example.com:secret"), 1);
}

TEST_F(AuthViewModelTest, FinishingWithoutASessionAsksToSignIn)
{
    // No session was scripted, so updating the password ends in the not-authenticated sentence.
    // The typed new password is cleared even on failure.
    vm.go(AuthRoute::setNewPassword);
    vm.setNewPassword("a new password");
    test::await(vm.setNewPassword());
    EXPECT_EQ(vm.phase(), AuthPhase::error("Please sign in to continue."));
    EXPECT_TRUE(vm.newPassword().isEmpty());
}

TEST_F(AuthViewModelTest, TheResendCountdownRunsFromSixtyAndRestarts)
{
    vm.go(AuthRoute::forgotPassword);
    vm.setEmail("ada@example.com");
    // Sending the reset moves to the check-inbox screen and starts the 60-second countdown.
    test::await(vm.sendReset());
    EXPECT_EQ(vm.route(), AuthRoute::checkInbox);
    EXPECT_EQ(vm.resendSeconds(), 60);
    test::await(vm.resendReset()); // still counting: nothing
    EXPECT_EQ(account->calls.count("sendPasswordResetEmail:ada@example.com"), 1);
    clock->advance(seconds(59));
    EXPECT_EQ(vm.resendSeconds(), 1);
    clock->advance(seconds(1));
    EXPECT_EQ(vm.resendSeconds(), 0);
    test::await(vm.resendReset());
    EXPECT_EQ(account->calls.count("sendPasswordResetEmail:ada@example.com"), 2);
    EXPECT_EQ(vm.resendSeconds(), 60);
    // Going well past the limit leaves the count at zero. pendingSleeps of zero shows that the
    // countdown holds no sleep on the clock after it ends.
    clock->advance(seconds(120));
    EXPECT_EQ(vm.resendSeconds(), 0);
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

TEST_F(AuthViewModelTest, GoogleSignInExchangesTheCallbackTheBrowserBrings)
{
    account->sessionAfterAuth = ScriptedAccountService::confirmed();
    vm.go(AuthRoute::signIn);
    // Starting the flow opens exactly one URL and leaves the view model waiting for the browser's
    // callback.
    auto flow = vm.continueWithGoogle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(vm.isWaitingForBrowser());
    // deliver returns false for a URL with another scheme and leaves the flow waiting. The
    // app-scheme URL is accepted and passed to the account service whole, query and fragment
    // included.
    EXPECT_FALSE(webAuth->deliver(QUrl("https://example.com/?code=x"))); // another scheme: not ours
    EXPECT_TRUE(webAuth->deliver(QUrl("io.solvane.app://auth-callback?code=abc#frag")));
    test::await(std::move(flow));
    EXPECT_TRUE(account->calls.contains("handleOAuthCallback:io.solvane.app://auth-callback?code=abc#frag"));
    EXPECT_EQ(authenticated, 1);
    EXPECT_FALSE(vm.isWaitingForBrowser());
}

TEST_F(AuthViewModelTest, GivingUpTheBrowserOrItsTimeLimitShowsTheGenericError)
{
    vm.go(AuthRoute::signIn);
    // Cancelling ends the flow with the generic sentence.
    auto flow = vm.continueWithGoogle();
    vm.cancelBrowserSignIn();
    test::await(std::move(flow));
    EXPECT_EQ(vm.phase(), AuthPhase::error("Something went wrong. Please try again."));

    auto second = vm.continueWithGoogle();
    // Advancing the clock by the time limit ends the second flow the same way, and web auth is
    // then no longer pending.
    clock->advance(seconds(LiveWebAuth::timeLimitSeconds));
    test::await(std::move(second));
    EXPECT_EQ(vm.phase(), AuthPhase::error("Something went wrong. Please try again."));
    EXPECT_FALSE(webAuth->isPending());

    // When the browser cannot open, the flow fails at once with the generic sentence. In none of
    // the three cases is a callback exchanged with the account service.
    browserOpens = false;
    test::await(vm.continueWithGoogle());
    EXPECT_EQ(vm.phase(), AuthPhase::error("Something went wrong. Please try again."));
    EXPECT_TRUE(account->calls.filter("handleOAuthCallback").isEmpty());
}

TEST_F(AuthViewModelTest, ClearingForgetsEverythingTyped)
{
    fillSignIn();
    vm.setOtpCode("123456");
    vm.setNewPassword("something long");
    vm.setName("Ada");
    // clearAll empties every typed field, including those of forms not currently shown.
    vm.clearAll();
    for (const QString &field : {vm.email(), vm.password(), vm.name(), vm.otpCode(), vm.newPassword()})
        EXPECT_TRUE(field.isEmpty());
}

} // namespace

// The sign-in window may close, and its view model go, while a request is
// with the backend: what comes back then reaches nothing and starts nothing.
TEST(AuthViewModelLifetimeTest, AViewModelGoneWhileItsRequestIsPendingIsLeftAlone)
{
    struct Case
    {
        // Label for the trace message only; it also picks the session scripted for the sign-up
        // cases.
        const char *request;
        // The account call held open; "currentSession" is the check of the
        // session that follows a successful request.
        const char *held;
        // Puts the view model where its request's conditions hold, so the request is actually
        // sent.
        std::function<void(AuthViewModel &)> fill;
        std::function<QCoro::Task<void>(AuthViewModel &)> start;
    };
    const auto signInForm = [](AuthViewModel &vm) {
        vm.go(AuthRoute::signIn);
        vm.setEmail("ada@example.com");
        vm.setPassword("secret");
    };
    const auto signUpForm = [](AuthViewModel &vm) {
        vm.go(AuthRoute::signUp);
        vm.setName("Ada");
        vm.setEmail("ada@example.com");
        vm.setPassword("correct horse");
    };
    // Each request is held either at its own account call or at the session check that follows it,
    // so both pending points are covered.
    const Case cases[] = {
        {"sign-in", "signInEmail", signInForm, [](AuthViewModel &vm) { return vm.signIn(); }},
        {"sign-in", "currentSession", signInForm, [](AuthViewModel &vm) { return vm.signIn(); }},
        {"sign-up", "signUpEmail", signUpForm, [](AuthViewModel &vm) { return vm.signUp(); }},
        {"sign-up", "currentSession", signUpForm, [](AuthViewModel &vm) { return vm.signUp(); }},
        {"code", "verifyEmailOTP",
         [](AuthViewModel &vm) {
             vm.setEmail("ada@example.com");
             vm.setOtpCode("123456");
         },
         [](AuthViewModel &vm) { return vm.verifyOTP(); }},
        {"code", "currentSession",
         [](AuthViewModel &vm) {
             vm.setEmail("ada@example.com");
             vm.setOtpCode("123456");
         },
         [](AuthViewModel &vm) { return vm.verifyOTP(); }},
        {"resend", "resendSignUpCode", [](AuthViewModel &vm) { vm.setEmail("ada@example.com"); },
         [](AuthViewModel &vm) { return vm.resendSignUpCode(); }},
        {"reset", "sendPasswordResetEmail", [](AuthViewModel &vm) { vm.setEmail("ada@example.com"); },
         [](AuthViewModel &vm) { return vm.sendReset(); }},
        {"new password", "updatePassword", [](AuthViewModel &vm) { vm.setNewPassword("a new password"); },
         [](AuthViewModel &vm) { return vm.setNewPassword(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.request) + " held at " + c.held);
        auto account = std::make_shared<ScriptedAccountService>();
        // The sign-up cases get a session with an unconfirmed address; every other case gets a
        // confirmed one.
        account->sessionAfterAuth = ScriptedAccountService::confirmed(c.request != std::string("sign-up"));
        auto clock = std::make_shared<TestClock>();
        int authenticated = 0;
        // No web auth is given, since no case uses the browser flow.
        auto vm = std::make_unique<AuthViewModel>(account, nullptr, AuthRoute::welcome, [&] { ++authenticated; }, clock);
        c.fill(*vm);
        const bool heldSession = c.held == std::string("currentSession");
        // The session check waits on a Waker until it is fired; any other call is held by name.
        if (heldSession)
            account->sessionGate = std::make_shared<Waker>();
        else
            account->hold(c.held);
        auto request = c.start(*vm);
        ASSERT_TRUE(vm->phase().isSubmitting());
        ASSERT_FALSE(account->calls.isEmpty());
        // The last logged call starting with the held name shows that the request stopped exactly
        // where it was meant to.
        ASSERT_TRUE(account->calls.last().startsWith(c.held));
        // Snapshot of everything asked so far, compared after the view model is gone.
        const QStringList asked = account->calls;

        // Destroys the view model while its request is still pending.
        vm.reset();
        if (heldSession)
            account->sessionGate->fire(true);
        else
            account->release(c.held);
        // The request must finish within runWithin's limit even though its view model no longer
        // exists.
        EXPECT_TRUE(test::runWithin(std::move(request)));
        // Once the view model is gone, the completion makes no further account calls, never runs
        // the callback and starts no countdown on the clock.
        EXPECT_EQ(account->calls, asked) << "nothing more is asked of the account";
        EXPECT_EQ(authenticated, 0);
        EXPECT_EQ(clock->pendingSleeps(), 0) << "no countdown starts";
    }
}

