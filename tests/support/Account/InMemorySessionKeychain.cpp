/*
 * An in-memory keychain map behind one mutex. The coroutine read, write and remove use the same
 * locked helpers that tests call directly, and none of them ever suspends. Bytes are deep-copied
 * both when stored and when returned.
 */
#include "Account/InMemorySessionKeychain.h"

namespace solvane {

QCoro::Task<SessionKeychain::ReadResult> InMemorySessionKeychain::read(QString account)
{
    co_return entry(account);
}

QCoro::Task<SessionKeychain::WriteResult> InMemorySessionKeychain::write(QByteArray bytes, QString account)
{
    setEntry(account, bytes);
    co_return Unit{};
}

QCoro::Task<SessionKeychain::WriteResult> InMemorySessionKeychain::remove(QString account)
{
    {
        std::lock_guard lock(m_lock);
        m_storage.erase(account);
    }
    co_return Unit{};
}

std::optional<QByteArray> InMemorySessionKeychain::entry(const QString &account) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_storage.find(account);
    if (it == m_storage.end())
        return std::nullopt;
    // A deep copy, so no reader shares bytes with a later writer.
    return QByteArray(it->second.constData(), it->second.size());
}

void InMemorySessionKeychain::setEntry(const QString &account, const QByteArray &bytes)
{
    // The copy is made before locking, so the locked section holds only the map assignment.
    QByteArray copy(bytes.constData(), bytes.size());
    std::lock_guard lock(m_lock);
    m_storage[account] = std::move(copy);
}

std::size_t InMemorySessionKeychain::size() const
{
    std::lock_guard lock(m_lock);
    return m_storage.size();
}

} // namespace solvane
