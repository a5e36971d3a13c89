#pragma once

#include "Foundation/Result.h"
#include "Platform/Keychain/KeychainError.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The user's secret store: at most one item per service and account, kept
// only in the secure store (never in a plain file). Operations start at once,
// in call order, and complete on the thread that awaits them; they never
// block the event loop.
class Keychain
{
public:
    using ReadResult = Result<std::optional<QByteArray>, KeychainError>;
    using WriteResult = Result<Unit, KeychainError>;

    virtual ~Keychain() = default;

    // The stored bytes of the item, or nothing when there is no such item.
    virtual QCoro::Task<ReadResult> read(QString service, QString account) = 0;

    // Stores `text` as the item's secret, replacing an existing item's
    // content or creating the item.
    virtual QCoro::Task<WriteResult> write(QString service, QString account, QString text) = 0;

    // Removes the item; a missing item is success.
    virtual QCoro::Task<WriteResult> remove(QString service, QString account) = 0;
};

} // namespace solvane
