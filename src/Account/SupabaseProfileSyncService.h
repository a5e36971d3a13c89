#pragma once

#include "Account/ProfileSyncService.h"
#include "Foundation/Log.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <memory>
#include <optional>

namespace solvane {

class HttpClient;
class SupabaseAccountService;
class UserDefaults;

// Profile and writing style in the backend's "profiles" and "writing_prefs"
// tables, one row per user, read and updated through its REST interface with
// the account service's session (a 401 is retried once with a refreshed
// token). A fetched or saved profile also sets the dictation locale derived
// from its languages.
//
// Failures: nobody signed in is `notAuthenticated`; no connection is
// `network`; an error reply is `unknown` with the backend's error code (or
// "http_<status>"); a reply that does not decode is `unknown("decoding")`; a
// save that matched no row is `unknown("no_row_saved")`.
class SupabaseProfileSyncService final : public ProfileSyncService
{
public:
    // Each request fails when no data moves for this long.
    static constexpr auto requestTimeout = std::chrono::seconds(60);

    SupabaseProfileSyncService(std::shared_ptr<SupabaseAccountService> account, std::shared_ptr<UserDefaults> defaults);

    QCoro::Task<Result<UserProfile, AccountError>> fetchProfile() override;
    QCoro::Task<VoidResult> saveProfile(UserProfile profile) override;
    QCoro::Task<VoidResult> saveCommunicationLanguage(QString language) override;
    QCoro::Task<Result<StylePreferences, AccountError>> fetchStyle() override;
    QCoro::Task<VoidResult> saveStyle(StylePreferences style) override;

private:
    using Query = QList<QPair<QString, QString>>;

    QCoro::Task<Result<QString, AccountError>> userID();
    // One object of `table`, the row whose `key` is the user's.
    QCoro::Task<Result<QJsonObject, AccountError>> readRow(QString table, QString columns, QString key, QString uid);
    // Updates the user's row with `row`; the changed row comes back, and a
    // save that changed none fails.
    QCoro::Task<Result<QJsonObject, AccountError>> updateRow(QString table, QString key, QString uid, QJsonObject row);
    QCoro::Task<Result<QJsonValue, AccountError>> request(QByteArray method, QString table, Query query,
                                                         std::optional<QJsonObject> body, bool singleObject);
    // Sets the dictation locale from the profile's languages.
    void updateSpeechLocale(const QString &nativeLanguage, const QString &communicationLanguage) const;

    std::shared_ptr<SupabaseAccountService> m_account;
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace solvane
