#pragma once

#include "Account/SessionKeychain.h"

#include <memory>

namespace solvane {

// The backend client's storage: each of its keys becomes the account name
// `prefix` + "." + key of a SessionKeychain. Keys and bytes are opaque here;
// keychain failures are passed on unchanged.
class SupabaseSessionStore
{
public:
    SupabaseSessionStore(std::shared_ptr<SessionKeychain> keychain, QString prefix);

    const QString &prefix() const { return m_prefix; }
    QString accountName(const QString &key) const { return m_prefix + QLatin1Char('.') + key; }

    QCoro::Task<SessionKeychain::WriteResult> store(QString key, QByteArray value) const;
    QCoro::Task<SessionKeychain::ReadResult> retrieve(QString key) const;
    QCoro::Task<SessionKeychain::WriteResult> remove(QString key) const;

private:
    std::shared_ptr<SessionKeychain> m_keychain;
    QString m_prefix;
};

} // namespace solvane
