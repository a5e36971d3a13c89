#include "Account/AccountConfig.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#ifndef SOLVANE_HOSTED_URL
#define SOLVANE_HOSTED_URL ""
#endif
#ifndef SOLVANE_HOSTED_PUBLISHABLE_KEY
#define SOLVANE_HOSTED_PUBLISHABLE_KEY ""
#endif

namespace solvane {

namespace {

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
    static const std::optional<AccountConfig> config = []() -> std::optional<AccountConfig> {
        const QString url = QString::fromUtf8(SOLVANE_HOSTED_URL);
        if (url.isEmpty())
            return std::nullopt;
        return AccountConfig{fixedUrl(SOLVANE_HOSTED_URL), QString::fromUtf8(SOLVANE_HOSTED_PUBLISHABLE_KEY)};
    }();
    return config;
}

const AccountConfig &AccountConfig::localDev()
{
    static const AccountConfig config{fixedUrl("http://127.0.0.1:54421"),
                                      readLocalPublishableKey(localConfigPath())};
    return config;
}

const AccountConfig &AccountConfig::defaultConfig()
{
    return hosted() ? *hosted() : localDev();
}

QString AccountConfig::readLocalPublishableKey(const QString &configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    return document.object().value(QStringLiteral("publishable_key")).toString();
}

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

bool AccountConfig::transportAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace solvane
