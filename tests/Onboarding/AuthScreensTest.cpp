/*
 * Exercises the sign-in screens that AuthRootView builds over an AuthViewModel: which screen each
 * route shows, when each form is enabled and sent, keyboard reach and focus, resend countdowns,
 * and, on a full window, contrast and rendering checks. Most tests share the fixture's view model
 * and root view and move between screens with vm.go; controls are found by object name, so widget
 * names are part of what these tests rely on. Requests reach a ScriptedAccountService that records
 * each call as a string and can hold, release or fail a named call, and test::fence runs queued
 * work before each check. Image tests build a window with RoomyWindowChrome at 900 by 700 in light
 * and dark palettes and write PNGs under renders/signin in the working directory.
 */
#include "Onboarding/AuthScreens.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillFieldBase.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/RevealToggle.h"
#include "DesignSystem/RoomyWindowChrome.h"
#include "Foundation/TestClock.h"
#include "Onboarding/AuthControls.h"
#include "Onboarding/AuthViewModel.h"
#include "Onboarding/WebAuthenticating.h"
#include "Account/ScriptedAccountService.h"
#include "Platform/DesktopEffects/FakeCompositorStatus.h"
#include "Contrast.h"
#include "Fence.h"
#include "RenderCheck.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <tuple>

using namespace solvane;
using solvane::test::ScriptedAccountService;

namespace {

// Takes the addresses the application asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Registers this object as the https handler of QDesktopServices, so opening a link calls open
    // by its name instead of starting a browser; the destructor removes the handler again.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList urls;

public slots:
    // The slot's name must match the string given to setUrlHandler, or links are not delivered
    // here.
    void open(const QUrl &url) { urls << url.toString(); }
};

class AuthScreensTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    // The view model starts on welcome, with web auth unavailable, a no-op completion callback and
    // its own TestClock; root is declared after vm, so it is built on a view model that already
    // exists and destroyed before it.
    AuthViewModel vm{account, std::make_shared<UnavailableWebAuth>(), AuthRoute::welcome, [] {},
                     std::make_shared<TestClock>()};
    AuthRootView root{&vm};

    template<typename T>
    T *find(const char *name) const
    {
        // Searches the whole root tree, so a name used on both an old and a new screen can still
        // find the old screen's widget until it is deleted.
        return root.findChild<T *>(QString::fromLatin1(name));
    }
    // Pill fields wrap a QLineEdit; text is set and keys are sent to that child.
    static QLineEdit *input(PillFieldBase *field) { return field->findChild<QLineEdit *>(); }
    // Every call the form queued has run, and every call those queued.
    void fence() { test::fence(); }
};

TEST_F(AuthScreensTest, TheRootShowsTheScreenOfTheRoute)
{
    EXPECT_NE(qobject_cast<WelcomeScreen *>(root.screen()), nullptr);
    find<PrimaryButton>("startButton")->click();
    EXPECT_EQ(vm.route(), AuthRoute::signIn);
    EXPECT_NE(qobject_cast<SignInScreen *>(root.screen()), nullptr);
    vm.go(AuthRoute::checkInbox);
    EXPECT_NE(qobject_cast<CheckInboxScreen *>(root.screen()), nullptr);
}

TEST_F(AuthScreensTest, SignInIsEnabledByTheFormAndReturnSubmitsItOnce)
{
    vm.go(AuthRoute::signIn);
    auto *button = find<PrimaryButton>("signInButton");
    QLineEdit *email = input(find<PillFieldBase>("emailField"));
    QLineEdit *password = input(find<PillFieldBase>("passwordField"));
    // The button stays disabled with both fields empty and with only the address filled.
    EXPECT_FALSE(button->isEnabled());
    email->setText("ada@example.com");
    EXPECT_FALSE(button->isEnabled());
    // Return in an incomplete form must send nothing, just as the disabled button would.
    QTest::keyClick(email, Qt::Key_Return);
    fence();
    EXPECT_TRUE(account->calls.isEmpty()) << "an incomplete form is not sent";
    password->setText("x");
    EXPECT_TRUE(button->isEnabled());
    // Typing updates the view model at once, without a submit.
    EXPECT_EQ(vm.password(), "x");

    // Return in the password field, then in the address field (Enter on the
    // keypad too); a second press while the first runs sends nothing more.
    // The answer is a wrong password, so the form stays for the next round.
    account->failures.emplace("signInEmail", AccountError::invalidCredentials());
    for (const auto &[field, key] : {std::pair{password, Qt::Key_Return}, std::pair{email, Qt::Key_Enter}}) {
        account->calls.clear();
        password->setText("x"); // a refused password is not kept
        ASSERT_TRUE(button->isEnabled());
        // hold keeps signInEmail pending, so the second key press arrives while the first request
        // runs; the button is disabled meanwhile and the recorded calls show one request only.
        account->hold("signInEmail");
        QTest::keyClick(field, key);
        fence();
        EXPECT_FALSE(button->isEnabled());
        QTest::keyClick(field, key);
        fence();
        EXPECT_EQ(account->calls, QStringList{"signInEmail:ada@example.com:x"});
        // Releasing lets the held call finish with the scripted invalid credentials failure before
        // the next round starts.
        account->release("signInEmail");
        fence();
    }
}

