#pragma once

#include "Account/SessionKeychain.h"

#include <map>
#include <mutex>

namespace solvane {

// Session entries in memory for the life of the object; holders share it.
// Never fails. The lock guards one map access per call, so it can be used
// from several threads.
class InMemorySessionKeychain final : public SessionKeychain
{
public:
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<WriteResult> write(QByteArray bytes, QString account) override;
    QCoro::Task<WriteResult> remove(QString account) override;

    // Direct access for tests, outside any coroutine.
    std::optional<QByteArray> entry(const QString &account) const;
    void setEntry(const QString &account, const QByteArray &bytes);
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<QString, QByteArray> m_storage;
};

} // namespace solvane
