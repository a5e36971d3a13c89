/*
 * Holds the confirmation word and drives the deletion through AccountService, handing the proof of
 * identity to a child AccountProof whose changed signal it forwards as its own. The phase moves
 * from editing to deleting, then to error on failure or stays at deleting on success; each of its
 * own state changes emits changed so the view re-reads the getters. A shared alive flag lets the
 * deleteAccount coroutine tell, after its awaits, whether the model still exists.
 */
#include "Settings/DeleteAccountViewModel.h"

#include "Account/AccountService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

#include <QCoreApplication>

namespace solvane {

// m_account copies the pointer before m_proof's initializer moves it away, which works because
// m_account is declared before m_proof.
DeleteAccountViewModel::DeleteAccountViewModel(std::shared_ptr<AccountService> account,
                                               std::function<void()> onDeleted, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_onDeleted(std::move(onDeleted))
    , m_proof(new AccountProof(std::move(account), this))
{
    connect(m_proof, &AccountProof::changed, this, &DeleteAccountViewModel::changed);
}

DeleteAccountViewModel::~DeleteAccountViewModel()
{
    *m_alive = false;
    m_proof->clear();
}

void DeleteAccountViewModel::setConfirmation(const QString &text)
{
    m_confirmation = text;
    emit changed();
}

// Only spaces and tabs are trimmed: "  DELETE\t" matches, while "delete\n", "de lete" and the
// empty string do not.
bool DeleteAccountViewModel::isConfirmation(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> DeleteAccountViewModel::load()
{
    return m_proof->load();
}

QCoro::Task<void> DeleteAccountViewModel::sendCode()
{
    if (canSendCode())
        co_await m_proof->sendCode(m_phase, m_error);
}

QCoro::Task<void> DeleteAccountViewModel::deleteAccount()
{
    if (!canDelete() || !m_account)
        co_return;
    // Copies are taken because the model may be gone when the coroutine resumes after an await.
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    const auto done = m_onDeleted;
    m_phase = Phase::deleting;
    m_error.clear();
    emit changed();
    // Starts as a success value; each branch overwrites it with its call's result.
    AccountService::VoidResult result = Unit{};
    if (m_proof->kind() == AccountProof::Kind::currentPassword) {
        // A sign-in of a moment ago is the proof the deletion asks.
        result = co_await account->reauthenticate(m_proof->currentPassword());
        // The deletion runs only after reauthentication succeeds; otherwise the reauthentication's
        // failure goes on to the error path.
        if (result.ok())
            result = co_await account->deleteAccount();
    } else {
        result = co_await account->deleteAccountWithCode(m_proof->code());
    }
    if (result.ok()) {
        if (done)
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
        co_return;
    }
    Log(QStringLiteral("settings")).error("DeleteAccount: failed — {}", settingsFailureText(result.error()));
    // The failure is logged even when the model is gone; members are written only while it is
    // alive.
    if (!*alive)
        co_return;
    m_phase = Phase::error;
    // The texts stay, so the user can correct one and try again.
    m_error = m_proof->messageFor(result.error()).value_or(failedMessage());
    emit changed();
}

} // namespace solvane