// Every form goes as its button would on Return in its last field: nothing
// while the form is incomplete, the request once it is.
TEST_F(AuthScreensTest, ReturnInTheLastFieldSendsEachForm)
{
    // One form: its route, the object name of its last field, a filler for the other fields, a
    // value that completes the form, and the call string expected.
    struct Case
    {
        AuthRoute route;
        const char *lastField;
        std::function<void()> fillRest;
        const char *complete;
        const char *call;
    };
    const Case cases[] = {
        {AuthRoute::signUp, "passwordField",
         [&] {
             input(find<PillFieldBase>("nameField"))->setText("Ada");
             input(find<PillFieldBase>("emailField"))->setText("ada@example.com");
         },
         "correct horse", "signUpEmail:ada@example.com:correct horse:Ada"},
        {AuthRoute::forgotPassword, "emailField", [] {}, "ada@example.com", "sendPasswordResetEmail:ada@example.com"},
        {AuthRoute::setNewPassword, "newPasswordField", [] {}, "battery staple", "updatePassword:battery staple"},
    };
    for (const Case &c : cases) {
        vm.go(c.route);
        // The screen left behind goes, so names find the new screen's fields.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        account->calls.clear();
        c.fillRest();
        QLineEdit *last = input(find<PillFieldBase>(c.lastField));
        ASSERT_NE(last, nullptr) << c.lastField;
        // "short" leaves every form incomplete: five characters is too short a password and is not
        // an address.
        last->setText("short");
        QTest::keyClick(last, Qt::Key_Return);
        fence();
        EXPECT_TRUE(account->calls.isEmpty()) << c.call << ": an incomplete form is not sent";
        last->setText(QString::fromLatin1(c.complete));
        QTest::keyClick(last, Qt::Key_Return);
        fence();
        // Only the first recorded call is compared.
        EXPECT_EQ(account->calls.value(0), QString::fromLatin1(c.call));
    }
}

// The keyboard walks the welcome page and the sign-in page's links as the
// mouse does: Tab stops at each one, shows it, and Return or Space opens it.
TEST_F(AuthScreensTest, TabReachesEveryLinkAndReturnOrSpaceOpensIt)
{
    OpenedUrls opened;
    root.resize(600, 700);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    // Presses Tab count times, from the focused widget or the root if none, and returns the
    // accessible name of the widget focused after each press.
    const auto tabStops = [&](int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : static_cast<QWidget *>(&root), Qt::Key_Tab);
            focused = QApplication::focusWidget();
            names << (focused ? focused->accessibleName() : QString());
        }
        return names;
    };
    // Four presses from the start of the welcome page must pass both legal links.
    const QStringList welcome = tabStops(4);
    EXPECT_TRUE(welcome.contains(QStringLiteral("Terms of Service"))) << welcome.join(", ").toStdString();
    EXPECT_TRUE(welcome.contains(QStringLiteral("Privacy Policy"))) << welcome.join(", ").toStdString();

    for (const auto &[name, key, url] :
         {std::tuple{"termsLink", Qt::Key_Return, "https://solvane.app/legal/terms"},
          std::tuple{"privacyLink", Qt::Key_Space, "https://solvane.app/legal/privacy"}}) {
        auto *link = find<LinkButton>(name);
        ASSERT_NE(link, nullptr) << name;
        link->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(link->hasFocus()) << name;
        // The focus shows: the link looks otherwise than without it.
        const QImage focused = link->grab().toImage();
        link->clearFocus();
        EXPECT_NE(focused, link->grab().toImage()) << name << " shows no focus";
        link->setFocus(Qt::TabFocusReason);
        opened.urls.clear();
        // Return opens the terms link and Space the privacy link; each must ask the desktop for
        // exactly its one address.
        QTest::keyClick(link, key);
        EXPECT_EQ(opened.urls, QStringList{QString::fromLatin1(url)}) << name;
    }

    // "Sign up" opens on Return as well as on Space.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // go is called each round, so the Space round starts from the sign-in screen again.
        vm.go(AuthRoute::signIn);
        auto *signUp = find<LinkButton>("signUpLink");
        ASSERT_NE(signUp, nullptr);
        signUp->setFocus(Qt::TabFocusReason);
        QTest::keyClick(signUp, key);
        EXPECT_EQ(vm.route(), AuthRoute::signUp) << (key == Qt::Key_Return ? "Return" : "Space");
    }
}

