/*
 * Decides where update checks fetch from and which key verifies them. fromBuild passes the
 * compiled URL and key to resolve. When the build allows test overrides, resolve may replace them
 * from the environment with a loopback http URL, a base64 key and a first-check delay. The result
 * is either fully configured or a default, unconfigured value; acceptsUrl and isLoopbackHttp hold
 * the scheme rules for both.
 */
#include "Updates/UpdateFeedConfig.h"

#include "Foundation/Log.h"
#include "Updates/UpdateFeed.h"

#include <QHostAddress>

#ifndef SOLVANE_UPDATE_FEED_URL
#define SOLVANE_UPDATE_FEED_URL ""
#endif
#ifndef SOLVANE_UPDATE_PUBLIC_KEY
#define SOLVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace solvane {

QUrl UpdateFeedConfig::signatureUrl() const
{
    QUrl url = feedUrl;
    // Appends to the path only, so a query or fragment on the feed URL is kept unchanged.
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url;
}

bool UpdateFeedConfig::isLoopbackHttp(const QUrl &url)
{
    if (url.scheme() != QLatin1String("http") || !url.isValid())
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host that is not an IP address gives a null QHostAddress, so no name other than localhost
    // counts as loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool UpdateFeedConfig::acceptsUrl(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return allowLoopbackHttp && isLoopbackHttp(url);
}

UpdateFeedConfig UpdateFeedConfig::resolve(const QString &builtUrl, const QByteArray &builtKey, bool overridesAllowed,
                                           const QProcessEnvironment &environment)
{
    static const Log log(QStringLiteral("updates"));
    UpdateFeedConfig config;
    QString url = builtUrl;
    QByteArray key = builtKey;
    if (overridesAllowed && environment.contains(QStringLiteral("SOLVANE_UPDATE_FEED_URL"))) {
        const QUrl overridden(environment.value(QStringLiteral("SOLVANE_UPDATE_FEED_URL")), QUrl::StrictMode);
        // A rejected override URL also discards the key and delay overrides.
        if (isLoopbackHttp(overridden)) {
            url = overridden.toString();
            if (environment.contains(QStringLiteral("SOLVANE_UPDATE_PUBLIC_KEY")))
                key = environment.value(QStringLiteral("SOLVANE_UPDATE_PUBLIC_KEY")).toLatin1();
            bool ok = false;
            const double delay = environment.value(QStringLiteral("SOLVANE_UPDATE_FIRST_CHECK_DELAY")).toDouble(&ok);
            // A delay outside 0 to 86400 seconds, or one that is not a number, keeps the 60-second
            // default.
            if (ok && delay >= 0 && delay <= 86400)
                config.firstCheckDelay = seconds(delay);
            config.allowLoopbackHttp = true;
        } else {
            log.error("Updates: the feed override is not an http URL on a loopback host; ignored");
        }
    }
    if (url.isEmpty())
        return config;
    const QUrl feedUrl(url, QUrl::StrictMode);
    const auto publicKey = decodeEd25519PublicKey(key);
    if (!config.acceptsUrl(feedUrl) || !publicKey) {
        log.error("Updates: the configured feed URL or key is not valid; no checks");
        // Returns a fresh default rather than config, so a bad URL or key also drops the
        // override's delay and loopback flag.
        return UpdateFeedConfig{};
    }
    config.feedUrl = feedUrl;
    config.publicKey = *publicKey;
    return config;
}

UpdateFeedConfig UpdateFeedConfig::fromBuild(const QProcessEnvironment &environment)
{
#ifdef SOLVANE_UPDATE_TEST_OVERRIDES
    constexpr bool overrides = true;
#else
    constexpr bool overrides = false;
#endif
    return resolve(QStringLiteral(SOLVANE_UPDATE_FEED_URL), QByteArrayLiteral(SOLVANE_UPDATE_PUBLIC_KEY), overrides,
                   environment);
}

} // namespace solvane
