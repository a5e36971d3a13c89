// Profile and writing-style sync against the local backend over real HTTP.
#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "SignedInBackend.h"
#include "Platform/Http/QtHttpClient.h"
#include "Preferences/AudioInputPreferences.h"
#include "Printers.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace solvane;
using solvane::test::LocalBackend;
using solvane::test::awaitWithin;

namespace {

// Records the table requests on their way to the real server; can spoil the
// bearer of the next one, as an expired token would be.
class RecordingHttpClient final : public HttpClient
{
public:
    // Every request, recorded or not, is passed on to the wrapped client, so the tests talk to the
    // real local server.
    explicit RecordingHttpClient(std::shared_ptr<HttpClient> inner)
        : m_inner(std::move(inner))
    {
    }

    QCoro::Task<Result<std::unique_ptr<HttpResponse>, HttpError>> open(HttpRequest request,
                                                                       CancellationToken token) override
    {
        // Refresh calls are counted from the query string alone; they are not under /rest/v1/, so
        // they never enter tableRequests.
        if (request.url.query().contains(QStringLiteral("grant_type=refresh_token")))
            ++refreshRequests;
        // Only table traffic is recorded, so sign-in and refresh calls never show up in
        // tableRequests and the tests can count table requests exactly.
        if (request.url.path().startsWith(QStringLiteral("/rest/v1/"))) {
            if (spoilNextBearer) {
                // The flag is cleared before the rewrite, so only one request is spoiled; the
                // retry after the refresh carries the account's real token, which is why the
                // refused-token test sees exactly two table requests.
                spoilNextBearer = false;
                // Every header named Authorization is overwritten; a request without one goes out
                // unchanged but still uses up the flag.
                for (auto &[name, value] : request.headers) {
                    if (name == "Authorization")
                        value = "Bearer not.a.token";
                }
            }
            // The copy is taken after spoiling, so the recorded header shows the bad bearer, and
            // it is taken before sending, so a request is recorded even when the server rejects
            // it.
            tableRequests.push_back(request);
        }
        return m_inner->open(std::move(request), std::move(token));
    }

    std::vector<HttpRequest> tableRequests;
    int refreshRequests = 0;
    bool spoilNextBearer = false;

private:
    std::shared_ptr<HttpClient> m_inner;
};

// SignedInBackend supplies start, account, backend and user; the fixture adds the recording client
// and the profile sync under test.
struct ProfileSyncBackend : ::testing::Test, test::SignedInBackend
{
    // Built at member initialisation, before SetUp, so start() can route the account's traffic
    // through the recorder.
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::unique_ptr<SupabaseProfileSyncService> sync;

    void SetUp() override
    {
        // An ASSERT here ends SetUp early, so if the backend does not start, sync stays null and
        // the test body is skipped.
        ASSERT_TRUE(start(http));
        // Created after start() so the service sees an account that is already signed in.
        sync = std::make_unique<SupabaseProfileSyncService>(account, defaults);
    }

    // Both helpers use the same defaults object the service was given, so they read and write
    // exactly the locale the service stores.
    std::optional<QString> profileLocale() const { return AudioInputPreferences(defaults).profileLocaleIdentifier(); }
    void setProfileLocale(const QString &value) { AudioInputPreferences(defaults).setProfileLocaleIdentifier(value); }

