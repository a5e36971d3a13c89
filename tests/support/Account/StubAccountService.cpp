/*
 * Implements the stub: each account operation except currentSession and accessToken appends its
 * name to m_calls, and the operations ignore their arguments. Most of them go through record(),
 * which logs the name and answers Unit. signOut and a successful deleteAccount clear the stored
 * session, and currentSession and accessToken then report that it is gone. A delete error set by
 * the test makes deleteAccount fail and leaves the session in place.
 */
#include "Account/StubAccountService.h"

namespace solvane {

StubAccountService::StubAccountService(std::optional<AccountSession> session, QUrl oauthURL)
    : m_storedSession(std::move(session))
    , m_oauthURL(std::move(oauthURL))
{
}

void StubAccountService::setSession(std::optional<AccountSession> session)
{
    m_storedSession = std::move(session);
}

void StubAccountService::setDeleteAccountError(std::optional<AccountError> error)
{
    m_deleteAccountError = std::move(error);
}

// Shared body of the plain operations: log the name, then succeed.
QCoro::Task<AccountService::VoidResult> StubAccountService::record(const char *name)
{
    m_calls.append(QString::fromLatin1(name));
    co_return Unit{};
}

QCoro::Task<AccountService::VoidResult> StubAccountService::signUpEmail(QString, QString, QString)
{
    return record("signUpEmail");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::signInEmail(QString, QString)
{
    return record("signInEmail");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::resendSignUpCode(QString)
{
    return record("resendSignUpCode");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::verifyEmailOTP(QString, QString)
{
    return record("verifyEmailOTP");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::sendPasswordResetEmail(QString)
{
    return record("sendPasswordResetEmail");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::updatePassword(QString)
{
    return record("updatePassword");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::reauthenticate(QString)
{
    return record("reauthenticate");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::sendReauthenticationCode()
{
    return record("sendReauthenticationCode");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::updatePasswordWithCode(QString, QString)
{
    return record("updatePasswordWithCode");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::signInApple(QString, std::optional<QString>)
{
    return record("signInApple");
}

QCoro::Task<AccountService::UrlResult> StubAccountService::oAuthURL(AccountOAuthProvider)
{
    m_calls.append(QStringLiteral("oAuthURL"));
    // Copied to a local, so the stored URL stays for later calls.
    QUrl url = m_oauthURL;
    co_return url;
}

QCoro::Task<AccountService::VoidResult> StubAccountService::handleOAuthCallback(QUrl)
{
    return record("handleOAuthCallback");
}

QCoro::Task<AccountService::VoidResult> StubAccountService::signOut()
{
    m_calls.append(QStringLiteral("signOut"));
    // After this, accessToken fails with notAuthenticated until setSession gives a new session.
    m_storedSession.reset();
    co_return Unit{};
}

QCoro::Task<AccountService::VoidResult> StubAccountService::deleteAccount()
{
    // Recorded first, so a failing call is recorded too.
    m_calls.append(QStringLiteral("deleteAccount"));
    if (m_deleteAccountError) {
        // Copied, so the error stays set and later delete calls fail too.
        AccountError error = *m_deleteAccountError;
        co_return error;
    }
    // Reached only when no error is set.
    m_storedSession.reset();
    co_return Unit{};
}

QCoro::Task<AccountService::VoidResult> StubAccountService::deleteAccountWithCode(QString)
{
    // The code is ignored and the call is logged as "deleteAccount", so tests see one name for
    // both ways of deleting.
    return deleteAccount();
}

QCoro::Task<AccountService::SessionResult> StubAccountService::currentSession()
{
    // Copied out, so the stored session is kept for later calls.
    std::optional<AccountSession> session = m_storedSession;
    co_return session;
}

QCoro::Task<AccountService::TokenResult> StubAccountService::accessToken(bool)
{
    // forceRefresh is ignored, and no session gives notAuthenticated.
    if (!m_storedSession)
        co_return AccountError::notAuthenticated();
    QString token = m_storedSession->accessToken;
    co_return token;
}

} // namespace solvane
