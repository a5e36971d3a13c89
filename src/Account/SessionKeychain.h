#pragma once

#include "Foundation/Result.h"
#include "Platform/Keychain/KeychainError.h"

#include <QByteArray>
#include <QString>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// A small byte store addressed by an account name, where the backend
// client keeps its session and a pending code verifier.
class SessionKeychain
{
public:
    using ReadResult = Result<std::optional<QByteArray>, KeychainError>;
    using WriteResult = Result<Unit, KeychainError>;

    virtual ~SessionKeychain() = default;

    // The bytes stored under `account`, or nothing.
    virtual QCoro::Task<ReadResult> read(QString account) = 0;
    // Stores `bytes` under `account`, replacing what was there.
    virtual QCoro::Task<WriteResult> write(QByteArray bytes, QString account) = 0;
    // Removes the entry; a missing entry is no error.
    virtual QCoro::Task<WriteResult> remove(QString account) = 0;
};

} // namespace solvane
