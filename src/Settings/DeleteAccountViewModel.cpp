#include "Settings/DeleteAccountViewModel.h"

#include "Account/AccountService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

#include <QCoreApplication>

namespace solvane {

DeleteAccountViewModel::DeleteAccountViewModel(std::shared_ptr<AccountService> account,
                                               std::function<void()> onDeleted, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_onDeleted(std::move(onDeleted))
{
}

DeleteAccountViewModel::~DeleteAccountViewModel()
{
    *m_alive = false;
}

void DeleteAccountViewModel::setConfirmation(const QString &text)
{
    m_confirmation = text;
    emit changed();
}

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

QCoro::Task<void> DeleteAccountViewModel::deleteAccount()
{
    if (!canDelete() || !m_account)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    const auto done = m_onDeleted;
    m_phase = Phase::deleting;
    m_error.clear();
    emit changed();
    const auto result = co_await account->deleteAccount();
    if (result.ok()) {
        if (done)
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
        co_return;
    }
    Log(QStringLiteral("settings")).error("DeleteAccount: failed — {}", settingsFailureText(result.error()));
    if (!*alive)
        co_return;
    m_phase = Phase::error;
    m_error = failedMessage();
    emit changed();
}

} // namespace solvane
