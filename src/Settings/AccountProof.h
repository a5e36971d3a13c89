#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountError;
class AccountService;

// How whoever asks for a change of the account proves to be its owner, as
// the change-password and delete-account modals ask it: the current password,
// or, for an account made through a browser sign-in (it has no password), a
// six-digit code mailed to its address. Holds what was typed until clear() or
// until it goes. Main thread.
class AccountProof : public QObject
{
    Q_OBJECT
public:
    // Unknown until the session is read.
    enum class Kind { unknown, currentPassword, emailedCode };

    static QString wrongPasswordMessage() { return QStringLiteral("The current password is incorrect."); }
    static QString wrongCodeMessage() { return QStringLiteral("That code isn't right."); }
    static QString tooManyAttemptsMessage() { return QStringLiteral("Too many attempts. Try again in a minute."); }
    // Too many wrong codes void the mailed one: only a new code helps.
    static QString tooManyCodesMessage()
    {
        return QStringLiteral("Too many attempts. This code no longer works: choose Email me a code for a new one.");
    }
    static QString codeNotSentMessage() { return QStringLiteral("Couldn't send the code. Please try again."); }
    // The sentence for a failure of the proof asked of this account; nothing
    // for any other failure.
    std::optional<QString> messageFor(const AccountError &error) const;

    explicit AccountProof(std::shared_ptr<AccountService> account, QObject *parent = nullptr);
    ~AccountProof() override;

    Kind kind() const { return m_kind; }
    const QString &currentPassword() const { return m_current; }
    const QString &code() const { return m_code; }
    void setCurrentPassword(const QString &text);
    void setCode(const QString &text);
    bool isSendingCode() const { return m_sendingCode; }
    bool codeSent() const { return m_codeSent; }
    // The current password typed, or six digits of code.
    bool given() const;
    bool canSendCode() const { return m_kind == Kind::emailedCode && !m_sendingCode; }

    // Reads which proof the account takes. Never fails towards the caller.
    QCoro::Task<void> load();
    // Mails the code to the signed-in user's address, for the modal that
    // owns this proof and shows the outcome in its `phase` and `error`: a
    // failure puts it in its error phase with the sentence to show, a sent
    // code takes it out of one back to editing. The modal checks first that
    // it may send (canSendCode() and its own phase). The two belong to the
    // modal whose child this is: when it goes, the proof goes with it and
    // touches neither.
    template<typename Phase>
    QCoro::Task<void> sendCode(Phase &phase, QString &error);
    void clear();

signals:
    void changed();

private:
    // Mails the code; the sentence to show when that failed, empty when it
    // was sent (or nothing was sent).
    QCoro::Task<QString> mailCode();

    std::shared_ptr<AccountService> m_account;
    Kind m_kind = Kind::unknown;
    QString m_current;
    QString m_code;
    bool m_sendingCode = false;
    bool m_codeSent = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template<typename Phase>
QCoro::Task<void> AccountProof::sendCode(Phase &phase, QString &error)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString failure = co_await mailCode();
    if (!*alive)
        co_return;
    if (failure.isEmpty()) {
        if (phase == Phase::error)
            phase = Phase::editing;
    } else {
        phase = Phase::error;
        error = failure;
    }
    emit changed();
}

} // namespace solvane
