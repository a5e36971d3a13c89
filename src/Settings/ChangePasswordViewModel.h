#pragma once

#include "Settings/AccountProof.h"

#include <QObject>
#include <QString>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountError;
class AccountService;

// The change-password modal's texts, rules and submission. Whoever asks must
// prove to be the account's owner (AccountProof): with the current password,
// or, for an account made through a browser sign-in (it has no password),
// with a code mailed to its address. The texts are cleared when the change is
// done and when the model goes (the modal closes); a failed request keeps
// them. Main thread.
class ChangePasswordViewModel : public QObject
{
    Q_OBJECT
public:
    enum class Phase { editing, submitting, done, error };
    // How the user proves who asks; unknown until the session is read.
    using Proof = AccountProof::Kind;

    static QString failedMessage() { return QStringLiteral("Couldn't change your password. Please try again."); }
    static QString wrongPasswordMessage() { return AccountProof::wrongPasswordMessage(); }
    static QString wrongCodeMessage() { return AccountProof::wrongCodeMessage(); }
    static QString tooManyAttemptsMessage() { return AccountProof::tooManyAttemptsMessage(); }
    static QString codeNotSentMessage() { return AccountProof::codeNotSentMessage(); }
    static QString tooManyCodesMessage() { return AccountProof::tooManyCodesMessage(); }

    explicit ChangePasswordViewModel(std::shared_ptr<AccountService> account, QObject *parent = nullptr);
    ~ChangePasswordViewModel() override;

    const QString &currentPassword() const { return m_proof->currentPassword(); }
    const QString &newPassword() const { return m_new; }
    const QString &repeatPassword() const { return m_repeat; }
    const QString &code() const { return m_proof->code(); }
    void setCurrentPassword(const QString &text);
    void setNewPassword(const QString &text);
    void setRepeatPassword(const QString &text);
    void setCode(const QString &text);

    Phase phase() const { return m_phase; }
    // The message of the error phase.
    const QString &errorMessage() const { return m_error; }
    Proof proof() const { return m_proof->kind(); }
    // The proof's own texts and state, for the fields that ask for it.
    AccountProof &accountProof() const { return *m_proof; }
    bool isSendingCode() const { return m_proof->isSendingCode(); }
    bool codeSent() const { return m_proof->codeSent(); }

    // The rules, on user-perceived characters.
    static int characterCount(const QString &text);
    static bool hasNumber(const QString &text);
    static bool hasSpecial(const QString &text);
    // Not empty, and equal to `repeat` once both are in composed form.
    static bool passwordsMatch(const QString &password, const QString &repeat);

    bool lengthRule() const { return characterCount(m_new) >= 8; }
    bool hasNumber() const { return hasNumber(m_new); }
    bool hasSpecial() const { return hasSpecial(m_new); }
    bool matches() const { return passwordsMatch(m_new, m_repeat); }
    // The proof is given: the current password typed, or six digits of code.
    bool proofGiven() const { return m_proof->given(); }
    bool canSubmit() const;
    bool canSendCode() const { return m_proof->canSendCode() && m_phase != Phase::submitting; }

    // Reads which proof the account takes. Never fails towards the caller.
    QCoro::Task<void> load();
    // Mails the code to the signed-in user's address.
    QCoro::Task<void> sendCode();
    // Ignored unless canSubmit().
    QCoro::Task<void> submit();

signals:
    void changed();

private:
    void fail(const AccountError &error);
    void clearTexts();

    std::shared_ptr<AccountService> m_account;
    AccountProof *m_proof;
    QString m_new;
    QString m_repeat;
    Phase m_phase = Phase::editing;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