TEST_F(AuthScreensTest, TheCodeScreenSubmitsEachCompleteCodeOnce)
{
    vm.setEmail("ada@example.com");
    vm.go(AuthRoute::verifyOTP);
    account->failures.emplace("verifyEmailOTP", AccountError::unknown("otp_expired"));
    auto *edit = find<OTPField>("codeField")->findChild<QLineEdit *>();
    // The letter is dropped, leaving five digits, so nothing is sent yet.
    QTest::keyClicks(edit, "12a345");
    fence();
    EXPECT_TRUE(account->calls.isEmpty());
    // The sixth digit completes the code and sends it at once; the scripted otp_expired failure
    // then marks both the phase and the field as in error.
    QTest::keyClicks(edit, "6");
    fence();
    EXPECT_EQ(account->calls, QStringList{"verifyEmailOTP:ada@example.com:123456"});
    EXPECT_TRUE(vm.phase().isError());
    EXPECT_TRUE(find<OTPField>("codeField")->hasError());
    EXPECT_TRUE(vm.otpCode().isEmpty()); // a used code is not kept

    QTest::keyClicks(edit, "123456"); // the same code again: not resubmitted by itself
    fence();
    EXPECT_EQ(account->calls.size(), 1);
    find<PrimaryButton>("verifyButton")->click(); // the button sends it
    fence();
    EXPECT_EQ(account->calls.size(), 2);
    // A different complete code is sent on its own, making three calls.
    QTest::keyClicks(edit, "654321");
    fence();
    EXPECT_EQ(account->calls.size(), 3);
}

