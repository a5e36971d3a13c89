/*
 * Implements the sign-in flow model. Each request method checks its own precondition, then hands a
 * coroutine body to run(), which allows one request at a time, marks the phase as submitting and
 * turns a returned Failure into an error phase. Every body holds a QPointer to the model and stops
 * at once if the model was destroyed during an await. Successful sign-in, code and password steps
 * all end in finishIfAuthenticated, which either reports the user as signed in or sends them to
 * the code screen. Cooldowns are detached coroutines that tick once a second on the injected
 * clock.
 */
#include "Onboarding/AuthViewModel.h"

#include "AIClient/BackendReach.h"
#include "Account/AccountService.h"
#include "Onboarding/WebAuthenticating.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace solvane {

namespace {

// What the code screen says for a refused code, when it differs from the
// usual sentence for the failure.
std::optional<QString> codeMessage(const AccountError &error)
{
    // Only errors of the unknown kind are matched against the service's invalid-code and
    // rate-limit codes; for every other case nullopt lets the Failure fall back to message(error).
    if (error.kind() != AccountError::Kind::unknown)
        return std::nullopt;
    if (error.code() == AccountService::invalidCodeCode())
        return AuthViewModel::wrongCodeMessage();
    if (error.code() == AccountService::rateLimitedCode())
        return AuthViewModel::tooManyCodesMessage();
    return std::nullopt;
}

} // namespace

// Only stores its collaborators and the starting route; no request or countdown starts here.
AuthViewModel::AuthViewModel(std::shared_ptr<AccountService> account, std::shared_ptr<WebAuthenticating> webAuth,
                             AuthRoute route, std::function<void()> onAuthenticated, std::shared_ptr<Clock> clock,
                             QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_webAuth(std::move(webAuth))
    , m_onAuthenticated(std::move(onAuthenticated))
    , m_clock(std::move(clock))
    , m_route(route)
{
}

// Cancelling both countdown sources makes their detached loops return at their next cancellation
// check; the QPointer they hold is a second guard.
AuthViewModel::~AuthViewModel()
{
    if (m_resendTask)
        m_resendTask->cancel();
    if (m_codeResendTask)
        m_codeResendTask->cancel();
}

// Counts grapheme clusters, not UTF-16 units, by stepping from one boundary to the next: "ab" has
// boundaries at 1 and 2, giving 2, while "e" followed by a combining accent gives 1.
int AuthViewModel::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Every setter goes through assign(), which emits changed() only for a real change, so a screen
// writing a value back while refreshing does not start a loop.
void AuthViewModel::setEmail(const QString &value)
{
    assign(m_email, value);
}

void AuthViewModel::setPassword(const QString &value)
{
    assign(m_password, value);
}

void AuthViewModel::setName(const QString &value)
{
    assign(m_name, value);
}

void AuthViewModel::setOtpCode(const QString &value)
{
    assign(m_otpCode, value);
}

void AuthViewModel::setNewPassword(const QString &value)
{
    assign(m_newPassword, value);
}

void AuthViewModel::setPhase(AuthPhase phase)
{
    assign(m_phase, phase);
}

// Unlike assign(), this emits even when the route is unchanged.
void AuthViewModel::setRoute(AuthRoute route)
{
    m_route = route;
    emit changed();
}

bool AuthViewModel::canSignIn() const
{
    return isValidEmail(m_email) && !m_password.isEmpty();
}

bool AuthViewModel::canSignUp() const
{
    // The name must contain something besides whitespace, and the password must reach
    // minimumPasswordLength graphemes.
    return !m_name.trimmed().isEmpty() && isValidEmail(m_email) && characterCount(m_password) >= minimumPasswordLength;
}

bool AuthViewModel::canVerify() const
{
    // Only the length is checked here: any six graphemes, digits or not, pass.
    return characterCount(m_otpCode) == 6;
}

bool AuthViewModel::canSetPassword() const
{
    return characterCount(m_newPassword) >= minimumPasswordLength;
}

bool AuthViewModel::canResendSignUpCode() const
{
    // A resend needs the countdown at zero, a valid address and no request in flight.
    return m_codeResendSeconds <= 0 && isValidEmail(m_email) && !m_phase.isSubmitting();
}

void AuthViewModel::go(AuthRoute target)
{
    // Typed form fields are dropped when a form is left for the welcome screen or for the other
    // form, but not when signIn goes to forgotPassword, so the address carries over. Example:
    // signIn to signUp clears them, while signIn to signIn keeps them because target equals
    // m_route.
    const bool onForm = m_route == AuthRoute::signIn || m_route == AuthRoute::signUp;
    const bool toOtherForm = (target == AuthRoute::signIn || target == AuthRoute::signUp) && target != m_route;
    if (onForm && (target == AuthRoute::welcome || toOtherForm)) {
        m_email.clear();
        m_password.clear();
        m_name.clear();
    }
    // The phase is written directly so that setRoute emits a single changed() for both updates.
    m_phase = AuthPhase::idle();
    setRoute(target);
}

void AuthViewModel::back()
{
    // Each route has a fixed parent, except the code screen, which returns to whichever route
    // askForCode recorded. The welcome screen has no back step.
    switch (m_route) {
    case AuthRoute::welcome:
        return;
    case AuthRoute::signIn:
    case AuthRoute::signUp:
        go(AuthRoute::welcome);
        return;
    case AuthRoute::forgotPassword:
    case AuthRoute::setNewPassword:
        go(AuthRoute::signIn);
        return;
    case AuthRoute::checkInbox:
        go(AuthRoute::forgotPassword);
        return;
    case AuthRoute::verifyOTP:
        go(m_verifyOriginRoute);
        return;
    }
}

bool AuthViewModel::isValidEmail(const QString &text)
{
    const QString s = text.trimmed();
    const int at = s.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const QStringList pieces = s.mid(at + 1).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return false;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            return false;
    }
    return characterCount(pieces.last()) >= 2;
}

