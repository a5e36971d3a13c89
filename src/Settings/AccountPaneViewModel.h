#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class AccountService;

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

    AccountPaneViewModel(std::shared_ptr<AccountService> account, std::function<void()> onSignedOut,
                         QObject *parent = nullptr);
    ~AccountPaneViewModel() override;

    const QString &email() const { return m_email; }
    bool isSigningOut() const { return m_signingOut; }
    const std::optional<QString> &signOutError() const { return m_signOutError; }

    // Never fails towards the caller; no session shows "—".
    QCoro::Task<void> load();
    // Calls the signed-out callback once the sign-out succeeded.
    QCoro::Task<void> signOut();

signals:
    void changed();

private:
    std::shared_ptr<AccountService> m_account;
    std::function<void()> m_onSignedOut;
    QString m_email = noEmail();
    bool m_signingOut = false;
    std::optional<QString> m_signOutError;
    // Cleared when the model goes; a task that resumes afterwards stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
