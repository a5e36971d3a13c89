/*
 * In-memory keychain keyed by (service, account) pairs, with every access guarded by one mutex.
 * read, write and remove count each attempt, then honour an armed failure before touching the map.
 * The test-side setItem and item bypass both the count and the failure.
 */
#include "Platform/Keychain/FakeKeychain.h"

namespace solvane {

QCoro::Task<Keychain::ReadResult> FakeKeychain::read(QString service, QString account)
{
    // No co_await happens while the lock is held, so it never stays locked across a suspension.
    std::lock_guard lock(m_mutex);
    ++m_operations;
    if (m_failure)
        co_return *m_failure;
    const auto it = m_items.find({service, account});
    // A missing item is a successful read of nothing, not an error.
    if (it == m_items.end())
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(it->second);
}

QCoro::Task<Keychain::WriteResult> FakeKeychain::write(QString service, QString account, QString text)
{
    std::lock_guard lock(m_mutex);
    ++m_operations;
    if (m_failure)
        co_return *m_failure;
    // Stores the text's UTF-8 bytes, replacing any existing item for the pair.
    m_items[{service, account}] = text.toUtf8();
    co_return Unit{};
}

QCoro::Task<Keychain::WriteResult> FakeKeychain::remove(QString service, QString account)
{
    std::lock_guard lock(m_mutex);
    ++m_operations;
    if (m_failure)
        co_return *m_failure;
    // Removing a missing item still succeeds.
    m_items.erase({service, account});
    co_return Unit{};
}

void FakeKeychain::setFailure(std::optional<KeychainError> error)
{
    std::lock_guard lock(m_mutex);
    m_failure = error;
}

void FakeKeychain::setItem(const QString &service, const QString &account, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    m_items[{service, account}] = bytes;
}

std::optional<QByteArray> FakeKeychain::item(const QString &service, const QString &account) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

int FakeKeychain::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

int FakeKeychain::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

} // namespace solvane
