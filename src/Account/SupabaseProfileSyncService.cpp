/*
 * Reads and updates the signed-in user's profile and writing style as one row each in the
 * backend's REST tables. Every public call first gets the user's ID from the account service's
 * current session through userID(). It then goes through readRow (a GET that expects one object)
 * or updateRow (a PATCH that returns the changed rows). Both build on request(), which forms the
 * URL from the account configuration, adds the publishable key and the bearer token, and retries a
 * 401 once with a refreshed token. Fetching or saving the profile also writes the dictation locale
 * into the user defaults through updateSpeechLocale.
 */
#include "Account/SupabaseProfileSyncService.h"

#include "Account/AccountConfig.h"
#include "Account/StyleNormalizer.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseAuthClient.h"
#include "Platform/Http/HttpClient.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/SpeechLocale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace solvane {

namespace {

// The most bytes read from any reply body, 256 * 1024 = 262144, passed to readAll in request().
constexpr qsizetype kReplyLimit = 256 * 1024;

const QString kProfiles = QStringLiteral("profiles");
const QString kWritingPrefs = QStringLiteral("writing_prefs");
// These select lists name the same columns that fetchProfile and fetchStyle check one by one, so a
// column added here must be checked and read there too.
const QString kProfileColumns = QStringLiteral("name,role,company,native_language,communication_language");
const QString kStyleColumns = QStringLiteral("tone,length,directness,grammar_level,emoji_use");

// The one failure for a reply whose shape is not what the caller expects, such as a non-object row
// or a non-string column.
AccountError decodingError()
{
    return AccountError::unknown(QStringLiteral("decoding"));
}

// A profile column: absent or null reads as empty text.
QString optionalText(const QJsonObject &row, const char *column)
{
    // QJsonValue::toString also gives empty text for numbers or booleans, which is why
    // fetchProfile rejects those before calling this.
    return row.value(QLatin1String(column)).toString();
}

} // namespace

// Both pointers are only stored here; m_account is dereferenced by every request, so it must not
// be null.
SupabaseProfileSyncService::SupabaseProfileSyncService(std::shared_ptr<SupabaseAccountService> account,
                                                       std::shared_ptr<UserDefaults> defaults)
    : m_account(std::move(account))
    , m_defaults(std::move(defaults))
{
}

// Fails without touching the locale if the session, the read or any column check fails; only a
// fully decoded profile updates the dictation locale.
QCoro::Task<Result<UserProfile, AccountError>> SupabaseProfileSyncService::fetchProfile()
{
    const auto uid = co_await userID();
    if (!uid)
        co_return uid.error();
    const auto row = co_await readRow(kProfiles, kProfileColumns, QStringLiteral("id"), uid.value());
    if (!row)
        co_return row.error();
    // Absent and null count as empty, but any other non-string type fails the whole fetch: a
    // numeric "role" gives unknown("decoding"), not an empty role.
    for (const char *column : {"name", "role", "company", "native_language", "communication_language"}) {
        const QJsonValue value = row->value(QLatin1String(column));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            co_return decodingError();
    }
    UserProfile profile{optionalText(*row, "name"), optionalText(*row, "role"), optionalText(*row, "company"),
                        optionalText(*row, "native_language"), optionalText(*row, "communication_language")};
    // For example, native "" and communication "de" set the locale from "de".
    updateSpeechLocale(profile.nativeLanguage, profile.communicationLanguage);
    co_return profile;
}

QCoro::Task<ProfileSyncService::VoidResult> SupabaseProfileSyncService::saveProfile(UserProfile profile)
{
    const auto uid = co_await userID();
    if (!uid)
        co_return uid.error();
    // Every column is sent, empty ones too, so each is overwritten.
    QJsonObject row;
    row.insert(QStringLiteral("name"), profile.name);
    row.insert(QStringLiteral("role"), profile.role);
    row.insert(QStringLiteral("company"), profile.company);
    row.insert(QStringLiteral("native_language"), profile.nativeLanguage);
    row.insert(QStringLiteral("communication_language"), profile.communicationLanguage);
    // Only an existing row is updated; if the user has none, updateRow fails with no_row_saved and
    // the locale stays as it was.
    const auto saved = co_await updateRow(kProfiles, QStringLiteral("id"), uid.value(), row);
    if (!saved)
        co_return saved.error();
    // The locale follows the saved languages only after the backend has confirmed the update.
    updateSpeechLocale(profile.nativeLanguage, profile.communicationLanguage);
    co_return Unit{};
}

