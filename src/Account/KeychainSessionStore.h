#pragma once

#include "Account/SessionKeychain.h"

#include <memory>

namespace solvane {

class Keychain;

// Keeps each entry as one secret item of the user's keychain under
// `service`, holding the bytes as standard base64 text.
class KeychainSessionStore final : public SessionKeychain
{
public:
    KeychainSessionStore(QString service, std::shared_ptr<Keychain> keychain);

    const QString &service() const { return m_service; }

    // Text that is not valid base64 reads as no entry, without an error.
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<WriteResult> write(QByteArray bytes, QString account) override;
    QCoro::Task<WriteResult> remove(QString account) override;

private:
    QString m_service;
    std::shared_ptr<Keychain> m_keychain;
};

} // namespace solvane
