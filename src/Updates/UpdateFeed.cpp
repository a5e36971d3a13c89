/*
 * Turns a fetched feed and its detached signature into a verdict. evaluateUpdateFeed first checks
 * the Ed25519 signature over the raw bytes with OpenSSL. Only then does parseUpdateFeed read the
 * JSON, where the field helpers and the timestamp parser turn each missing or malformed field into
 * a named error. Last come the acceptance rules, in a fixed order, against the caller's key,
 * clock, last serial and current version.
 */
#include "Updates/UpdateFeed.h"

#include "Updates/UpdateVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <openssl/evp.h>

#include <cmath>
#include <memory>

namespace solvane {
namespace {

// RFC 3339: a date, a time and an explicit offset ("Z" or "+hh:mm").
std::optional<QDateTime> parseTimestamp(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // 20 is the length of a date, a time to the second and "Z", so index 10 below always exists.
    if (text.size() < 20 || text.size() > 40)
        return std::nullopt;
    const QChar last = text.back();
    // An offset is a trailing Z in either case, or a sign six characters from the end, as in
    // "+02:00".
    const bool hasOffset = last == u'Z' || last == u'z' || (text.size() > 6 && (text[text.size() - 6] == u'+' || text[text.size() - 6] == u'-'));
    if (!hasOffset)
        return std::nullopt;
    QString normalised = text;
    // Forces T as the date/time separator, so a lowercase t or a space is read the same as T.
    normalised[10] = u'T';
    if (normalised.back() == u'z')
        normalised.back() = u'Z';
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    // Also refuses anything Qt read as local time, that is, without an offset.
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return parsed;
}

std::optional<QString> stringField(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString fieldError(const char *name) { return QStringLiteral("field \"%1\" missing or not valid").arg(QLatin1String(name)); }

} // namespace

Result<UpdateFeed, QString> parseUpdateFeed(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();

    UpdateFeed feed;
    const auto product = stringField(object, "product");
    if (!product)
        return fieldError("product");
    feed.product = *product;
    const auto channel = stringField(object, "channel");
    if (!channel)
        return fieldError("channel");
    feed.channel = *channel;

    const QJsonValue serial = object.value(QLatin1String("serial"));
    const double serialNumber = serial.toDouble(-1);
    // Only a whole JSON number from 0 to 2^53−1, the largest integer a double holds exactly, is
    // accepted, so the cast to qint64 loses nothing; a quoted "5" fails isDouble.
    if (!serial.isDouble() || serialNumber < 0 || serialNumber > 9007199254740991.0
        || std::floor(serialNumber) != serialNumber)
        return fieldError("serial");
    feed.serial = qint64(serialNumber);

    const auto expires = parseTimestamp(object.value(QLatin1String("expires")));
    if (!expires)
        return fieldError("expires");
    feed.expires = *expires;
    const auto published = parseTimestamp(object.value(QLatin1String("published_at")));
    if (!published)
        return fieldError("published_at");
    feed.publishedAt = *published;

    const auto version = stringField(object, "version");
    // Comparing the version with itself only tests that it parses.
    if (!version || !compareVersions(*version, *version))
        return fieldError("version");
    feed.version = *version;

    const auto page = stringField(object, "download_page");
    if (!page)
        return fieldError("download_page");
    feed.downloadPage = QUrl(*page, QUrl::StrictMode);
    // Needs an absolute URL with a host; https is required later, in evaluateUpdateFeed.
    if (!feed.downloadPage.isValid() || feed.downloadPage.isRelative() || feed.downloadPage.host().isEmpty())
        return fieldError("download_page");

    const QJsonValue notes = object.value(QLatin1String("notes"));
    // Only an absent field is skipped; null or any other non-string value fails.
    if (!notes.isUndefined()) {
        if (!notes.isString())
            return fieldError("notes");
        feed.notes = notes.toString();
        // Counts code points: a character outside the BMP is two QChars but counts once.
        if (feed.notes.toUcs4().size() > UpdateFeed::maxNotesLength)
            return QStringLiteral("notes longer than %1 characters").arg(UpdateFeed::maxNotesLength);
    }
    return feed;
}

std::optional<QByteArray> decodeEd25519PublicKey(const QByteArray &base64)
{
    // Trims white space; any other non-base64 character, or a size other than 32 bytes, gives
    // nothing.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

bool verifyEd25519(const QByteArray &message, const QByteArray &signatureBase64, const QByteArray &publicKey)
{
    if (publicKey.size() != 32)
        return false;
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.trimmed(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != 64)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), publicKey.size()),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so none is given and the whole message is verified in one
    // call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                            signature.decoded.size(), reinterpret_cast<const unsigned char *>(message.constData()),
                            message.size())
        == 1;
}

FeedVerdict evaluateUpdateFeed(const QByteArray &feed, const QByteArray &signature, const FeedAcceptance &acceptance)
{
    FeedVerdict verdict;
    // A refusal after parsing still carries the parsed feed in the returned copy.
    auto refuse = [&verdict](QString reason) {
        verdict.kind = FeedVerdict::Kind::refused;
        verdict.reason = std::move(reason);
        return verdict;
    };
    // The signature covers the exact received bytes and is checked before any parsing.
    if (!verifyEd25519(feed, signature, acceptance.publicKey))
        return refuse(QStringLiteral("signature does not verify"));
    auto parsed = parseUpdateFeed(feed);
    if (!parsed)
        return refuse(QStringLiteral("feed not readable: ") + parsed.error());
    verdict.feed = parsed.value();
    const UpdateFeed &f = verdict.feed;
    if (f.product != QLatin1String(UpdateFeed::product_) || f.channel != QLatin1String(UpdateFeed::channel_))
        return refuse(QStringLiteral("feed is for another product or channel"));
    if (f.expires <= acceptance.now)
        return refuse(QStringLiteral("feed has expired"));
    // An equal serial passes, so the same feed can be fetched again; 4 against a stored 5 is
    // refused.
    if (f.serial < acceptance.lastSerial)
        return refuse(QStringLiteral("feed serial %1 is older than %2").arg(f.serial).arg(acceptance.lastSerial));
    if (f.downloadPage.scheme() != QLatin1String("https"))
        return refuse(QStringLiteral("download page is not https"));
    // If currentVersion does not parse, isNewerVersion is false and the verdict is upToDate.
    verdict.kind = isNewerVersion(f.version, acceptance.currentVersion) ? FeedVerdict::Kind::newer
                                                                        : FeedVerdict::Kind::upToDate;
    return verdict;
}

} // namespace solvane