// A missing error and the unknown kind both give the generic sentence. For network errors the
// backend-reach sentence is preferred when it is not empty.
QString AuthViewModel::message(const std::optional<AccountError> &error)
{
    if (!error)
        return QStringLiteral("Something went wrong. Please try again.");
    switch (error->kind()) {
    case AccountError::Kind::notAuthenticated:
        return QStringLiteral("Please sign in to continue.");
    case AccountError::Kind::invalidCredentials:
        return QStringLiteral("Incorrect email or password.");
    case AccountError::Kind::emailNotConfirmed:
        return QStringLiteral("Please verify your email to continue.");
    case AccountError::Kind::emailAlreadyRegistered:
        return QStringLiteral("An account with this email already exists. Try signing in.");
    case AccountError::Kind::network:
        if (const QString backend = BackendReachText::sentence(error->reach()); !backend.isEmpty())
            return backend;
        return QStringLiteral("Network error. Check your connection.");
    case AccountError::Kind::localBackendOfAnotherUser:
        return QStringLiteral("The local backend at %1 belongs to another user of this computer, so nothing was "
                              "sent to it. Start your own backend, then try again.")
            .arg(error->code());
    case AccountError::Kind::unknown:
        break;
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

QString AuthViewModel::recoveryLinkExpiredMessage()
{
    return QStringLiteral("This reset link has expired or was already used. Request a new one.");
}

QString AuthViewModel::wrongCodeMessage()
{
    return QStringLiteral("That code isn't right. Check the latest email, or choose Resend code below.");
}

QString AuthViewModel::tooManyCodesMessage()
{
    // The code is void now: waiting does not bring it back, only a new one does.
    return QStringLiteral("Too many attempts. This code no longer works: choose Resend code below for a new one.");
}

std::optional<QString> AuthViewModel::shortPasswordHint(const QString &password)
{
    // Empty input and lengths of 8 or more give no hint. Example: "abc" counts 3, so the hint is
    // returned.
    const int count = characterCount(password);
    if (count == 0 || count >= minimumPasswordLength)
        return std::nullopt;
    return QStringLiteral("Use at least 8 characters.");
}

QString AuthViewModel::takeTrimmedEmail()
{
    // The trimmed address is written back, so the field shows exactly what the request sends.
    const QString trimmed = m_email.trimmed();
    setEmail(trimmed);
    return trimmed;
}

QCoro::Task<void> AuthViewModel::run(std::function<QCoro::Task<Step>()> body)
{
    // A second request started while one is running is ignored, so requests never overlap.
    if (m_phase.isSubmitting())
        co_return;
    setPhase(AuthPhase::submitting());
    QPointer<AuthViewModel> alive(this);
    const Step failure = co_await body();
    // The model may be destroyed while the body awaits; nothing may then touch members.
    if (!alive)
        co_return;
    // On success, idle is restored only if the phase is still submitting. This keeps an error
    // phase that showRecoveryLinkExpired may have set meanwhile, and a go() inside the body has
    // already reset it to idle.
    if (failure)
        setPhase(AuthPhase::error(failure->text.value_or(message(failure->error))));
    else if (m_phase.isSubmitting())
        setPhase(AuthPhase::idle());
}

// A session error becomes a failure, and a missing session counts as not authenticated. A
// confirmed session clears the secrets and invokes the callback, while an unconfirmed one opens
// the code screen with back leading to sign-in. Email and name are kept.
QCoro::Task<AuthViewModel::Step> AuthViewModel::finishIfAuthenticated()
{
    QPointer<AuthViewModel> self(this);
    auto account = m_account;
    const auto session = co_await account->currentSession();
    if (!self)
        co_return std::nullopt;
    if (!session)
        co_return Failure{session.error()};
    if (!session.value())
        co_return Failure{AccountError::notAuthenticated()};
    if (session.value()->emailConfirmed) {
        // Nothing typed here is needed once the user is in.
        m_password.clear();
        m_newPassword.clear();
        m_otpCode.clear();
        emit changed();
        notifyAuthenticated();
    } else {
        askForCode(AuthRoute::signIn);
    }
    co_return std::nullopt;
}

void AuthViewModel::notifyAuthenticated()
{
    if (m_onAuthenticated) {
        // The callback is copied before the call, so it stays alive even if calling it replaces
        // m_onAuthenticated or destroys this model.
        const auto callback = m_onAuthenticated;
        callback();
    }
}

void AuthViewModel::askForCode(AuthRoute origin)
{
    // The origin must be recorded before the route changes so that back() from the code screen
    // finds it.
    m_verifyOriginRoute = origin;
    go(AuthRoute::verifyOTP);
}

QCoro::Task<void> AuthViewModel::signIn()
{
    if (!canSignIn())
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        const QString password = m_password;
        // The shared_ptr copy keeps the service alive across the await even if the model goes
        // away.
        auto account = m_account;
        const auto result = co_await account->signInEmail(email, password);
        if (!self)
            co_return std::nullopt;
        // The password is dropped after any reply, success or failure.
        setPassword({});
        if (!result) {
            // An unconfirmed address is not reported as an error. The flow moves on to confirming
            // it with a code instead.
            if (result.error().kind() == AccountError::Kind::emailNotConfirmed) {
                // The address is not confirmed yet: confirm it here with a code.
                askForCode(AuthRoute::signIn);
                co_return std::nullopt;
            }
            co_return Failure{result.error()};
        }
        co_return co_await finishIfAuthenticated();
    });
}

