#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;

// The delete-account modal's confirmation word and the deletion. Main thread.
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
    Phase phase() const { return m_phase; }
    const QString &errorMessage() const { return m_error; }

    // The word "delete" in any case, with spaces or tabs around it; a line
    // break does not count.
    static bool isConfirmation(const QString &text);
    bool canDelete() const { return isConfirmation(m_confirmation) && m_phase != Phase::deleting; }

    // Ignored unless canDelete(). On success calls `onDeleted` once, queued
    // (it tears the window down), also when the modal was closed meanwhile;
    // the phase stays deleting.
    QCoro::Task<void> deleteAccount();

signals:
    void changed();

private:
    std::shared_ptr<AccountService> m_account;
    std::function<void()> m_onDeleted;
    QString m_confirmation;
    Phase m_phase = Phase::editing;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
