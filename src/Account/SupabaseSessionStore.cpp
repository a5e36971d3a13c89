/*
 * Maps each key to the account name prefix + "." + key and hands store, retrieve and remove to the
 * shared keychain, returning its tasks unchanged.
 */
#include "Account/SupabaseSessionStore.h"

namespace solvane {

SupabaseSessionStore::SupabaseSessionStore(std::shared_ptr<SessionKeychain> keychain, QString prefix)
    : m_keychain(std::move(keychain))
    , m_prefix(std::move(prefix))
{
}

QCoro::Task<SessionKeychain::WriteResult> SupabaseSessionStore::store(QString key, QByteArray value) const
{
    return m_keychain->write(std::move(value), accountName(key));
}

QCoro::Task<SessionKeychain::ReadResult> SupabaseSessionStore::retrieve(QString key) const
{
    return m_keychain->read(accountName(key));
}

QCoro::Task<SessionKeychain::WriteResult> SupabaseSessionStore::remove(QString key) const
{
    return m_keychain->remove(accountName(key));
}

} // namespace solvane
