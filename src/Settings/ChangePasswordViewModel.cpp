/*
 * Holds the new and repeated password, checks the four rules on them, and runs the submission
 * against AccountService. The identity proof, and its texts and codes, are delegated to an
 * AccountProof child, whose changed signal is forwarded. submit takes the current-password path
 * (reauthenticate, then update) or the code path. A shared alive flag lets a suspended submission
 * see that the model is gone.
 */
#include "Settings/ChangePasswordViewModel.h"

#include "Account/AccountService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

#include <QTextBoundaryFinder>

namespace solvane {

namespace {

// The first code point of each user-perceived character.
template<typename F>
void forEachCharacter(const QString &text, F &&visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Walks grapheme clusters; visit gets the first code point of each cluster and can stop the
    // walk by returning false.
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // If no further boundary is found, the rest of the text counts as the last character, so
        // the loop always advances.
        if (end <= start)
            end = text.size();
        char32_t first = text.at(start).unicode();
        // A surrogate pair is joined into one code point. Without this, a character outside the
        // BMP would be judged by its high surrogate alone.
        if (QChar::isHighSurrogate(first) && start + 1 < text.size() && text.at(start + 1).isLowSurrogate())
            first = QChar::surrogateToUcs4(text.at(start), text.at(start + 1));
        if (!visit(first))
            return;
        start = end;
    }
}

} // namespace

ChangePasswordViewModel::ChangePasswordViewModel(std::shared_ptr<AccountService> account, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_proof(new AccountProof(std::move(account), this))
{
    connect(m_proof, &AccountProof::changed, this, &ChangePasswordViewModel::changed);
}

ChangePasswordViewModel::~ChangePasswordViewModel()
{
    *m_alive = false;
    clearTexts();
}

int ChangePasswordViewModel::characterCount(const QString &text)
{
    int count = 0;
    // Counts clusters, not code units: "e" plus a combining acute accent counts as 1.
    forEachCharacter(text, [&count](char32_t) {
        ++count;
        return true;
    });
    return count;
}

bool ChangePasswordViewModel::hasNumber(const QString &text)
{
    bool found = false;
    forEachCharacter(text, [&found](char32_t c) {
        found = QChar::isNumber(c);
        return !found;
    });
    return found;
}

bool ChangePasswordViewModel::hasSpecial(const QString &text)
{
    bool found = false;
    forEachCharacter(text, [&found](char32_t c) {
        // Only the first code point of each character is tested: "!" counts as special, but a
        // combining mark inside a cluster does not.
        found = !QChar::isLetter(c) && !QChar::isNumber(c) && !QChar::isSpace(c);
        return !found;
    });
    return found;
}

bool ChangePasswordViewModel::passwordsMatch(const QString &password, const QString &repeat)
{
    // NFC makes a precomposed "é" equal to "e" plus a combining accent, so keyboards that compose
    // differently still match.
    return !password.isEmpty()
        && password.normalized(QString::NormalizationForm_C) == repeat.normalized(QString::NormalizationForm_C);
}

void ChangePasswordViewModel::setCurrentPassword(const QString &text)
{
    m_proof->setCurrentPassword(text);
}

void ChangePasswordViewModel::setNewPassword(const QString &text)
{
    m_new = text;
    emit changed();
}

void ChangePasswordViewModel::setRepeatPassword(const QString &text)
{
    m_repeat = text;
    emit changed();
}

void ChangePasswordViewModel::setCode(const QString &text)
{
    m_proof->setCode(text);
}

bool ChangePasswordViewModel::canSubmit() const
{
    return lengthRule() && hasNumber() && hasSpecial() && matches() && proofGiven() && m_phase != Phase::submitting;
}

QCoro::Task<void> ChangePasswordViewModel::load()
{
    return m_proof->load();
}

QCoro::Task<void> ChangePasswordViewModel::sendCode()
{
    if (canSendCode())
        co_await m_proof->sendCode(m_phase, m_error);
}

QCoro::Task<void> ChangePasswordViewModel::submit()
{
    if (!canSubmit() || !m_account)
        co_return;
    // The flag and the service are copied before the first await, because the object may be
    // destroyed while the coroutine is suspended.
    const std::shared_ptr<bool> alive = m_alive;
    const auto account = m_account;
    m_phase = Phase::submitting;
    m_error.clear();
    emit changed();
    AccountService::VoidResult result = Unit{};
    if (m_proof->kind() == Proof::currentPassword) {
        // The new password is copied before the first await, because the second request runs only
        // after reauthentication resumes.
        const QString password = m_new;
        result = co_await account->reauthenticate(m_proof->currentPassword());
        // The update runs only if reauthentication succeeded and the model still exists.
        if (result.ok() && *alive)
            result = co_await account->updatePassword(password);
    } else {
        result = co_await account->updatePasswordWithCode(m_new, m_proof->code());
    }
    if (!*alive)
        co_return;
    if (result.ok()) {
        m_phase = Phase::done;
        // After success the typed texts are cleared, including the proof's.
        clearTexts();
        emit changed();
        co_return;
    }
    fail(result.error());
}

void ChangePasswordViewModel::fail(const AccountError &error)
{
    Log(QStringLiteral("settings")).error("ChangePassword: failed — {}", settingsFailureText(error));
    m_phase = Phase::error;
    // A message from the proof, such as a wrong password or code, comes first; failedMessage is
    // the fallback.
    m_error = m_proof->messageFor(error).value_or(failedMessage());
    // The texts stay, so the user can correct one and try again.
    emit changed();
}

void ChangePasswordViewModel::clearTexts()
{
    m_proof->clear();
    m_new.clear();
    m_repeat.clear();
}

} // namespace solvane
