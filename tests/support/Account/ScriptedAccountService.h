/*
 * A test double of AccountService driven by public fields. Each operation appends a call string to
 * `calls`, waits on any Waker held under its name, then fails with the error in `failures` for
 * that name or succeeds. Operations that authenticate (sign up, sign in, OTP verification, Apple,
 * OAuth callback) copy `sessionAfterAuth` into `session` on success, and currentSession and
 * accessToken read `session`. The test lets held calls go by firing their Waker through release or
 * sessionGate.
 */
#pragma once

#include "Account/AccountService.h"
#include "Foundation/Waker.h"

#include <QStringList>
#include <map>
#include <memory>

namespace solvane::test {

// An account service whose answers the test sets per operation. An
// operation can be held open with `hold(name)` until `release(name)`.
// Records every call with its arguments.
class ScriptedAccountService final : public AccountService
{
public:
    // This is keyed by operation name, such as "signInEmail", not by the full call string. An
    // entry fails every such call until it is removed. oAuthURL and accessToken never look here.
    std::map<QString, AccountError> failures;
    std::optional<AccountSession> session;
    // The session signing in / verifying / exchanging leaves behind.
    std::optional<AccountSession> sessionAfterAuth;
    bool pendingCallback = false;
    // Call strings join the name and arguments with colons. For example, signInEmail("a@b", "pw")
    // records "signInEmail:a@b:pw".
    QStringList calls;
    QUrl oauthUrl{QStringLiteral("http://127.0.0.1:54421/auth/v1/authorize?provider=google")};

    // A session with a fixed user id, email and token "token". Passing false gives one whose email
    // is unconfirmed.
    static AccountSession confirmed(bool yes = true)
    {
        AccountSession s;
        s.userID = QStringLiteral("00000000-0000-0000-0000-000000000001");
        s.email = QStringLiteral("ada@example.com");
        s.emailConfirmed = yes;
        s.accessToken = QStringLiteral("token");
        return s;
    }

    // Only calls started after hold() wait. They share one Waker, which release() removes and then
    // fires, so calls made after release() go straight through.
    void hold(const QString &name) { m_holds[name] = std::make_shared<Waker>(); }
    // When set, the `sessionGateCall`-th currentSession() (counting from 1)
    // waits until it fires.
    std::shared_ptr<Waker> sessionGate;
    // The count includes the current call, which is recorded first. With 2, only the second
    // currentSession() waits.
    int sessionGateCall = 1;
    void release(const QString &name)
    {
        if (auto it = m_holds.find(name); it != m_holds.end()) {
            auto waker = it->second;
            m_holds.erase(it);
            waker->fire(true);
        }
    }

