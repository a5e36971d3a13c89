/*
 * Keeps the session bytes in the keychain as Base64 text, one item per account under the service
 * name given at construction. Every call builds a KeychainStore for that service and account over
 * the shared keychain. A read has three outcomes: a keychain error, no entry, or the decoded
 * bytes.
 */
#include "Account/KeychainSessionStore.h"

#include "Preferences/KeychainStore.h"

namespace solvane {

namespace {

// The store is taken by value, so the coroutine frame owns it across the await after the temporary
// built in read() is gone.
QCoro::Task<SessionKeychain::ReadResult> readItem(KeychainStore store)
{
    const auto text = co_await store.read();
    if (!text)
        co_return text.error();
    if (!*text)
        co_return std::optional<QByteArray>();
    // The Base64 alphabet is ASCII, so converting with toLatin1 loses nothing;
    // AbortOnBase64DecodingErrors makes stray characters fail instead of being skipped.
    auto decoded = QByteArray::fromBase64Encoding(text.value()->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A damaged item counts as no entry: the user then reads as signed out.
    if (!decoded)
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(std::move(*decoded));
}

QCoro::Task<SessionKeychain::WriteResult> writeItem(KeychainStore store, QByteArray bytes)
{
    // The keychain holds text, so the bytes are stored as their Base64 form.
    co_return co_await store.write(QString::fromLatin1(bytes.toBase64()));
}

} // namespace

KeychainSessionStore::KeychainSessionStore(QString service, std::shared_ptr<Keychain> keychain)
    : m_service(std::move(service))
    , m_keychain(std::move(keychain))
{
}

QCoro::Task<SessionKeychain::ReadResult> KeychainSessionStore::read(QString account)
{
    return readItem(KeychainStore(m_service, std::move(account), m_keychain));
}

QCoro::Task<SessionKeychain::WriteResult> KeychainSessionStore::write(QByteArray bytes, QString account)
{
    return writeItem(KeychainStore(m_service, std::move(account), m_keychain), std::move(bytes));
}

QCoro::Task<SessionKeychain::WriteResult> KeychainSessionStore::remove(QString account)
{
    return KeychainStore(m_service, std::move(account), m_keychain).remove();
}

} // namespace solvane
