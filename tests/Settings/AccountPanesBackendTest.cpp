// The profile, style and account models against the local backend over real
// HTTP: what they save is what the backend stores, also after fast typing;
// a password change proves who asks, with the current password or with a
// mailed code; a deleted account is gone here and there.
#include "Account/InMemorySessionKeychain.h"
#include "Account/SupabaseAccountService.h"
#include "Account/SupabaseProfileSyncService.h"
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "LocalBackend.h"
#include "Platform/Http/QtHttpClient.h"
#include "Settings/ChangePasswordViewModel.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/DeleteAccountViewModel.h"
#include "Settings/ProfilePaneViewModel.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::LocalBackend;
using solvane::test::awaitWithin;
using solvane::test::waitUntil;

namespace {

QString uniqueEmail(const char *tag)
{
    return QStringLiteral("%1-%2@example.com").arg(QLatin1String(tag), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

struct AccountPanesBackend : ::testing::Test
{
    // The backend is started with --test-clock, so tests can age sessions and codes with
    // advanceClock instead of waiting.
    LocalBackend backend{{"--test-clock"}};
    std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<InMemorySessionKeychain> keychain = std::make_shared<InMemorySessionKeychain>();
    std::shared_ptr<SupabaseAccountService> account;
    // The client-side clock for the view models' typing pause; it is independent of the backend's
    // clock.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();

    void SetUp() override
    {
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        SupabaseAuthOptions options;
        // No token refresh runs on its own, and requests give up after 10 s.
        options.autoRefresh = false;
        options.requestTimeout = seconds(10);
        options.clock = Clock::system();
        options.wallClock = std::make_shared<SystemWallClock>();
        account = std::make_shared<SupabaseAccountService>(AccountConfig{QUrl(backend.url()), backend.publishableKey()},
                                                           http, keychain, options);
    }

    // Creates a confirmed user on the backend and signs in through the account service, so later
    // calls carry that user's session.
    LocalBackend::User signedIn(const QString &password = QStringLiteral("first secret 1!"))
    {
        auto user = backend.createConfirmedUser(uniqueEmail("panes"), password);
        EXPECT_TRUE(user);
        EXPECT_TRUE(awaitWithin(account->signInEmail(user->email, user->password)));
        return *user;
    }

    QJsonObject row(const QString &table, const QString &filter, const QString &columns)
    {
        // The query goes to /rest/v1 with the signed-in user's token, so it returns only rows that
        // user may read; the first row of the array is returned.
        const QString token = awaitWithin(account->accessToken()).value();
        const auto reply = backend.send("GET", QStringLiteral("/rest/v1/%1?select=%2&%3").arg(table, columns, filter), {},
                                        token);
        return QJsonDocument::fromJson(reply.body).array().first().toObject();
    }

    // Lower-cased to match the id form the backend stores and filters on.
    QString userId() { return awaitWithin(account->currentSession()).value()->userID.toLower(); }

    bool passwordWorks(const QString &email, const QString &password)
    {
        // Signs in on the backend directly, leaving the account service's session untouched.
        return backend.signIn(email, password).has_value();
    }

    QString mailedCode(const QString &email, const QString &subject)
    {
        const QJsonArray mails = backend.mailbox(email);
        // Walks the mailbox list from the end, so the last mail with the subject wins; at the
        // second send this yields the new code. Returns an empty string if none matches.
        for (qsizetype i = mails.size() - 1; i >= 0; --i) {
            if (mails[i].toObject().value("subject").toString() == subject)
                return mails[i].toObject().value("code").toString();
        }
        return {};
    }

    QUrl location(const QUrl &url) const
    {
        QString target = url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        // Follows one redirect by hand: sends the path and encoded query to the backend and
        // returns its Location header.
        return QUrl(QString::fromUtf8(backend.send("GET", target).header("Location")));
    }

    void settle(ChangePasswordViewModel &model)
    {
        // Waits until a submit has ended, whatever its outcome.
        ASSERT_TRUE(waitUntil([&] { return model.phase() != ChangePasswordViewModel::Phase::submitting; }, 10000));
    }
    void fill(ChangePasswordViewModel &model, const QString &current, const QString &password)
    {
        model.setCurrentPassword(current);
        model.setNewPassword(password);
        // The repeat always equals the new password, so only the proof decides each outcome.
        model.setRepeatPassword(password);
    }
};

} // namespace

TEST_F(AccountPanesBackend, ProfileAndStyleEditsAreStoredAsTypedAlsoWhenTypedFast)
{
    signedIn();
    auto sync = std::make_shared<SupabaseProfileSyncService>(account, std::make_shared<InMemoryUserDefaults>());
    ProfilePaneViewModel profile(sync, clock);
    CommunicationPaneViewModel style(sync, clock);
    profile.load();
    style.load();
    ASSERT_TRUE(waitUntil([&] { return profile.isLoaded() && style.isLoaded(); }, 10000));

    // Every keystroke a save of its own, without pauses: the last one wins.
    const QString name = QStringLiteral("Ada Lovelace");
    // Twelve prefixes of the twelve-letter name, each past the typing pause on the test clock, so
    // each starts a save while earlier ones may still be out.
    for (int i = 1; i <= name.size(); ++i) {
        profile.setValue(ProfilePaneViewModel::Field::name, name.left(i));
        clock->advance(ProfilePaneViewModel::typingPause);
    }
    profile.setValue(ProfilePaneViewModel::Field::nativeLanguage, QStringLiteral("Portuguese (BR)"));
    style.setValue(CommunicationPaneViewModel::Field::polish, QStringLiteral("Super Polished"));
    style.setValue(CommunicationPaneViewModel::Field::emoji, QStringLiteral("Balanced"));
    // Done only when no save is running and the last saved state equals what the pane shows.
    ASSERT_TRUE(waitUntil([&] { return !profile.isSaving() && !style.isSaving() && profile.lastSaved() == profile.snapshot(); },
                          10000));
    EXPECT_FALSE(profile.saveFailed());
    const QJsonObject stored = row("profiles", "id=eq." + userId(), "name,native_language");
    EXPECT_EQ(stored.value("name").toString(), name);
    EXPECT_EQ(stored.value("native_language").toString(), "Portuguese (BR)");
    const QJsonObject prefs = row("writing_prefs", "user_id=eq." + userId(), "grammar_level,emoji_use");
    // The labels chosen in the pane are stored as the backend's values: Super Polished as
    // premium_polished, Balanced as normal.
    EXPECT_EQ(prefs.value("grammar_level").toString(), "premium_polished");
    EXPECT_EQ(prefs.value("emoji_use").toString(), "normal");
}

TEST_F(AccountPanesBackend, APasswordChangeNeedsTheCurrentPassword)
{
    const auto user = signedIn();
    // Long after the sign-in: the session alone no longer allows a change.
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(11)));
    EXPECT_FALSE(awaitWithin(account->updatePassword(QStringLiteral("stolen 1!"))));