TEST(AuthCodeScreenTest, AfterSignUpResendCodeCountsDownThenMailsANewCode)
{
    auto account = std::make_shared<ScriptedAccountService>();
    auto clock = std::make_shared<TestClock>();
    AuthViewModel vm{account, std::make_shared<UnavailableWebAuth>(), AuthRoute::signUp, [] {}, clock};
    AuthRootView root{&vm};
    vm.setName("Ada");
    vm.setEmail("ada@example.com");
    vm.setPassword("correct horse");
    // signUp moves to the code screen and starts the 60 second resend wait on the shared
    // TestClock.
    test::await(vm.signUp());
    ASSERT_NE(qobject_cast<OTPVerifyScreen *>(root.screen()), nullptr);
    auto *link = root.findChild<LinkButton *>(QStringLiteral("resendCodeLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisibleTo(&root));
    EXPECT_FALSE(link->isEnabled());
    // The countdown lives in the link's accessible name; while it runs the link is disabled and a
    // click sends nothing.
    EXPECT_EQ(link->accessibleName(), "Resend code (60s)");
    link->click();
    test::fence();
    EXPECT_FALSE(account->calls.contains("resendSignUpCode:ada@example.com"));

    // Sixty seconds later the link is enabled, its label is plain, and its size hint is wide
    // enough for that label.
    clock->advance(seconds(60));
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(link->accessibleName(), "Resend code");
    EXPECT_GE(link->sizeHint().width(), link->fontMetrics().horizontalAdvance("Resend code"));
    link->click();
    EXPECT_TRUE(test::waitUntil([&] { return account->calls.contains("resendSignUpCode:ada@example.com"); }, 1000));
    // A resend restarts the wait at 60 seconds.
    EXPECT_EQ(link->accessibleName(), "Resend code (60s)");
    // The label shows seconds only above zero: 0 gives the plain label, 9 gives the count.
    EXPECT_EQ(OTPVerifyScreen::resendCodeLabel(0), "Resend code");
    EXPECT_EQ(OTPVerifyScreen::resendCodeLabel(9), "Resend code (9s)");
}

TEST_F(AuthScreensTest, CheckInboxTextsAndTheResendLabel)
{
    // An empty address falls back to the words "your email"; a given one goes in as typed, leading
    // space included, hence the two spaces.
    EXPECT_TRUE(CheckInboxScreen::text("").startsWith("Thanks! If your email matches"));
    EXPECT_TRUE(CheckInboxScreen::text(" a b@c.de").startsWith("Thanks! If  a b@c.de matches"));
    EXPECT_EQ(CheckInboxScreen::resendLabel(0), "Resend email");
    // 0 gives the plain label, any other value a count in seconds.
    EXPECT_EQ(CheckInboxScreen::resendLabel(60), "Resend (60s)");
    EXPECT_EQ(OTPVerifyScreen::subtitle(""), "Enter the 6-digit code we emailed to your email.");
}

TEST_F(AuthScreensTest, OnlyTheThreeInnerScreensHaveABackControl)
{
    // Only forgotPassword, checkInbox and verifyOTP have a child named backButton; the other four
    // routes must have none.
    const std::pair<AuthRoute, bool> routes[] = {
        {AuthRoute::welcome, false},       {AuthRoute::signIn, false},    {AuthRoute::signUp, false},
        {AuthRoute::forgotPassword, true}, {AuthRoute::checkInbox, true}, {AuthRoute::verifyOTP, true},
        {AuthRoute::setNewPassword, false}};
    for (const auto &[route, hasBack] : routes) {
        vm.go(route);
        // The route is printed as a number in the failure message.
        EXPECT_EQ(root.screen()->findChild<QWidget *>("backButton") != nullptr, hasBack) << int(route);
    }
}

// Every button and link of every screen is reached by Tab, as are the
// fields: the window is passed by keyboard alone.
TEST_F(AuthScreensTest, EveryButtonAndLinkIsReachedByTab)
{
    const AuthRoute routes[] = {AuthRoute::welcome,        AuthRoute::signIn,     AuthRoute::signUp,
                                AuthRoute::forgotPassword, AuthRoute::checkInbox, AuthRoute::verifyOTP,
                                AuthRoute::setNewPassword};
    int buttons = 0;
    for (AuthRoute route : routes) {
        vm.go(route);
        for (QAbstractButton *button : root.screen()->findChildren<QAbstractButton *>()) {
            if (qobject_cast<RevealToggle *>(button))
                continue; // the password's eye: a mouse aid, the field is typed in either way
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus)
                << button->accessibleName().toStdString() << " on " << int(route);
            ++buttons;
        }
    }
    // At least 12 buttons over seven screens, so the check cannot pass by finding none.
    EXPECT_GE(buttons, 12);
}

// A new password too short to be taken says so under its field while the
// button stays grey; nothing is said before the first character.
TEST_F(AuthScreensTest, ATooShortNewPasswordSaysWhyTheButtonStaysGrey)
{
    // Each screen whose new password is checked for length, with its field and button names.
    const std::tuple<AuthRoute, const char *, const char *> screens[] = {
        {AuthRoute::signUp, "passwordField", "createAccountButton"},
        {AuthRoute::setNewPassword, "newPasswordField", "updatePasswordButton"},
    };
    for (const auto &[route, fieldName, buttonName] : screens) {
        vm.go(route);
        // Name and address are filled so only the password decides whether the button is enabled.
        vm.setName("Ada");
        vm.setEmail("ada@example.com");
        auto *field = find<PillFieldBase>(fieldName);
        auto *button = find<PrimaryButton>(buttonName);
        ASSERT_TRUE(field && button) << fieldName;
        // Empty: no message and disabled; seven characters: the message and still disabled; eight:
        // no message and enabled, so the minimum is 8.
        const struct
        {
            const char *typed;
            std::optional<QString> said;
            bool enabled;
        } steps[] = {
            {"", std::nullopt, false},
            {"seven77", QStringLiteral("Use at least 8 characters."), false},
            {"eight888", std::nullopt, true},
        };
        for (const auto &step : steps) {
            input(field)->setText(QString::fromLatin1(step.typed));
            EXPECT_EQ(field->error(), step.said) << fieldName << " with " << step.typed;
            EXPECT_EQ(button->isEnabled(), step.enabled) << fieldName << " with " << step.typed;
        }
        input(field)->clear();
    }
}

// Every link and button title of every screen reads at 4.5 : 1 or better
// against what is behind it, light and dark, with the appearance coming from
// the application's palette as the desktop sets it.
TEST_F(AuthScreensTest, EveryLinkAndButtonTitleIsReadable)
{
    // The application palette is changed per appearance and put back after both.
    const QPalette saved = QApplication::palette();
    const AuthRoute routes[] = {AuthRoute::welcome,    AuthRoute::signIn,     AuthRoute::signUp,
                                AuthRoute::forgotPassword, AuthRoute::checkInbox, AuthRoute::verifyOTP,
                                AuthRoute::setNewPassword};
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        QApplication::setPalette(DSAppearance::palette(appearance));
        ScriptedAccountService::confirmed();
        AuthViewModel model(account, std::make_shared<UnavailableWebAuth>(), AuthRoute::welcome, [] {},
                            std::make_shared<TestClock>());
        const FakeCompositorStatus compositor(false);
        QWidget window;
        // The window gets the same chrome and size as the real one, so what is measured matches
        // what is shown.
        RoomyWindowChrome::apply(&window, compositor);
        auto *view = new AuthRootView(&model);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        RoomyWindowChrome::resizeBody(&window, QSize(900, 700), true);
        window.show();
        int measured = 0;
        for (AuthRoute route : routes) {
            model.go(route);
            // Fields are filled so buttons that need a complete form are enabled and measured;
            // hidden, disabled and untitled buttons are skipped below.
            model.setEmail("ada@example.com");
            model.setPassword("correct horse battery");
            model.setName("Ada");
            // processEvents lets layout and painting catch up before the grab.
            QCoreApplication::processEvents();
            const QImage image = window.grab().toImage();
            for (QAbstractButton *button : view->screen()->findChildren<QAbstractButton *>()) {
                if (!button->isVisibleTo(&window) || !button->isEnabled() || button->text().isEmpty())
                    continue;
                // The button's area in window coordinates, so it can be cut from the whole
                // window's image.
                const QRect area(button->mapTo(&window, QPoint(0, 0)), button->size());
                // measureContrast gives the ratio with the ink and background colours it found,
                // which a failure prints.
                const test::MeasuredContrast contrast = test::measureContrast(image, area);
                EXPECT_GE(contrast.ratio, 4.5)
                    << "\"" << button->text().toStdString() << "\" on " << int(route) << ", "
                    << (appearance == Appearance::Dark ? "dark" : "light") << ": ink "
                    << contrast.ink.name().toStdString() << " on " << contrast.background.name().toStdString();
                ++measured;
            }
        }
        // At least 8 titles measured per appearance, so an empty search does not pass.
        EXPECT_GE(measured, 8);
    }
    QApplication::setPalette(saved);
}

