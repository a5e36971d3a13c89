/*
 * Tracks which proof of ownership the signed-in account needs and the text typed for it, and turns
 * service failures into sentences. load() decides the kind from the session, and given() tells the
 * modal when it may submit. mailCode() requests a reauthentication code while isSendingCode() is
 * true. The coroutines check the shared alive flag after each await.
 */
#include "Settings/AccountProof.h"

#include "Account/AccountService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

#include <algorithm>

namespace solvane {

AccountProof::AccountProof(std::shared_ptr<AccountService> account, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
{
}

AccountProof::~AccountProof()
{
    *m_alive = false;
    // The typed password and code are wiped when the proof goes.
    clear();
}

std::optional<QString> AccountProof::messageFor(const AccountError &error) const
{
    if (error.kind() == AccountError::Kind::invalidCredentials)
        return wrongPasswordMessage();
    // Rate limiting is recognised by its code. For an emailed code it means the code is void, so
    // the message points to asking for a new one.
    if (error.kind() == AccountError::Kind::unknown && error.code() == AccountService::rateLimitedCode())
        return m_kind == Kind::emailedCode ? tooManyCodesMessage() : tooManyAttemptsMessage();
    if (error.kind() == AccountError::Kind::unknown && error.code() == AccountService::invalidCodeCode())
        return wrongCodeMessage();
    return std::nullopt;
}

void AccountProof::setCurrentPassword(const QString &text)
{
    m_current = text;
    emit changed();
}

void AccountProof::setCode(const QString &text)
{
    m_code = text;
    emit changed();
}

bool AccountProof::given() const
{
    switch (m_kind) {
    case Kind::currentPassword:
        return !m_current.isEmpty();
    case Kind::emailedCode:
        // Exactly six characters, each from '0' to '9': "12345" or "12a456" does not count.
        return m_code.size() == 6
            && std::all_of(m_code.begin(), m_code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    case Kind::unknown:
        break;
    }
    return false;
}

QCoro::Task<void> AccountProof::load()
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    // Defaults to the password when there is no service or the session can't be read. Only a
    // session that reads as having no password switches to the code.
    Kind kind = Kind::currentPassword;
    if (account) {
        const auto session = co_await account->currentSession();
        if (session.ok() && session.value() && !session.value()->hasPassword())
            kind = Kind::emailedCode;
    }
    if (!*alive)
        co_return;
    m_kind = kind;
    emit changed();
}

QCoro::Task<QString> AccountProof::mailCode()
{
    if (!canSendCode() || !m_account)
        co_return QString();
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    m_sendingCode = true;
    emit changed();
    const auto sent = co_await account->sendReauthenticationCode();
    if (!*alive)
        co_return QString();
    m_sendingCode = false;
    QString failure;
    if (sent.ok()) {
        m_codeSent = true;
    } else {
        Log(QStringLiteral("settings")).error("AccountProof: sending the code failed — {}", settingsFailureText(sent.error()));
        // A rate limit when sending asks the user to wait a minute. Any other failure asks them to
        // try again.
        failure = sent.error().kind() == AccountError::Kind::unknown && sent.error().code() == AccountService::rateLimitedCode()
            ? tooManyAttemptsMessage()
            : codeNotSentMessage();
    }
    emit changed();
    co_return failure;
}

void AccountProof::clear()
{
    // Only the typed text is wiped. The kind and the code-sent state stay.
    m_current.clear();
    m_code.clear();
}

} // namespace solvane
