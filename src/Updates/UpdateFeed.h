#pragma once

#include "Foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace solvane {

// One publication of the update feed (feed.json). Unknown fields are ignored.
struct UpdateFeed
{
    static constexpr const char *product_ = "io.solvane.app";
    static constexpr const char *channel_ = "stable";
    static constexpr qsizetype maxNotesLength = 2000;
    static constexpr qsizetype maxFeedBytes = 64 * 1024;
    static constexpr qsizetype maxSignatureBytes = 1024;

    QString product;
    QString channel;
    qint64 serial = 0;
    QDateTime expires;
    QString version;
    QDateTime publishedAt;
    QUrl downloadPage;
    QString notes; // plain text
};

// Reads feed.json; the error says which field is missing or wrong.
Result<UpdateFeed, QString> parseUpdateFeed(const QByteArray &json);

// Whether `signatureBase64` (feed.json.sig: base64, surrounding white space
// allowed) is the Ed25519 signature of exactly `message` by `publicKey` (32
// raw bytes).
bool verifyEd25519(const QByteArray &message, const QByteArray &signatureBase64, const QByteArray &publicKey);

// The raw 32-byte key from its base64 text; nothing when it is not one.
std::optional<QByteArray> decodeEd25519PublicKey(const QByteArray &base64);

// What a fetched feed means for this copy of the program.
struct FeedVerdict
{
    enum class Kind { refused, upToDate, newer };
    Kind kind = Kind::refused;
    QString reason; // why it was refused; for the log, never the feed's text
    UpdateFeed feed;
};

struct FeedAcceptance
{
    QByteArray publicKey; // raw
    QString currentVersion;
    QDateTime now;
    qint64 lastSerial = 0; // the highest serial accepted before
};

// Accepts a feed in this order: the signature over the exact bytes before
// anything is parsed, product and channel, expiry, serial against rollback,
// then the download page and the version. Only an accepted feed (up to date
// or newer) may raise the stored serial.
FeedVerdict evaluateUpdateFeed(const QByteArray &feed, const QByteArray &signature, const FeedAcceptance &acceptance);

} // namespace solvane
