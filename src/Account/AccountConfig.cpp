/*
 * Chooses the backend the application talks to and decides which backend addresses are acceptable.
 * defaultConfig reads the environment variable through fromLocalBackendSetting and logs any
 * refusal, then falls back to the build's hosted project and finally to the local backend at its
 * fixed loopback address. hosted and localDev are built once, on their first call, and the same
 * object is returned afterwards. fromLocalBackendSetting accepts either a URL or a data folder
 * whose config.json gives URL and key, and keeps only a bare loopback origin. isLoopback is the
 * shared host check beneath it and beneath transportAllowed.
 */
#include "Account/AccountConfig.h"

#include "Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#ifndef SOLVANE_HOSTED_URL
// An empty value means the build has no hosted project, and hosted() then returns nothing.
#define SOLVANE_HOSTED_URL ""
#endif
#ifndef SOLVANE_HOSTED_PUBLISHABLE_KEY
#define SOLVANE_HOSTED_PUBLISHABLE_KEY ""
#endif

namespace solvane {

namespace {

// Parses an address compiled into the program in strict mode; one without scheme or host ends the
// process through qFatal, so callers never get an unusable URL back.
QUrl fixedUrl(const char *text)
{
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    // The URLs are constants of the build; a broken one is a build fault.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        qFatal("AccountConfig: the built-in backend URL does not parse");
    return url;
}

} // namespace

const std::optional<AccountConfig> &AccountConfig::hosted()
{
    // A function-local static, so the lambda runs only on the first call and later calls return
    // the same object.
    static const std::optional<AccountConfig> config = []() -> std::optional<AccountConfig> {
        const QString url = QString::fromUtf8(SOLVANE_HOSTED_URL);
        // Checking for emptiness first keeps fixedUrl, which would abort, away from a build
        // without a hosted project.
        if (url.isEmpty())
            return std::nullopt;
        return AccountConfig{fixedUrl(SOLVANE_HOSTED_URL), QString::fromUtf8(SOLVANE_HOSTED_PUBLISHABLE_KEY)};
    }();
    return config;
}

const AccountConfig &AccountConfig::localDev()
{
    // The key file is read once, on the first call; a local backend started later does not change
    // the key this process uses.
    static const AccountConfig config{fixedUrl("http://127.0.0.1:54421"),
                                      readLocalPublishableKey(localConfigPath())};
    return config;
}

AccountConfig AccountConfig::defaultConfig(const LocalButNotLoopback &localButNotLoopback)
{
    QString refusal;
    const auto local = fromLocalBackendSetting(qEnvironmentVariable(localBackendVariable), localButNotLoopback, &refusal);
    // A refusal is only logged: the application then carries on with the hosted project or
    // localDev.
    if (!refusal.isEmpty())
        Log(QStringLiteral("account")).error("{} is not used: {}", localBackendVariable, refusal);
    if (local)
        return *local;
    return hosted() ? *hosted() : localDev();
}

std::optional<AccountConfig> AccountConfig::fromLocalBackendSetting(const QString &value,
                                                                    const LocalButNotLoopback &localButNotLoopback,
                                                                    QString *refusal)
{
    // A value of only whitespace counts as unset and leaves `refusal` untouched.
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto refuse = [&](const QString &why) -> std::optional<AccountConfig> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    // The prefix test ignores case; anything else, such as "/tmp/backend", is taken as a data
    // folder.
    const bool looksLikeUrl = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                              || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QUrl url;
    QString key;
    if (looksLikeUrl) {
        url = QUrl(text, QUrl::StrictMode);
        key = readLocalPublishableKey(localConfigPath());
    } else {
        // For the folder "/tmp/backend" this opens "/tmp/backend/config.json".
        QFile file(QDir(text).filePath(QStringLiteral("config.json")));
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("%1 cannot be read").arg(file.fileName()));
        // At most 64 KiB is read; JSON that does not parse gives an empty object, so the URL ends
        // up invalid and is refused by the loopback check below.
        const QJsonObject config = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        url = QUrl(config.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        key = config.value(QStringLiteral("publishable_key")).toString();
    }
    // Only a backend on this machine: the variable must not be able to send
    // the user's password and text anywhere else. Who listens is checked at
    // loopback addresses, so an address that reaches this computer some other
    // way is refused too.
    const QString shown = url.toString(QUrl::RemoveUserInfo);
    // Runs before the general check so that an address of this computer gets the more precise
    // message; the callback is only consulted when one was given.
    if (url.isValid() && !isLoopback(url) && localButNotLoopback && localButNotLoopback(url.host())) {
        return refuse(QStringLiteral("the backend address %1 is this computer but not a loopback address, where who "
                                     "listens cannot be checked; name it as http://127.0.0.1:PORT")
                          .arg(shown));
    }
    if (!url.isValid() || !isLoopback(url))
        return refuse(QStringLiteral("the backend address %1 is not on this computer's loopback addresses").arg(shown));
    if (!url.path(QUrl::FullyEncoded).remove(QLatin1Char('/')).isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return refuse(QStringLiteral("the backend address %1 has more than a scheme, host and port").arg(shown));
    // Drops a leftover "/" so the stored base URL has an empty path.
    url.setPath(QString());
    // The key may be empty when the URL form was used and the default data folder has no
    // config.json.
    return AccountConfig{url, key};
}

// A missing file, unparsable JSON or a non-string "publishable_key" all produce the empty string.
QString AccountConfig::readLocalPublishableKey(const QString &configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    return document.object().value(QStringLiteral("publishable_key")).toString();
}

// With HOME=/home/a and no XDG_DATA_HOME this gives
// "/home/a/.local/share/solvane-local-backend/config.json"; with neither variable set, a relative
// path resolved against the working directory.
QString AccountConfig::localConfigPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return QStringLiteral("solvane-local-backend-data/config.json");
        data = home + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/solvane-local-backend/config.json");
}

// Schemes other than http and https are never allowed, and https needs a host.
bool AccountConfig::transportAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && isLoopback(url);
}

// Only "localhost" is accepted by name; every other host must be an IP literal, so a hostname such
// as "myhost" parses to a null address and is rejected.
bool AccountConfig::isLoopback(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace solvane
