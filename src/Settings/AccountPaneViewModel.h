#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;
class ToastPresenting;

// The signed-in account as the settings window shows it: the e-mail address
// and the sign-out, shared by the sidebar, the user menu and the account
// pane. Lives as long as its window. Main thread.
class AccountPaneViewModel : public QObject
{
    Q_OBJECT
public:
    static QString noEmail() { return QStringLiteral("—"); }
    static QString signOutFailedMessage()
    {
        return QStringLiteral("Couldn't sign out. Check your connection and try again.");
    }
    static QString remoteSignOutFailedMessage()
    {
        return QStringLiteral("Signed out on this computer. Solvane couldn't sign you out on your other devices.");
    }

    AccountPaneViewModel(std::shared_ptr<AccountService> account, std::function<void()> onSignedOut,
                         QObject *parent = nullptr);
    ~AccountPaneViewModel() override;

    // Where the remote part of a failed sign-out is reported.
    void setToasts(std::shared_ptr<ToastPresenting> toasts) { m_toasts = std::move(toasts); }

    const QString &email() const { return m_email; }
    bool isSigningOut() const { return m_signingOut; }
    const std::optional<QString> &signOutError() const { return m_signOutError; }

    // Never fails towards the caller; no session shows "—".
    QCoro::Task<void> load();
    // Signs out here and then everywhere, and calls the signed-out callback
    // (queued: it tears the window and this model down) even when the
    // server could not be told: the session is gone from this computer
    // either way, and a toast says what the server missed. Does nothing
    // while a sign-out runs or after one finished.
    QCoro::Task<void> signOut();

signals:
    void changed();

private:
    std::shared_ptr<AccountService> m_account;
    std::function<void()> m_onSignedOut;
    std::shared_ptr<ToastPresenting> m_toasts;
    QString m_email = noEmail();
    bool m_signingOut = false;
    bool m_signedOut = false;
    std::optional<QString> m_signOutError;
    // Cleared when the model goes; a task that resumes afterwards stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