QCoro::Task<void> AuthViewModel::signUp()
{
    if (!canSignUp())
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        const QString password = m_password;
        const QString name = m_name.trimmed();
        auto account = m_account;
        const auto result = co_await account->signUpEmail(email, password, name);
        if (!self)
            co_return std::nullopt;
        setPassword({});
        if (!result)
            co_return Failure{result.error()};
        const auto session = co_await account->currentSession();
        if (!self)
            co_return std::nullopt;
        // A session that is already confirmed skips the code step. Otherwise the cooldown starts
        // before the route change, so the code screen opens with its countdown already running.
        if (session && session.value() && session.value()->emailConfirmed) {
            notifyAuthenticated();
        } else {
            // The backend has just mailed the code.
            startCodeResendCooldown();
            askForCode(AuthRoute::signUp);
        }
        co_return std::nullopt;
    });
}

QCoro::Task<void> AuthViewModel::verifyOTP()
{
    // Same test as canVerify.
    if (characterCount(m_otpCode) != 6)
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        const QString code = m_otpCode;
        auto account = m_account;
        const auto result = co_await account->verifyEmailOTP(email, code);
        if (!self)
            co_return std::nullopt;
        // The code is emptied after every reply, so each attempt starts from an empty field. For
        // refused codes, codeMessage supplies the wrong-code or too-many-attempts sentence.
        setOtpCode(QString());
        if (!result)
            co_return Failure{result.error(), codeMessage(result.error())};
        co_return co_await finishIfAuthenticated();
    });
}

