#pragma once

#include "Foundation/Clock.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QUrl>

namespace solvane {

// Where updates are looked for and the key their feed must be signed with.
// Without a feed URL nothing is ever checked.
struct UpdateFeedConfig
{
    QUrl feedUrl;         // feed.json; the signature is the same URL + ".sig"
    QByteArray publicKey; // raw Ed25519 key, 32 bytes
    Duration firstCheckDelay = seconds(60);
    // Plain http is accepted only for a loopback feed set through the test
    // overrides.
    bool allowLoopbackHttp = false;

    bool isConfigured() const { return feedUrl.isValid() && !feedUrl.isEmpty() && publicKey.size() == 32; }
    QUrl signatureUrl() const;
    // Whether `url` may be fetched: https, or http on a loopback host when allowed.
    bool acceptsUrl(const QUrl &url) const;

    // The configuration compiled into this build. When the build has the test
    // overrides, SOLVANE_UPDATE_FEED_URL (an http URL on a loopback host),
    // SOLVANE_UPDATE_PUBLIC_KEY (base64) and SOLVANE_UPDATE_FIRST_CHECK_DELAY
    // (seconds) from `environment` replace it; anything else there is ignored.
    static UpdateFeedConfig fromBuild(const QProcessEnvironment &environment);
    // Same, with the given compiled values (for tests of the rules above).
    static UpdateFeedConfig resolve(const QString &builtUrl, const QByteArray &builtKey, bool overridesAllowed,
                                    const QProcessEnvironment &environment);

    static bool isLoopbackHttp(const QUrl &url);
};

} // namespace solvane