// The sign-in window as the desktop's appearance gives it, light or dark, at
// its real size, on the welcome screen.
struct AuthWindow
{
    // Members are built in declaration order, so the palette is in place before the model and the
    // window; the body then applies the chrome, which uses compositor, and puts the root view in a
    // layout that gives it the window as parent.
    AuthWindow(std::shared_ptr<ScriptedAccountService> account, Appearance appearance)
        : palette(DSAppearance::palette(appearance))
        , model(std::move(account), std::make_shared<UnavailableWebAuth>(), AuthRoute::welcome, [] {},
                std::make_shared<TestClock>())
    {
        RoomyWindowChrome::apply(&window, compositor);
        view = new AuthRootView(&model);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        RoomyWindowChrome::resizeBody(&window, QSize(900, 700), true);
        window.show();
    }

    // The appearance as the application gives it, before the window is built.
    const test::ScopedApplicationPalette palette;
    AuthViewModel model;
    const FakeCompositorStatus compositor{false};
    QWidget window;
    // Owned by the window through the layout; kept to reach the current screen.
    AuthRootView *view = nullptr;
};

// Names the appearance in file names and traces.
const char *modeName(Appearance appearance)
{
    return appearance == Appearance::Dark ? "dark" : "light";
}

// Every screen, light and dark, in the real window size (build/renders/signin);
// the two that take a new password also with one too short, its hint shown.
TEST_F(AuthScreensTest, RendersForReview)
{
    // Renders go into renders/signin under the working directory, created if missing.
    const QString dir = QDir::current().absoluteFilePath("renders/signin");
    QDir().mkpath(dir);
    const struct
    {
        AuthRoute route;
        const char *name;
        const char *passwordField = nullptr; // typed in too short
    } shots[] = {
        {AuthRoute::welcome, "welcome"},
        {AuthRoute::signIn, "sign-in"},
        {AuthRoute::signUp, "sign-up"},
        {AuthRoute::signUp, "sign-up-short-password", "passwordField"},
        {AuthRoute::forgotPassword, "forgot"},
        {AuthRoute::checkInbox, "check-inbox"},
        {AuthRoute::verifyOTP, "verify"},
        {AuthRoute::setNewPassword, "new-password"},
        {AuthRoute::setNewPassword, "new-password-short-password", "newPasswordField"},
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        ScriptedAccountService::confirmed();
        AuthWindow shown(account, appearance);
        for (const auto &shot : shots) {
            SCOPED_TRACE(std::string(shot.name) + "-" + modeName(appearance));
            shown.model.go(shot.route);
            // The forgot-password shot shows the expired-link error state.
            if (shot.route == AuthRoute::forgotPassword)
                shown.model.showRecoveryLinkExpired();
            shown.model.setEmail("ada@example.com");
            if (shot.passwordField) {
                auto *field = shown.view->screen()->findChild<PillFieldBase *>(QString::fromLatin1(shot.passwordField));
                ASSERT_TRUE(field);
                // Seven characters, one under the minimum, so the hint label must be visible under
                // the field.
                input(field)->setText(QStringLiteral("seven77"));
                QCoreApplication::processEvents();
                bool hinted = false;
                for (QLabel *line : field->findChildren<QLabel *>())
                    hinted = hinted || (line->text() == "Use at least 8 characters." && line->isVisibleTo(&shown.window));
                EXPECT_TRUE(hinted) << "no hint under the password";
            }
            QCoreApplication::processEvents();
            const QString file = QString("%1/%2-%3.png").arg(dir, shot.name, modeName(appearance));
            const QImage picture = shown.window.grab().toImage();
            // renderFaults inspects the window and its image; any fault it lists fails the shot,
            // but the PNG is still saved.
            const QStringList faults = test::renderFaults(shown.window, picture);
            EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
            EXPECT_TRUE(picture.save(file));
        }
    }
}