QCoro::Task<void> AuthViewModel::resendSignUpCode()
{
    if (!canResendSignUpCode())
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        auto account = m_account;
        const auto result = co_await account->resendSignUpCode(email);
        if (!self)
            co_return std::nullopt;
        if (!result) {
            const AccountError &error = result.error();
            // A rate-limited resend gets a wait message rather than the code screen's
            // too-many-codes sentence.
            if (error.kind() == AccountError::Kind::unknown && error.code() == AccountService::rateLimitedCode())
                co_return Failure{error, QStringLiteral("Too many attempts. Try again in a minute.")};
            co_return Failure{error};
        }
        // A new code voids the old one and the wrong tries made with it.
        setOtpCode(QString());
        startCodeResendCooldown();
        co_return std::nullopt;
    });
}

QCoro::Task<void> AuthViewModel::sendReset()
{
    if (!isValidEmail(m_email))
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        auto account = m_account;
        const auto result = co_await account->sendPasswordResetEmail(email);
        if (!self)
            co_return std::nullopt;
        if (!result)
            co_return Failure{result.error()};
        // On success the reset cooldown starts and the inbox screen opens. go() has already made
        // the phase idle, so run() leaves it as it is.
        startResendCooldown();
        go(AuthRoute::checkInbox);
        co_return std::nullopt;
    });
}

QCoro::Task<void> AuthViewModel::resendReset()
{
    // Requires the reset countdown to be exactly zero; the user stays on the inbox screen.
    if (m_resendSeconds != 0 || !isValidEmail(m_email))
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString email = takeTrimmedEmail();
        auto account = m_account;
        const auto result = co_await account->sendPasswordResetEmail(email);
        if (!self)
            co_return std::nullopt;
        if (!result)
            co_return Failure{result.error()};
        startResendCooldown();
        co_return std::nullopt;
    });
}

void AuthViewModel::beginSetNewPassword()
{
    go(AuthRoute::setNewPassword);
}

QCoro::Task<void> AuthViewModel::setNewPassword()
{
    if (!canSetPassword())
        co_return;
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        const QString password = m_newPassword;
        auto account = m_account;
        const auto result = co_await account->updatePassword(password);
        if (!self)
            co_return std::nullopt;
        // The new password is dropped after any reply; on success the resulting session decides
        // what happens next.
        setNewPassword(QString());
        if (!result)
            co_return Failure{result.error()};
        co_return co_await finishIfAuthenticated();
    });
}

