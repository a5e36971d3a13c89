/*
 * Wraps one keychain item so that callers deal in text rather than bytes. Reads decode strictly as
 * UTF-8, writes refuse text with no UTF-8 form before the keychain is touched, and removal passes
 * straight through. The read and write methods hand the work to free coroutines that own copies of
 * the item's names and the keychain handle.
 */
#include "Preferences/KeychainStore.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace solvane {

namespace {

// Strict UTF-8: malformed bytes fail instead of becoming replacement
// characters, and a leading byte-order mark is kept as part of the text.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Any malformed sequence marks the decoder, and the partial text is discarded.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Text with an unpaired surrogate has no UTF-8 form.
bool encodesAsUtf8(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    Q_UNUSED(bytes);
    return !encoder.hasError();
}

// Parameters are taken by value, so the coroutine frame holds its own copies; these stay valid
// across the await even if the store is destroyed.
QCoro::Task<Result<std::optional<QString>, KeychainError>> readText(std::shared_ptr<Keychain> keychain,
                                                                    QString service, QString account)
{
    const Keychain::ReadResult result = co_await keychain->read(service, account);
    // Three outcomes: the keychain's error, no item (an empty optional), or bytes to decode.
    if (!result)
        co_return result.error();
    if (!*result)
        co_return std::optional<QString>();
    const auto text = decodeUtf8(**result);
    if (!text)
        co_return KeychainError::dataConversionFailed();
    co_return text;
}

QCoro::Task<Result<Unit, KeychainError>> writeText(std::shared_ptr<Keychain> keychain, QString service,
                                                   QString account, QString text)
{
    // Failing here means the keychain is never called for text with no UTF-8 form.
    if (!encodesAsUtf8(text))
        co_return KeychainError::dataConversionFailed();
    co_return co_await keychain->write(service, account, text);
}

} // namespace

KeychainStore::KeychainStore(QString service, QString account, std::shared_ptr<Keychain> keychain)
    : m_service(std::move(service))
    , m_account(std::move(account))
    , m_keychain(std::move(keychain))
{
}

QCoro::Task<Result<std::optional<QString>, KeychainError>> KeychainStore::read() const
{
    return readText(m_keychain, m_service, m_account);
}

QCoro::Task<Result<Unit, KeychainError>> KeychainStore::write(const QString &text) const
{
    return writeText(m_keychain, m_service, m_account, text);
}

QCoro::Task<Result<Unit, KeychainError>> KeychainStore::remove() const
{
    return m_keychain->remove(m_service, m_account);
}

} // namespace solvane
