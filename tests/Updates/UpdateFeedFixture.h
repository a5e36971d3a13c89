/*
 * Provides fixtures for the update feed tests. FeedSigner makes a fresh Ed25519 key pair through
 * OpenSSL when it is built, then signs any bytes with it. goodFeed builds a valid feed object
 * relative to a given instant, and feedBytes serializes it. Tests serialize a feed once with
 * feedBytes and sign exactly those bytes, so any later change to the bytes stops the signature
 * from verifying.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace solvane::test {

// An Ed25519 key pair made for the test, and feeds signed with it.
class FeedSigner
{
public:
    FeedSigner()
    {
        // The context is released by unique_ptr on every path, including the throw. The generated
        // key is handed to m_key only after both keygen calls return 1.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY *key = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        m_key.reset(key);
    }

    QByteArray publicKey() const
    {
        // Ed25519 raw public keys are 32 bytes, so the buffer and its length are fixed at 32
        // before the call fills them.
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length);
        return raw;
    }
    QByteArray publicKeyBase64() const { return publicKey().toBase64(); }

    // base64 of the signature, with the trailing line feed a file would have.
    QByteArray sign(const QByteArray &message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 signatures are 64 bytes. Ed25519 takes no separate digest, so the init passes a
        // null digest and the one-shot EVP_DigestSign signs the whole message.
        QByteArray signature(64, '\0');
        size_t length = 64;
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
            || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                              reinterpret_cast<const unsigned char *>(message.constData()), message.size())
                != 1)
            throw std::runtime_error("Ed25519 signing failed");
        // The verification test shows that verifyEd25519 accepts the signature in this form,
        // trailing line feed included.
        return signature.toBase64() + '\n';
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, &EVP_PKEY_free};
};

// A valid feed object: version 1.4.0, serial 7, expiring a year after `now`.
inline QJsonObject goodFeed(const QDateTime &now = QDateTime::currentDateTimeUtc())
{
    // published_at is one day before now and expires is one year after it, so the feed is current
    // when judged at now. Both are ISO strings carrying an offset, which the parser tests require.
    // The serial 7 and version 1.4.0 are the values the tests compare against.
    return QJsonObject{
        {"product", "io.solvane.app"},
        {"channel", "stable"},
        {"serial", 7},
        {"expires", now.addDays(365).toString(Qt::ISODate)},
        {"version", "1.4.0"},
        {"published_at", now.addDays(-1).toString(Qt::ISODate)},
        {"download_page", "https://solvane.example/download"},
        {"notes", "Faster rewrites.\n<b>not bold</b>"},
    };
}

// The signature covers these exact indented bytes, so serializing the same object another way
// would not verify.
inline QByteArray feedBytes(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

} // namespace solvane::test
