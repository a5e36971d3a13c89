#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountError;
class AccountService;

// The change-password modal's texts, rules and submission. Whoever asks must
// prove to be the account's owner: with the current password, or, for an
// account made through a browser sign-in (it has no password), with a code
// mailed to its address. The texts are cleared when the change is done and
// when the model goes (the modal closes); a failed request keeps them. Main
// thread.
class ChangePasswordViewModel : public QObject
{
    Q_OBJECT
public:
    enum class Phase { editing, submitting, done, error };
    // How the user proves who asks; unknown until the session is read.
    enum class Proof { unknown, currentPassword, emailedCode };

    static QString failedMessage() { return QStringLiteral("Couldn't change your password. Please try again."); }
    static QString wrongPasswordMessage() { return QStringLiteral("The current password is incorrect."); }
    static QString wrongCodeMessage() { return QStringLiteral("That code isn't right."); }
    static QString tooManyAttemptsMessage() { return QStringLiteral("Too many attempts. Try again in a minute."); }
    static QString codeNotSentMessage() { return QStringLiteral("Couldn't send the code. Please try again."); }

    explicit ChangePasswordViewModel(std::shared_ptr<AccountService> account, QObject *parent = nullptr);
    ~ChangePasswordViewModel() override;

    const QString &currentPassword() const { return m_current; }
    const QString &newPassword() const { return m_new; }
    const QString &repeatPassword() const { return m_repeat; }
    const QString &code() const { return m_code; }
    void setCurrentPassword(const QString &text);
    void setNewPassword(const QString &text);
    void setRepeatPassword(const QString &text);
    void setCode(const QString &text);

    Phase phase() const { return m_phase; }
    // The message of the error phase.
    const QString &errorMessage() const { return m_error; }
    Proof proof() const { return m_proof; }
    bool isSendingCode() const { return m_sendingCode; }
    bool codeSent() const { return m_codeSent; }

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
    bool proofGiven() const;
    bool canSubmit() const;
    bool canSendCode() const { return m_proof == Proof::emailedCode && !m_sendingCode && m_phase != Phase::submitting; }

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
    QString m_current;
    QString m_new;
    QString m_repeat;
    QString m_code;
    Phase m_phase = Phase::editing;
    QString m_error;
    Proof m_proof = Proof::unknown;
    bool m_sendingCode = false;
    bool m_codeSent = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