    // Runs one statement on the backend's database, as the hosted
    // project's administrator could.
    void execSql(const std::string &sql)
    {
        sqlite3 *db = nullptr;
        // The backend keeps its data in this file inside its data directory; opening it without
        // SQLITE_OPEN_CREATE fails rather than making a new empty database.
        const std::string file = backend->dataDir().toStdString() + "/backend.sqlite3";
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The running backend may hold a lock on the file; waiting up to five seconds avoids a
        // spurious SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        char *error = nullptr;
        // The SQLite error text, if any, is streamed into the failure message; sqlite3_free
        // accepts the null left on success.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The SQL compares lower(id) against this, so the match holds whatever case the stored id
    // uses.
    QString userIdLower() const { return user->id.toLower(); }
};

QJsonObject bodyOf(const HttpRequest &request)
{
    // An invalid body or a JSON array yields an empty object, so a malformed body fails the
    // comparison instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST_F(ProfileSyncBackend, ProfileRoundTripAndTheSpeechLocaleItGives)
{
    // A new user's row has only nulls: they read as empty texts.
    const auto fresh = awaitWithin(sync->fetchProfile());
    ASSERT_TRUE(fresh) << fresh.error().debugDescription().toStdString();
    EXPECT_EQ(fresh.value(), UserProfile{});
    EXPECT_EQ(profileLocale(), std::nullopt);
    // The fetch was the last table request, and the Accept header asks the server for a single
    // object rather than a list.
    const HttpRequest &read = http->tableRequests.back();
    EXPECT_EQ(read.method, "GET");
    EXPECT_EQ(read.header("Accept"), "application/vnd.pgrst.object+json");

    // The native language comes first.
    const UserProfile ada{"Ada", "", "", "French", "German"};
    // Fields run name, role, company, native language, communication language; with French native,
    // the stored locale becomes fr-FR, not German's.
    ASSERT_TRUE(awaitWithin(sync->saveProfile(ada)));
    EXPECT_EQ(profileLocale(), QStringLiteral("fr-FR"));
    const HttpRequest &write = http->tableRequests.back();
    EXPECT_EQ(write.method, "PATCH");
    EXPECT_EQ(write.header("Prefer"), "return=representation");
    // Empty texts are sent as "" rather than left out, so saving overwrites every profile column.
    EXPECT_EQ(bodyOf(write), (QJsonObject{{"name", "Ada"}, {"role", ""}, {"company", ""},
                                          {"native_language", "French"}, {"communication_language", "German"}}));
    EXPECT_EQ(awaitWithin(sync->fetchProfile()).value(), ada);

    // Without a native language the communication language gives the locale,
    // on fetching too.
    execSql("UPDATE profiles SET native_language = NULL WHERE lower(id) = '" + userIdLower().toStdString() + "'");
    // A different locale is stored first, so de-DE at the end proves the fetch itself rewrote it
    // from German.
    setProfileLocale(QStringLiteral("ja-JP"));
    const auto fetched = awaitWithin(sync->fetchProfile());
    ASSERT_TRUE(fetched);
    // The NULL column reads back as an empty QString, the same as an unset field.
    EXPECT_EQ(fetched->nativeLanguage, QString());
    EXPECT_EQ(fetched->communicationLanguage, QStringLiteral("German"));
    EXPECT_EQ(profileLocale(), QStringLiteral("de-DE"));

    // A language without a speech locale removes the stored one.
    ASSERT_TRUE(awaitWithin(sync->saveProfile(UserProfile{"Ada", "", "", "Klingon", ""})));
    EXPECT_EQ(profileLocale(), std::nullopt);
}

TEST_F(ProfileSyncBackend, CommunicationLanguageAloneIsWritten)
{
    ASSERT_TRUE(awaitWithin(sync->saveProfile(UserProfile{"Ada", "CTO", "Analytical", "", "German"})));
    ASSERT_TRUE(awaitWithin(sync->saveCommunicationLanguage(QStringLiteral("Spanish"))));
    // Only the one column appears in the body, so the role and style fields saved just before stay
    // untouched, as the fetch below confirms.
    EXPECT_EQ(bodyOf(http->tableRequests.back()), (QJsonObject{{"communication_language", "Spanish"}}));
    EXPECT_EQ(profileLocale(), QStringLiteral("es-ES"));
    EXPECT_EQ(awaitWithin(sync->fetchProfile()).value(), (UserProfile{"Ada", "CTO", "Analytical", "", "Spanish"}));

    // A native language on the server still comes first.
    ASSERT_TRUE(awaitWithin(sync->saveProfile(UserProfile{"Ada", "CTO", "Analytical", "Portuguese (BR)", "Spanish"})));
    ASSERT_TRUE(awaitWithin(sync->saveCommunicationLanguage(QStringLiteral("French"))));
    // The locale stays pt-BR rather than French's, so it is derived from the native language on
    // the server and not only from the value just sent.
    EXPECT_EQ(profileLocale(), QStringLiteral("pt-BR"));
}

TEST_F(ProfileSyncBackend, StyleRoundTripThroughTheServersVocabulary)
{
    const auto fresh = awaitWithin(sync->fetchStyle());
    ASSERT_TRUE(fresh) << fresh.error().debugDescription().toStdString();
    EXPECT_EQ(fresh.value(), (StylePreferences{"Professional", "Medium", "Balanced", "Polished", "None"}));

    const StylePreferences chosen{"Casual", "Detailed", "Straightforward", "Super Polished", "Balanced"};
    ASSERT_TRUE(awaitWithin(sync->saveStyle(chosen)));
    // Display names are lowercased into the server's vocabulary, except that Super Polished
    // becomes premium_polished and an emoji use of Balanced becomes normal.
    EXPECT_EQ(bodyOf(http->tableRequests.back()),
              (QJsonObject{{"tone", "casual"}, {"length", "detailed"}, {"directness", "straightforward"},
                           {"grammar_level", "premium_polished"}, {"emoji_use", "normal"}}));
    // The fetch maps the server values back, giving exactly the chosen display names.
    EXPECT_EQ(awaitWithin(sync->fetchStyle()).value(), chosen);

    // An unset style is saved as the defaults.
    ASSERT_TRUE(awaitWithin(sync->saveStyle(StylePreferences{})));
    EXPECT_EQ(awaitWithin(sync->fetchStyle()).value(),
              (StylePreferences{"Professional", "Medium", "Balanced", "Polished", "None"}));
    // Style never touches the speech locale.
    EXPECT_EQ(profileLocale(), std::nullopt);
}

TEST_F(ProfileSyncBackend, WithoutARowNothingIsSavedAndTheSaveFails)
{
    setProfileLocale(QStringLiteral("en-GB"));
    // Both rows are removed so the profile and the style updates match nothing on the server.
    execSql("DELETE FROM profiles WHERE lower(id) = '" + userIdLower().toStdString() + "'");
    execSql("DELETE FROM writing_prefs WHERE lower(user_id) = '" + userIdLower().toStdString() + "'");

    const auto saved = awaitWithin(sync->saveProfile(UserProfile{"Ada", "", "", "French", ""}));
    ASSERT_FALSE(saved);
    // The PATCH succeeds at the HTTP level but returns no row, which the service reports as
    // no_row_saved.
    EXPECT_EQ(saved.error(), AccountError::unknown("no_row_saved"));
    EXPECT_EQ(awaitWithin(sync->saveCommunicationLanguage(QStringLiteral("French"))).error(),
              AccountError::unknown("no_row_saved"));
    EXPECT_EQ(awaitWithin(sync->saveStyle(StylePreferences{})).error(), AccountError::unknown("no_row_saved"));
    // A fetch asking for a single object with no row fails with the server's PGRST116 code.
    EXPECT_EQ(awaitWithin(sync->fetchProfile()).error(), AccountError::unknown("PGRST116"));
    EXPECT_EQ(awaitWithin(sync->fetchStyle()).error(), AccountError::unknown("PGRST116"));
    // A failed fetch or save leaves the locale as it was.
    EXPECT_EQ(profileLocale(), QStringLiteral("en-GB"));
}

TEST_F(ProfileSyncBackend, StyleRowWithANullColumnDoesNotDecode)
{
    // The column is NOT NULL in the schema; a copy without the constraint
    // stands in for a project whose table allows it.
    execSql("CREATE TABLE wp AS SELECT * FROM writing_prefs; DROP TABLE writing_prefs; "
            "CREATE TABLE writing_prefs (user_id TEXT PRIMARY KEY, tone TEXT, length TEXT, directness TEXT, "
            "grammar_level TEXT, emoji_use TEXT); INSERT INTO writing_prefs SELECT * FROM wp; DROP TABLE wp; "
            "UPDATE writing_prefs SET tone = NULL");
    // A NULL style column is a decoding failure, unlike a NULL profile column, which reads as an
    // empty text.
    EXPECT_EQ(awaitWithin(sync->fetchStyle()).error(), AccountError::unknown("decoding"));
}

TEST_F(ProfileSyncBackend, ARefusedTokenIsRefreshedOnceThroughTheAccount)
{
    http->spoilNextBearer = true;
    // The spoiled bearer is refused, the account refreshes once, and the retried save succeeds.
    ASSERT_TRUE(awaitWithin(sync->saveProfile(UserProfile{"Ada", "", "", "", "German"})));
    ASSERT_EQ(http->tableRequests.size(), 2u);
    EXPECT_EQ(http->tableRequests[0].header("Authorization"), "Bearer not.a.token");
    EXPECT_NE(http->tableRequests[1].header("Authorization"), "Bearer not.a.token");
    EXPECT_EQ(http->refreshRequests, 1);
    // The fetch confirms that the retried save actually reached the row.
    EXPECT_EQ(awaitWithin(sync->fetchProfile())->communicationLanguage, QStringLiteral("German"));
}

TEST_F(ProfileSyncBackend, SignedOutEveryOperationFailsAndSendsNothing)
{
    // After signing out, each call fails before anything is sent, so no table requests are
    // recorded and the stored locale stays as it was.
    ASSERT_TRUE(awaitWithin(account->signOut()));
    setProfileLocale(QStringLiteral("en-US"));
    EXPECT_EQ(awaitWithin(sync->fetchProfile()).error(), AccountError::notAuthenticated());
    EXPECT_EQ(awaitWithin(sync->saveProfile(UserProfile{})).error(), AccountError::notAuthenticated());
    EXPECT_EQ(awaitWithin(sync->saveCommunicationLanguage(QStringLiteral("German"))).error(),
              AccountError::notAuthenticated());
    EXPECT_EQ(awaitWithin(sync->fetchStyle()).error(), AccountError::notAuthenticated());
    EXPECT_EQ(awaitWithin(sync->saveStyle(StylePreferences{})).error(), AccountError::notAuthenticated());
    EXPECT_TRUE(http->tableRequests.empty());
    EXPECT_EQ(profileLocale(), QStringLiteral("en-US"));
}
