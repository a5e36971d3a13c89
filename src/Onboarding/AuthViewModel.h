#pragma once

#include "Account/AccountError.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Onboarding/AuthRoute.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;
class WebAuthenticating;

// The state machine behind the sign-in window: the screen shown, what the
// user typed, the state of the running request and the countdowns before a
// reset e-mail or a confirmation code may be sent again. Requests never
// throw: failures end in `phase`. Main thread.
class AuthViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *callbackScheme = "io.solvane.app";
    static constexpr int resendCooldownSeconds = 60;
    static constexpr int minimumPasswordLength = 8;

    AuthViewModel(std::shared_ptr<AccountService> account, std::shared_ptr<WebAuthenticating> webAuth, AuthRoute route,
                  std::function<void()> onAuthenticated, std::shared_ptr<Clock> clock,
                  QObject *parent = nullptr);
    ~AuthViewModel() override;

    AuthRoute route() const { return m_route; }
    const QString &email() const { return m_email; }
    const QString &password() const { return m_password; }
    const QString &name() const { return m_name; }
    const QString &otpCode() const { return m_otpCode; }
    const QString &newPassword() const { return m_newPassword; }
    const AuthPhase &phase() const { return m_phase; }
    int resendSeconds() const { return m_resendSeconds; }
    // Seconds until the code screen may mail a new confirmation code; a
    // code mailed by sign-up or by a resend starts the count.
    int codeResendSeconds() const { return m_codeResendSeconds; }
    AuthRoute verifyOriginRoute() const { return m_verifyOriginRoute; }
    // While a browser sign-in waits for the browser to come back.
    bool isWaitingForBrowser() const { return m_waitingForBrowser; }
    // Whether the code screen's "Resend code" may mail a new code now.
    bool canResendSignUpCode() const;

    void setEmail(const QString &value);
    void setPassword(const QString &value);
    void setName(const QString &value);
    void setOtpCode(const QString &value);
    void setNewPassword(const QString &value);

    bool emailLooksValid() const { return isValidEmail(m_email); }
    bool canSignIn() const;
    bool canSignUp() const;
    bool canVerify() const;
    bool canSetPassword() const;

    void go(AuthRoute target);
    void back();

    QCoro::Task<void> signIn();
    QCoro::Task<void> signUp();
    QCoro::Task<void> verifyOTP();
    QCoro::Task<void> resendSignUpCode();
    QCoro::Task<void> sendReset();
    QCoro::Task<void> resendReset();
    void beginSetNewPassword();
    QCoro::Task<void> setNewPassword();
    QCoro::Task<void> continueWithGoogle();
    QCoro::Task<void> continueWithApple(QString idToken, std::optional<QString> fullName);
    // Gives up a browser sign-in that is waiting.
    void cancelBrowserSignIn();
    void showRecoveryLinkExpired();
    // Empties every field a person typed a secret into (and the rest), so
    // nothing is left for the next person; used on relock.
    void clearAll();

    static bool isValidEmail(const QString &text);
    // The sentence shown for a failure; nothing (or a failure that is not an
    // account error) gives the generic one.
    static QString message(const std::optional<AccountError> &error);
    static QString recoveryLinkExpiredMessage();
    // The code screen's answers to a wrong code and to too many of them; both
    // lead to its "Resend code" link.
    static QString wrongCodeMessage();
    static QString tooManyCodesMessage();
    // Said under a new password while it is too short to be taken (the
    // button that sends it stays grey): nothing before the first character.
    static std::optional<QString> shortPasswordHint(const QString &password);

    // Counts user-perceived characters.
    static int characterCount(const QString &text);

signals:
    // Any state above changed.
    void changed();

private:
    // A failed step: an account error, or nothing for any other failure.
    struct Failure
    {
        std::optional<AccountError> error;
        // Shown instead of the error's usual sentence.
        std::optional<QString> text = std::nullopt;
    };
    using Step = std::optional<Failure>;
    QCoro::Task<void> run(std::function<QCoro::Task<Step>()> body);
    QCoro::Task<Step> finishIfAuthenticated();
    QString takeTrimmedEmail();
    void notifyAuthenticated();
    // The code screen, whose back leads to `origin`.
    void askForCode(AuthRoute origin);
    void startResendCooldown();
    void startCodeResendCooldown();
    // Counts `counter` down to 0, once a second, in the task `task` holds.
    void startCountdown(int AuthViewModel::*counter, std::optional<CancellationSource> &task);
    void setPhase(AuthPhase phase);
    // Stores a changed value and tells the screens.
    template<typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }
    void setRoute(AuthRoute route);

    std::shared_ptr<AccountService> m_account;
    std::shared_ptr<WebAuthenticating> m_webAuth;
    std::function<void()> m_onAuthenticated;
    std::shared_ptr<Clock> m_clock;
    AuthRoute m_route;
    QString m_email;
    QString m_password;
    QString m_name;
    QString m_otpCode;
    QString m_newPassword;
    AuthPhase m_phase;
    int m_resendSeconds = 0;
    AuthRoute m_verifyOriginRoute = AuthRoute::signUp;
    bool m_waitingForBrowser = false;
    int m_codeResendSeconds = 0;
    std::optional<CancellationSource> m_resendTask;
    std::optional<CancellationSource> m_codeResendTask;
};

} // namespace solvane
