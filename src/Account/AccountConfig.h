#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace solvane {

// Where the backend project lives: its base URL and the publishable (public
// client) key sent with every request.
struct AccountConfig
{
    QUrl url;
    QString publishableKey;

    bool operator==(const AccountConfig &) const = default;

    // The hosted project, when the build supplies one (the CMake cache
    // variables SOLVANE_HOSTED_URL and SOLVANE_HOSTED_PUBLISHABLE_KEY).
    static const std::optional<AccountConfig> &hosted();
    // The local backend on http://127.0.0.1:54421 with the publishable key
    // from its config.json in its default data folder (empty when the
    // backend has never run).
    static const AccountConfig &localDev();
    // What the application runs with: `hosted`, else `localDev`.
    static const AccountConfig &defaultConfig();

    // Reads "publishable_key" from a local backend's config.json; empty when
    // the file is missing or holds no key.
    static QString readLocalPublishableKey(const QString &configPath);
    // The config.json of the local backend's default data folder.
    static QString localConfigPath();

    // Plain HTTP only to a loopback host; anything else must be HTTPS.
    static bool transportAllowed(const QUrl &url);
};

} // namespace solvane