// Every button and link of every screen shows the keyboard focus on it,
// light and dark: a ring or a line that stands out 3 : 1 from how the
// control looks without the focus (build/renders/signin/focus-*.png).
TEST_F(AuthScreensTest, TheKeyboardFocusShowsOnEveryButtonAndLink)
{
    const QString dir = QDir::current().absoluteFilePath("renders/signin");
    QDir().mkpath(dir);
    const AuthRoute routes[] = {AuthRoute::welcome,        AuthRoute::signIn,     AuthRoute::signUp,
                                AuthRoute::forgotPassword, AuthRoute::checkInbox, AuthRoute::verifyOTP,
                                AuthRoute::setNewPassword};
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        ScriptedAccountService::confirmed();
        AuthWindow shown(account, appearance);
        // The window is made active so focus rings paint as they would in a focused window.
        QApplication::setActiveWindow(&shown.window);
        QList<QImage> rings;
        for (AuthRoute route : routes) {
            shown.model.go(route);
            shown.model.setName("Ada");
            shown.model.setEmail("ada@example.com");
            shown.model.setPassword("correct horse battery");
            shown.model.setNewPassword("correct horse battery");
            QCoreApplication::processEvents();
            // focusFaults checks each control on the current screen and appends the ring images it
            // collects to rings.
            const QStringList faults = test::focusFaults(shown.window, *shown.view->screen(), &rings);
            EXPECT_TRUE(faults.isEmpty()) << "screen " << int(route) << ", " << modeName(appearance) << ":\n"
                                          << faults.join('\n').toStdString();
        }
        // At least 14 rings over all screens per appearance.
        EXPECT_GE(rings.size(), 14);
        // The rings are stacked on a grey ground, darker for dark mode, into one PNG per
        // appearance.
        const QColor ground = appearance == Appearance::Dark ? QColor(0x30, 0x30, 0x30) : QColor(0xC0, 0xC0, 0xC0);
        EXPECT_TRUE(test::stacked(rings, ground).save(QString("%1/focus-%2.png").arg(dir, modeName(appearance))));
    }
}

} // namespace

#include "AuthScreensTest.moc"