    ChangePasswordViewModel model(account);
    model.load();
    // The proof is looked up asynchronously; a user with a password must get currentPassword.
    ASSERT_TRUE(waitUntil([&] { return model.proof() != ChangePasswordViewModel::Proof::unknown; }, 10000));
    ASSERT_EQ(model.proof(), ChangePasswordViewModel::Proof::currentPassword);
    fill(model, QStringLiteral("not it"), QStringLiteral("second secret 2!"));
    model.submit();
    settle(model);
    EXPECT_EQ(model.errorMessage(), ChangePasswordViewModel::wrongPasswordMessage());
    EXPECT_TRUE(passwordWorks(user.email, user.password)) << "a wrong current password changes nothing";
    // The wrong password also leaves the user signed in with the same email.
    EXPECT_EQ(awaitWithin(account->currentSession()).value()->email, std::optional<QString>(user.email));

    fill(model, user.password, QStringLiteral("second secret 2!"));
    model.submit();
    settle(model);
    EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::done);
    EXPECT_FALSE(passwordWorks(user.email, user.password));
    EXPECT_TRUE(passwordWorks(user.email, QStringLiteral("second secret 2!")));
}

TEST_F(AccountPanesBackend, AnAccountMadeInTheBrowserChangesItsPasswordWithAMailedCode)
{
    // The OAuth start is redirected to the consent page, whose state the backend's consent call
    // needs; consenting returns a redirect to the callback, which signs the new user in.
    const QUrl start = awaitWithin(account->oAuthURL(AccountOAuthProvider::google)).value();
    const QUrl consent = location(start);
    const QString email = uniqueEmail("consent");
    const QUrl callback(QString::fromUtf8(backend.consent(QUrlQuery(consent).queryItemValue("state"), email).header("Location")));
    ASSERT_TRUE(awaitWithin(account->handleOAuthCallback(callback)));
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(11)));

    ChangePasswordViewModel model(account);
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.proof() != ChangePasswordViewModel::Proof::unknown; }, 10000));
    // The account has no password, so the model asks for a mailed code instead.
    ASSERT_EQ(model.proof(), ChangePasswordViewModel::Proof::emailedCode);
    model.sendCode();
    ASSERT_TRUE(waitUntil([&] { return model.codeSent(); }, 10000));
    const QString code = mailedCode(email, QStringLiteral("Confirm Reauthentication"));
    ASSERT_EQ(code.size(), 6);

    // Five wrong codes void it; the right one comes too late.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fill(model, {}, QStringLiteral("browser made 3!"));
        // Chooses a code that surely differs from the mailed one.
        model.setCode(code == "000000" ? "111111" : "000000");
        model.submit();
        settle(model);
        EXPECT_EQ(model.errorMessage(), ChangePasswordViewModel::wrongCodeMessage()) << attempt;
    }
    fill(model, {}, QStringLiteral("browser made 3!"));
    model.setCode(code);
    model.submit();
    settle(model);
    // Waiting does not bring the code back: the words point at a new one.
    EXPECT_EQ(model.errorMessage(), ChangePasswordViewModel::tooManyCodesMessage());
    EXPECT_TRUE(model.errorMessage().contains("Email me a code"));
    EXPECT_FALSE(passwordWorks(email, QStringLiteral("browser made 3!")));

    // A new code ends the lock.
    ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(61)));
    model.sendCode();
    // codeSent stays true from the first code, so this waits for the send itself to end instead.
    ASSERT_TRUE(waitUntil([&] { return !model.isSendingCode(); }, 10000));
    const QString fresh = mailedCode(email, QStringLiteral("Confirm Reauthentication"));
    fill(model, {}, QStringLiteral("browser made 3!"));
    model.setCode(fresh);
    model.submit();
    settle(model);
    EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::done);
    EXPECT_TRUE(passwordWorks(email, QStringLiteral("browser made 3!")));
}

