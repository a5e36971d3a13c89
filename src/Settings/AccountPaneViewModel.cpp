#include "Settings/AccountPaneViewModel.h"

#include "Account/AccountService.h"

namespace solvane {

AccountPaneViewModel::AccountPaneViewModel(std::shared_ptr<AccountService> account,
                                           std::function<void()> onSignedOut, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_onSignedOut(std::move(onSignedOut))
{
}

AccountPaneViewModel::~AccountPaneViewModel()
{
    *m_alive = false;
}

QCoro::Task<void> AccountPaneViewModel::load()
{
    if (!m_account)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    const auto result = co_await account->currentSession();
    if (!*alive)
        co_return;
    QString email = noEmail();
    if (result.ok() && result.value() && result.value()->email && !result.value()->email->isEmpty())
        email = *result.value()->email;
    m_email = email;
    emit changed();
}

QCoro::Task<void> AccountPaneViewModel::signOut()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_signingOut = true;
    m_signOutError.reset();
    emit changed();
    const auto account = m_account;
    const bool ok = account ? (co_await account->signOut()).ok() : false;
    if (!*alive)
        co_return;
    m_signingOut = false;
    if (ok) {
        emit changed();
        // The shell's callback tears the window, and this model, down.
        if (auto done = m_onSignedOut)
            done();
        co_return;
    }
    m_signOutError = signOutFailedMessage();
    emit changed();
}

} // namespace solvane
