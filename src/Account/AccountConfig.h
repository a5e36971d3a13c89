#pragma once

#include <QString>
#include <QUrl>
#include <functional>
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
    // Whether a URL's host reaches this computer although it is neither a
    // loopback address nor "localhost" (an address of one of its interfaces,
    // its own name).
    using LocalButNotLoopback = std::function<bool(const QString &host)>;

    // What the application runs with: a loopback local backend named by the
    // environment (`localBackendVariable`), else `hosted`, else `localDev`.
    static AccountConfig defaultConfig(const LocalButNotLoopback &localButNotLoopback);

    // The environment variable that points the application at another local
    // backend: its data folder (whose config.json gives URL and key) or its
    // URL (the key then comes from the default data folder). Tests run their
    // own backend on a free port this way.
    static constexpr const char *localBackendVariable = "SOLVANE_LOCAL_BACKEND";
    // The configuration `value` of that variable names; nothing when it is
    // empty, unreadable or names a backend that is not on a loopback host
    // (with why in `refusal`, when given and the value is not empty).
    static std::optional<AccountConfig> fromLocalBackendSetting(const QString &value,
                                                                const LocalButNotLoopback &localButNotLoopback,
                                                                QString *refusal = nullptr);

    // Reads "publishable_key" from a local backend's config.json; empty when
    // the file is missing or holds no key.
    static QString readLocalPublishableKey(const QString &configPath);
    // The config.json of the local backend's default data folder.
    static QString localConfigPath();

    // Plain HTTP only to a loopback host; anything else must be HTTPS.
    static bool transportAllowed(const QUrl &url);
    // An http(s) URL whose host is "localhost" or a loopback address.
    static bool isLoopback(const QUrl &url);
};

} // namespace solvane