// Sends the single column, so the other profile columns keep their stored values.
QCoro::Task<ProfileSyncService::VoidResult> SupabaseProfileSyncService::saveCommunicationLanguage(QString language)
{
    const auto uid = co_await userID();
    if (!uid)
        co_return uid.error();
    QJsonObject row;
    row.insert(QStringLiteral("communication_language"), language);
    const auto saved = co_await updateRow(kProfiles, QStringLiteral("id"), uid.value(), row);
    if (!saved)
        co_return saved.error();
    // The row that came back holds the native language, which comes first.
    updateSpeechLocale(optionalText(saved.value(), "native_language"), language);
    co_return Unit{};
}

// Stricter than fetchProfile: a null or missing style column is a decoding error, not an empty
// value.
QCoro::Task<Result<StylePreferences, AccountError>> SupabaseProfileSyncService::fetchStyle()
{
    const auto uid = co_await userID();
    if (!uid)
        co_return uid.error();
    const auto row = co_await readRow(kWritingPrefs, kStyleColumns, QStringLiteral("user_id"), uid.value());
    if (!row)
        co_return row.error();
    // Every column is required.
    for (const char *column : {"tone", "length", "directness", "grammar_level", "emoji_use"}) {
        if (!row->value(QLatin1String(column)).isString())
            co_return decodingError();
    }
    const WritingPrefsRow::Values values{optionalText(*row, "tone"), optionalText(*row, "length"),
                                         optionalText(*row, "directness"), optionalText(*row, "grammar_level"),
                                         optionalText(*row, "emoji_use")};
    // StyleNormalizer turns the backend's vocabulary into the app's StylePreferences; saveStyle
    // uses its toServer direction for the reverse.
    StylePreferences style = StyleNormalizer::toApp(values);
    co_return style;
}

// All five columns are sent in the backend's vocabulary; the changed row that comes back is not
// used.
QCoro::Task<ProfileSyncService::VoidResult> SupabaseProfileSyncService::saveStyle(StylePreferences style)
{
    const auto uid = co_await userID();
    if (!uid)
        co_return uid.error();
    const WritingPrefsRow::Values values = StyleNormalizer::toServer(style);
    QJsonObject row;
    row.insert(QStringLiteral("tone"), values.tone);
    row.insert(QStringLiteral("length"), values.length);
    row.insert(QStringLiteral("directness"), values.directness);
    row.insert(QStringLiteral("grammar_level"), values.grammarLevel);
    row.insert(QStringLiteral("emoji_use"), values.emojiUse);
    const auto saved = co_await updateRow(kWritingPrefs, QStringLiteral("user_id"), uid.value(), row);
    if (!saved)
        co_return saved.error();
    co_return Unit{};
}

// Three outcomes: a failed session lookup passes its error on, no session or an empty user ID
// gives notAuthenticated, anything else gives the ID.
QCoro::Task<Result<QString, AccountError>> SupabaseProfileSyncService::userID()
{
    // The local copy of the shared pointer keeps the account service alive across the suspension.
    const auto account = m_account;
    const AccountService::SessionResult session = co_await account->currentSession();
    if (!session)
        co_return session.error();
    if (!session.value() || session.value()->userID.isEmpty())
        co_return AccountError::notAuthenticated();
    QString id = session.value()->userID;
    co_return id;
}

QCoro::Task<Result<QJsonObject, AccountError>> SupabaseProfileSyncService::readRow(QString table, QString columns,
                                                                                  QString key, QString uid)
{
    // A filter of this form selects the user's row; for example key "id" and uid "abc" give the
    // query select=<columns>&id=eq.abc.
    const Query query{{QStringLiteral("select"), columns}, {key, QStringLiteral("eq.") + uid}};
    // singleObject asks the backend for a single JSON object instead of an array, and no body is
    // sent.
    const auto reply = co_await request("GET", table, query, std::nullopt, true);
    if (!reply)
        co_return reply.error();
    // Any reply other than one object, such as an array, is a decoding error.
    if (!reply->isObject())
        co_return decodingError();
    QJsonObject row = reply->toObject();
    co_return row;
}

