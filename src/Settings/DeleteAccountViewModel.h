#pragma once

#include "Settings/AccountProof.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;

// The delete-account modal's confirmation word, the proof of who asks and the
// deletion. Whoever asks proves to be the account's owner as for a password
// change (AccountProof): with the current password, or, for an account
// without one, a code mailed to its address. The texts are cleared when the
// model goes. Main thread.
class DeleteAccountViewModel : public QObject
{
    Q_OBJECT
public:
    enum class Phase { editing, deleting, error };

    static QString failedMessage() { return QStringLiteral("Couldn't delete your account. Please try again."); }

    DeleteAccountViewModel(std::shared_ptr<AccountService> account, std::function<void()> onDeleted,
                           QObject *parent = nullptr);
    ~DeleteAccountViewModel() override;

    const QString &confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    AccountProof &proof() const { return *m_proof; }
    Phase phase() const { return m_phase; }
    const QString &errorMessage() const { return m_error; }

    // The word "delete" in any case, with spaces or tabs around it; a line
    // break does not count.
    static bool isConfirmation(const QString &text);
    bool canDelete() const
    {
        return isConfirmation(m_confirmation) && m_proof->given() && m_phase != Phase::deleting;
    }
    bool canSendCode() const { return m_proof->canSendCode() && m_phase != Phase::deleting; }

    // Reads which proof the account takes. Never fails towards the caller.
    QCoro::Task<void> load();
    // Mails the code to the signed-in user's address.
    QCoro::Task<void> sendCode();
    // Ignored unless canDelete(). Proves who asks (signs in again with the
    // password, or sends the code along), then deletes. On success calls
    // `onDeleted` once, queued (it tears the window down), also when the
    // modal was closed meanwhile; the phase stays deleting.
    QCoro::Task<void> deleteAccount();

signals:
    void changed();

private:
    std::shared_ptr<AccountService> m_account;
    std::function<void()> m_onDeleted;
    AccountProof *m_proof;
    QString m_confirmation;
    Phase m_phase = Phase::editing;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
