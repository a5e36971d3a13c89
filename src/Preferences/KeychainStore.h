#pragma once

#include "Foundation/Result.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Keychain/KeychainError.h"

#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// One secret item of the keychain, named by a service and an account, that
// holds UTF-8 text. A small value: copies name the same item. Await its
// operations from a thread that runs an event loop (the main thread).
class KeychainStore
{
public:
    KeychainStore(QString service, QString account, std::shared_ptr<Keychain> keychain);

    const QString &service() const { return m_service; }
    const QString &account() const { return m_account; }

    // The item's text; nothing when there is no item. Content that is not
    // UTF-8 fails with dataConversionFailed.
    QCoro::Task<Result<std::optional<QString>, KeychainError>> read() const;

    // Replaces the item's text, creating the item when there is none.
    QCoro::Task<Result<Unit, KeychainError>> write(const QString &text) const;

    // Removes the item; a missing item is success.
    QCoro::Task<Result<Unit, KeychainError>> remove() const;

private:
    QString m_service;
    QString m_account;
    std::shared_ptr<Keychain> m_keychain;
};

} // namespace solvane