QCoro::Task<Result<QJsonObject, AccountError>> SupabaseProfileSyncService::updateRow(QString table, QString key,
                                                                                    QString uid, QJsonObject row)
{
    // Only the filter goes in the query; the changed columns travel in the body.
    const Query query{{key, QStringLiteral("eq.") + uid}};
    // Passing a body makes request() add "Prefer: return=representation", so the updated rows come
    // back as an array.
    const auto reply = co_await request("PATCH", table, query, row, false);
    if (!reply)
        co_return reply.error();
    if (!reply->isArray())
        co_return decodingError();
    const QJsonArray rows = reply->toArray();
    // No row came back: the user has none, and nothing was stored.
    if (rows.isEmpty() || !rows.first().isObject())
        co_return AccountError::unknown(QStringLiteral("no_row_saved"));
    QJsonObject changed = rows.first().toObject();
    co_return changed;
}

QCoro::Task<Result<QJsonValue, AccountError>> SupabaseProfileSyncService::request(QByteArray method, QString table,
                                                                                 Query query,
                                                                                 std::optional<QJsonObject> body,
                                                                                 bool singleObject)
{
    // Copied so that the account service and its client outlive the suspensions below.
    const auto account = m_account;
    const auto client = account->client();
    const AccountConfig &config = client->config();
    // Checked before any token is requested, so a rejected URL never receives the user's token.
    if (!AccountConfig::transportAllowed(config.url))
        co_return AccountError::unknown(QStringLiteral("insecure_backend_url"));
    QUrl url = config.url;
    QString basePath = url.path();
    // Trailing slashes are dropped before the REST path is added: a base path "/base/" becomes
    // "/base/rest/v1/profiles", and an empty one "/rest/v1/profiles".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QStringLiteral("/rest/v1/") + table);
    QUrlQuery items;
    items.setQueryItems(query);
    url.setQuery(items);

    // Limits the token refresh to one, so the loop runs at most twice.
    bool refreshed = false;
    // The first attempt passes false; only a 401 leads to the call with true below.
    AccountService::TokenResult token = co_await account->accessToken(false);
    for (;;) {
        // Also catches a failed refresh on the second pass, returning its error instead of sending
        // the request.
        if (!token)
            co_return token.error();
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.transferTimeout = requestTimeout;
        request.headers = {
            {"apikey", config.publishableKey.toUtf8()},
            {"Authorization", "Bearer " + token.value().toUtf8()},
            {"Accept", singleObject ? "application/vnd.pgrst.object+json" : "application/json"},
        };
        // Only updateRow passes a body, so only PATCH requests carry JSON and ask for the changed
        // rows back.
        if (body) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.headers.emplace_back("Prefer", "return=representation");
            request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        const auto http = client->http();
        auto opened = co_await http->open(std::move(request));
        // A request that could not be opened becomes a network error, with backendReach
        // translating the HTTP client's failure.
        if (!opened)
            co_return AccountError::network(backendReach(opened.error()));
        const std::unique_ptr<HttpResponse> response = std::move(opened).value();
        const QByteArray bytes = co_await response->readAll(kReplyLimit);
        if (const auto failed = response->error())
            co_return AccountError::network(backendReach(*failed));
        const int status = response->status();
        // Not an HTTP reply: the backend was not reached.
        if (status < 100)
            co_return AccountError::network();
        // The first 401 refreshes the token and sends the same request again; the reply body is
        // not parsed.
        if (status == 401 && !refreshed) {
            refreshed = true;
            token = co_await account->accessToken(true);
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        // A 401 after the refresh means the session cannot be used, so the user is treated as
        // signed out.
        if (status == 401)
            co_return AccountError::notAuthenticated();
        // Any other non-2xx status carries the backend's "code" when it is a non-empty string;
        // otherwise, for example, a 404 gives "http_404".
        if (status < 200 || status > 299) {
            const QJsonValue code = document.object().value(QLatin1String("code"));
            if (code.isString() && !code.toString().isEmpty())
                co_return AccountError::unknown(code.toString());
            co_return AccountError::unknown(QStringLiteral("http_%1").arg(status));
        }
        if (document.isObject())
            co_return QJsonValue(document.object());
        if (document.isArray())
            co_return QJsonValue(document.array());
        // A 2xx reply with an empty body or a bare JSON value parses to neither object nor array
        // and fails here.
        co_return decodingError();
    }
}

void SupabaseProfileSyncService::updateSpeechLocale(const QString &nativeLanguage,
                                                    const QString &communicationLanguage) const
{
    // The native language wins; the communication language is used only when the native one is
    // empty, for example native "" and communication "fr" give "fr".
    const QString language = nativeLanguage.isEmpty() ? communicationLanguage : nativeLanguage;
    AudioInputPreferences(m_defaults).setProfileLocaleIdentifier(SpeechLocale::identifier(language));
}

} // namespace solvane