// Long after the sign-in, the session alone deletes nothing: the deletion
// asks the current password, as a password change does.
TEST_F(AccountPanesBackend, ADeletionNeedsTheCurrentPasswordAndLeavesNoSession)
{
    const auto user = signedIn();
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(20)));
    // A stale session alone makes deleteAccount fail with the invalid-code error.
    EXPECT_EQ(awaitWithin(account->deleteAccount()).error(), AccountError::unknown(AccountService::invalidCodeCode()));
    EXPECT_TRUE(passwordWorks(user.email, user.password)) << "a stale session alone deletes nothing";

    int deleted = 0;
    // The callback counts completed deletions, which the waits below watch for.
    DeleteAccountViewModel model(account, [&] { ++deleted; });
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.proof().kind() != AccountProof::Kind::unknown; }, 10000));
    ASSERT_EQ(model.proof().kind(), AccountProof::Kind::currentPassword);
    // The deletion needs the typed confirmation as well as the proof.
    model.setConfirmation(QStringLiteral("delete"));
    model.proof().setCurrentPassword(QStringLiteral("not it"));
    model.deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return model.phase() != DeleteAccountViewModel::Phase::deleting; }, 10000));
    EXPECT_EQ(model.errorMessage(), AccountProof::wrongPasswordMessage());
    EXPECT_TRUE(passwordWorks(user.email, user.password));

    model.proof().setCurrentPassword(user.password);
    model.deleteAccount();
    // After the deletion the session is gone, the keychain is empty and the password no longer
    // signs in.
    ASSERT_TRUE(waitUntil([&] { return deleted == 1; }, 10000));
    EXPECT_FALSE(awaitWithin(account->currentSession()).value());
    EXPECT_EQ(keychain->size(), 0u);
    EXPECT_FALSE(passwordWorks(user.email, user.password));
}

// An account made in the browser has no password: its deletion takes a
// mailed code, and a wrong one deletes nothing.
TEST_F(AccountPanesBackend, AnAccountMadeInTheBrowserIsDeletedWithAMailedCode)
{
    const QUrl start = awaitWithin(account->oAuthURL(AccountOAuthProvider::google)).value();
    const QUrl consent = location(start);
    const QString email = uniqueEmail("consent");
    const QUrl callback(QString::fromUtf8(backend.consent(QUrlQuery(consent).queryItemValue("state"), email).header("Location")));
    ASSERT_TRUE(awaitWithin(account->handleOAuthCallback(callback)));
    ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(11)));

    int deleted = 0;
    DeleteAccountViewModel model(account, [&] { ++deleted; });
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.proof().kind() != AccountProof::Kind::unknown; }, 10000));
    ASSERT_EQ(model.proof().kind(), AccountProof::Kind::emailedCode);
    model.setConfirmation(QStringLiteral("delete"));
    model.sendCode();
    ASSERT_TRUE(waitUntil([&] { return model.proof().codeSent(); }, 10000));
    const QString code = mailedCode(email, QStringLiteral("Confirm Reauthentication"));
    ASSERT_EQ(code.size(), 6);

    // Chooses a code that surely differs from the mailed one, so nothing may be deleted.
    model.proof().setCode(code == "000000" ? "111111" : "000000");
    model.deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return model.phase() != DeleteAccountViewModel::Phase::deleting; }, 10000));
    EXPECT_EQ(model.errorMessage(), AccountProof::wrongCodeMessage());
    EXPECT_TRUE(awaitWithin(account->currentSession()).value()) << "still signed in";

    model.proof().setCode(code);
    model.deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return deleted == 1; }, 10000));
    EXPECT_FALSE(awaitWithin(account->currentSession()).value());
    EXPECT_EQ(keychain->size(), 0u);
}
