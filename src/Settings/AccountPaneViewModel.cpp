/*
 * Loads the signed-in e-mail address and runs the sign-out for the settings window, and reports
 * each change of state through changed(). Before each await, both coroutines copy the alive flag
 * and the service, and after resuming they check the flag, so a model destroyed during a request
 * is never written to. A server-side failure still ends in the signed-out state. Only a missing
 * service sets signOutError.
 */
#include "Settings/AccountPaneViewModel.h"

#include "Account/AccountService.h"
#include "DesignSystem/ToastPresenting.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

#include <QCoreApplication>

namespace solvane {

AccountPaneViewModel::AccountPaneViewModel(std::shared_ptr<AccountService> account,
                                           std::function<void()> onSignedOut, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_onSignedOut(std::move(onSignedOut))
{
}

// Flips the flag that every pending coroutine holds a copy of, so each one stops at its next
// check.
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
    // A failed read, a null session, or a missing or empty address all leave the dash from
    // noEmail().
    if (result.ok() && result.value() && result.value()->email && !result.value()->email->isEmpty())
        email = *result.value()->email;
    m_email = email;
    emit changed();
}

QCoro::Task<void> AccountPaneViewModel::signOut()
{
    // m_signedOut is never reset, so every call after a finished sign-out returns at once.
    if (m_signingOut || m_signedOut)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_signingOut = true;
    m_signOutError.reset();
    emit changed();
    const auto account = m_account;
    if (!account) {
        m_signingOut = false;
        m_signOutError = signOutFailedMessage();
        emit changed();
        co_return;
    }
    // Kept here: the window may close while the server is asked.
    const auto done = m_onSignedOut;
    const auto toasts = m_toasts;
    const auto result = co_await account->signOut();
    if (!result.ok()) {
        Log(QStringLiteral("settings")).error("AccountPane: signOut failed — {}", settingsFailureText(result.error()));
        if (toasts)
            toasts->present(ToastSeverity::warning, remoteSignOutFailedMessage());
    }
    // When the model is already gone, the flags are skipped, but the queued callback below still
    // runs from the copy taken before the await.
    if (*alive) {
        m_signingOut = false;
        m_signedOut = true;
        emit changed();
    }
    // The shell's callback tears the window, and this model, down: never
    // from inside this task.
    if (done)
        QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
}

} // namespace solvane
