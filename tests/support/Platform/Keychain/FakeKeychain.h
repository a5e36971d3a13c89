#pragma once

#include "Platform/Keychain/Keychain.h"

#include <QByteArray>
#include <map>
#include <mutex>
#include <utility>

namespace solvane {

// In-memory keychain for tests. Operations complete at once; a failure can be
// armed for all following operations.
class FakeKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<WriteResult> write(QString service, QString account, QString text) override;
    QCoro::Task<WriteResult> remove(QString service, QString account) override;

    // Every following operation fails with `error` (nothing: they succeed again).
    void setFailure(std::optional<KeychainError> error);

    // Stores raw bytes, e.g. content that is not UTF-8 text.
    void setItem(const QString &service, const QString &account, const QByteArray &bytes);
    std::optional<QByteArray> item(const QString &service, const QString &account) const;
    int itemCount() const;
    // Operations attempted so far, failed ones included.
    int operationCount() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::optional<KeychainError> m_failure;
    int m_operations = 0;
};

} // namespace solvane