    QCoro::Task<VoidResult> signUpEmail(QString email, QString password, QString name) override
    {
        return op(QStringLiteral("signUpEmail:%1:%2:%3").arg(email, password, name), QStringLiteral("signUpEmail"), true);
    }
    QCoro::Task<VoidResult> signInEmail(QString email, QString password) override
    {
        return op(QStringLiteral("signInEmail:%1:%2").arg(email, password), QStringLiteral("signInEmail"), true);
    }
    QCoro::Task<VoidResult> resendSignUpCode(QString email) override
    {
        return op(QStringLiteral("resendSignUpCode:%1").arg(email), QStringLiteral("resendSignUpCode"), false);
    }
    QCoro::Task<VoidResult> verifyEmailOTP(QString email, QString token) override
    {
        return op(QStringLiteral("verifyEmailOTP:%1:%2").arg(email, token), QStringLiteral("verifyEmailOTP"), true);
    }
    QCoro::Task<VoidResult> sendPasswordResetEmail(QString email) override
    {
        return op(QStringLiteral("sendPasswordResetEmail:%1").arg(email), QStringLiteral("sendPasswordResetEmail"), false);
    }
    QCoro::Task<VoidResult> updatePassword(QString password) override
    {
        return op(QStringLiteral("updatePassword:%1").arg(password), QStringLiteral("updatePassword"), false);
    }
    QCoro::Task<VoidResult> reauthenticate(QString currentPassword) override
    {
        return op(QStringLiteral("reauthenticate:%1").arg(currentPassword), QStringLiteral("reauthenticate"), false);
    }
    QCoro::Task<VoidResult> sendReauthenticationCode() override
    {
        return op(QStringLiteral("sendReauthenticationCode"), QStringLiteral("sendReauthenticationCode"), false);
    }
    QCoro::Task<VoidResult> updatePasswordWithCode(QString password, QString code) override
    {
        return op(QStringLiteral("updatePasswordWithCode:%1:%2").arg(password, code),
                  QStringLiteral("updatePasswordWithCode"), false);
    }
    QCoro::Task<VoidResult> signInApple(QString, std::optional<QString>) override
    {
        return op(QStringLiteral("signInApple"), QStringLiteral("signInApple"), true);
    }
    // This records only its name and never waits or fails.
    QCoro::Task<UrlResult> oAuthURL(AccountOAuthProvider) override
    {
        calls << QStringLiteral("oAuthURL");
        co_return oauthUrl;
    }
    bool hasPendingCallback() const override { return pendingCallback; }
    QCoro::Task<VoidResult> handleOAuthCallback(QUrl url) override
    {
        return op(QStringLiteral("handleOAuthCallback:%1").arg(url.toString()), QStringLiteral("handleOAuthCallback"), true);
    }
    QCoro::Task<VoidResult> signOut() override { return op(QStringLiteral("signOut"), QStringLiteral("signOut"), false); }
    QCoro::Task<VoidResult> deleteAccount() override
    {
        return op(QStringLiteral("deleteAccount"), QStringLiteral("deleteAccount"), false);
    }
    QCoro::Task<VoidResult> deleteAccountWithCode(QString code) override
    {
        return op(QStringLiteral("deleteAccountWithCode:%1").arg(code), QStringLiteral("deleteAccountWithCode"), false);
    }
    QCoro::Task<SessionResult> currentSession() override
    {
        calls << QStringLiteral("currentSession");
        // The gate pointer is copied, so resetting sessionGate later does not touch a call already
        // waiting.
        if (calls.count(QStringLiteral("currentSession")) == sessionGateCall && sessionGate) {
            const auto gate = sessionGate;
            WakerAwaiter awaiter(gate);
            co_await awaiter;
        }
        if (auto it = failures.find(QStringLiteral("currentSession")); it != failures.end())
            co_return it->second;
        // A local copy is co_returned, leaving `session` itself intact.
        const std::optional<AccountSession> copy = session;
        co_return copy;
    }
    // The flag and `failures` are ignored. Without a session this fails as not authenticated;
    // otherwise it returns the session's token.
    QCoro::Task<TokenResult> accessToken(bool) override
    {
        if (!session)
            co_return AccountError::notAuthenticated();
        const QString token = session->accessToken;
        co_return token;
    }
    using AccountService::accessToken;

private:
    // Recording comes first and the failure check comes after the hold, so a test can set
    // `failures` while a call is held.
    QCoro::Task<VoidResult> op(QString call, QString name, bool authenticates)
    {
        calls << call;
        if (auto it = m_holds.find(name); it != m_holds.end()) {
            auto waker = it->second;
            WakerAwaiter awaiter(waker);
            co_await awaiter;
        }
        if (auto it = failures.find(name); it != failures.end()) {
            const AccountError error = it->second;
            co_return error;
        }
        // Non-authenticating operations leave `session` as it is. In particular, signOut and
        // deleteAccount do not clear it.
        if (authenticates && sessionAfterAuth)
            session = sessionAfterAuth;
        co_return Unit{};
    }

    // Wakers are keyed by operation name, and an entry is present only between hold() and
    // release().
    std::map<QString, std::shared_ptr<Waker>> m_holds;
};

} // namespace solvane::test