QCoro::Task<void> AuthViewModel::continueWithGoogle()
{
    co_await run([this]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        auto account = m_account;
        auto webAuth = m_webAuth;
        const auto url = co_await account->oAuthURL(AccountOAuthProvider::google);
        if (!self)
            co_return std::nullopt;
        if (!url)
            co_return Failure{url.error()};
        // Without a web authenticator, the empty Failure produces the generic message.
        if (!webAuth)
            co_return Failure{};
        // The flag is raised only while the browser is in use, so that cancelBrowserSignIn has an
        // effect and the sign-in screen can show its wait state.
        m_waitingForBrowser = true;
        emit changed();
        const auto callback = co_await webAuth->authenticate(url.value(), QString::fromLatin1(callbackScheme));
        if (!self)
            co_return std::nullopt;
        m_waitingForBrowser = false;
        emit changed();
        // A cancelled or failed browser round trip carries no account error, so the generic
        // sentence is shown.
        if (!callback)
            co_return Failure{};
        const auto exchanged = co_await account->handleOAuthCallback(callback.value());
        if (!self)
            co_return std::nullopt;
        if (!exchanged)
            co_return Failure{exchanged.error()};
        co_return co_await finishIfAuthenticated();
    });
}

QCoro::Task<void> AuthViewModel::continueWithApple(QString idToken, std::optional<QString> fullName)
{
    // The token and name are captured by value, so the body owns its own copies for the whole
    // request.
    co_await run([this, idToken, fullName]() -> QCoro::Task<Step> {
        QPointer<AuthViewModel> self(this);
        auto account = m_account;
        const auto result = co_await account->signInApple(idToken, fullName);
        if (!self)
            co_return std::nullopt;
        if (!result)
            co_return Failure{result.error()};
        co_return co_await finishIfAuthenticated();
    });
}

void AuthViewModel::cancelBrowserSignIn()
{
    // Does nothing unless a browser sign-in is actually waiting.
    if (m_webAuth && m_waitingForBrowser)
        m_webAuth->cancel();
}

void AuthViewModel::showRecoveryLinkExpired()
{
    // Route and phase are set directly rather than through go(), because go() would reset the
    // phase to idle and lose the error.
    m_route = AuthRoute::forgotPassword;
    m_phase = AuthPhase::error(recoveryLinkExpiredMessage());
    emit changed();
}

void AuthViewModel::clearAll()
{
    // The browser wait is cancelled first; route, phase and countdowns are left unchanged.
    cancelBrowserSignIn();
    m_email.clear();
    m_password.clear();
    m_name.clear();
    m_otpCode.clear();
    m_newPassword.clear();
    emit changed();
}

void AuthViewModel::startResendCooldown()
{
    startCountdown(&AuthViewModel::m_resendSeconds, m_resendTask);
}

void AuthViewModel::startCodeResendCooldown()
{
    startCountdown(&AuthViewModel::m_codeResendSeconds, m_codeResendTask);
}

void AuthViewModel::startCountdown(int AuthViewModel::*counter, std::optional<CancellationSource> &task)
{
    // Cancelling the previous source ensures that two loops never decrement the same counter. The
    // counter pointer selects which countdown this is.
    if (task)
        task->cancel();
    task.emplace();
    this->*counter = resendCooldownSeconds;
    emit changed();
    // The lambda captures nothing and gets its state as parameters, so every value lives in the
    // coroutine frame. The returned task is discarded, which leaves the loop running detached.
    [](std::shared_ptr<Clock> clock, CancellationToken token, QPointer<AuthViewModel> self,
       int AuthViewModel::*counter) -> QCoro::Task<void> {
        for (;;) {
            if (token.isCancelled())
                co_return;
            // A false result or a cancelled token ends the loop.
            const bool slept = co_await clock->sleep(seconds(1), token);
            if (!slept || token.isCancelled())
                co_return;
            if (!self)
                co_return;
            // Example: starting from 60, sixty ticks bring the counter to 0. The next wake finds
            // it at zero and returns without emitting.
            if (self->*counter <= 0)
                co_return;
            --(self->*counter);
            emit self->changed();
        }
    }(m_clock, task->token(), QPointer<AuthViewModel>(this), counter);
}

} // namespace solvane
