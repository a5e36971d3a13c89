// The models of the profile, writing style and account panes and of the two
// account modals, over scriptable fakes and virtual time: loading that never
// overwrites, saves in order with their retries, the password and
// confirmation rules, and sign-out that always leaves this computer signed out.
#include "Account/ScriptedAccountService.h"
#include "Account/StyleNormalizer.h"
#include "DesignSystem/ToastPresenting.h"
#include "Fence.h"
#include "Foundation/RecordingLogSink.h"
#include "Foundation/TestClock.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Settings/AccountPaneViewModel.h"
#include "Settings/ChangePasswordViewModel.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/DeleteAccountViewModel.h"
#include "Settings/ProfilePaneViewModel.h"
#include "Settings/SettingsLanguages.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <bit>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "TestSupport.h"

using namespace solvane;
using solvane::test::ScriptedAccountService;
using Field = ProfilePaneViewModel::Field;
using StyleField = CommunicationPaneViewModel::Field;

namespace {

// Collects the text of every toast in the order it is presented and drops the severity, so a test
// can compare the whole list at once, for example against an empty list when sign-out succeeds.
class RecordingToasts final : public ToastPresenting
{
public:
    void present(ToastSeverity, const QString &message) override { messages << message; }
    QStringList messages;
};

// Each test calls this after any action that starts asynchronous work and before asserting on its
// outcome, so results and queued callbacks have landed by the time they are checked.
void drain()
{
    test::fence();
}

// The profile model and the style model share one fake sync service and one virtual clock, so both
// panes write to the same stored profile and style. The log sink is swapped in here and restored
// in the destructor.
class ProfileModelTest : public ::testing::Test
{
protected:
    ProfileModelTest()
    {
        // The stored profile the tests load. Assertions compare against "Ada" and the stored tone
        // "Casual".
        sync->profile = UserProfile{"Ada", "Engineer", "Analytical", "English (UK)", "French"};
        sync->style.tone = QStringLiteral("Casual");
        // The sink in place before this fixture is kept so the destructor can put it back once the
        // test ends.
        previousSink = Log::setSink(logs);
    }
    // The order matters. The models are destroyed first, so any save they send while being torn
    // down reaches the fake. Held saves are then released one by one and held fetches all at once,
    // and a drain lets them finish before the log sink is restored.
    ~ProfileModelTest() override
    {
        model.reset();
        style.reset();
        // The empty body is intended: releaseOne is called until it reports no held save is left,
        // because a released save can queue the next one.
        while (sync->releaseOne()) {
        }
        sync->releaseFetches();
        drain();
        Log::setSink(previousSink);
    }

    void loadProfile()
    {
        model->load();
        drain();
    }
    // Sets the value and drains without moving the clock, so the typing pause has not elapsed and
    // no debounced save has fired yet.
    void type(Field field, const QString &text)
    {
        model->setValue(field, text);
        drain();
    }
    // Moves virtual time forward by exactly the model's typing pause, which is just enough for a
    // pending debounced save to start.
    void pause()
    {
        clock->advance(ProfilePaneViewModel::typingPause);
        drain();
    }

    std::shared_ptr<FakeProfileSyncService> sync = std::make_shared<FakeProfileSyncService>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<RecordingLogSink> logs = std::make_shared<RecordingLogSink>();
    std::shared_ptr<LogSink> previousSink;
    // Held in unique_ptr so a test can reset it to mimic the pane's window going away, then build
    // a new one on the same fake.
    std::unique_ptr<ProfilePaneViewModel> model = std::make_unique<ProfilePaneViewModel>(sync, clock);
    std::unique_ptr<CommunicationPaneViewModel> style = std::make_unique<CommunicationPaneViewModel>(sync, clock);
};

} // namespace

TEST_F(ProfileModelTest, NothingIsSavedBeforeASuccessfulLoadAndALoadNeverSaves)
{
    // A change before the load is not saved, and the load replaces it.
    sync->holdFetches(true);
    // Fetches are held, so this load stays pending while the test types into a model that has not
    // loaded yet.
    model->load();
    drain();
    type(Field::name, "Typed early");
    pause();
    EXPECT_TRUE(sync->savedProfiles.empty());
    sync->releaseFetches();
    drain();
    // The loaded profile replaces the early typing, and no save was sent for it.
    EXPECT_EQ(model->name(), "Ada");
    // Right after a load the current values equal the last confirmed ones, so a pause finds
    // nothing to save.
    EXPECT_EQ(model->snapshot(), *model->lastSaved());
    pause();
    EXPECT_TRUE(sync->savedProfiles.empty()) << "loading never saves";

    // The same value again saves nothing.
    type(Field::name, "Ada");
    // Typing the value already stored leaves the snapshot equal to lastSaved, so the pause sends
    // nothing.
    pause();
    EXPECT_TRUE(sync->savedProfiles.empty());
}

TEST_F(ProfileModelTest, AFailedLoadLeavesTheModelUnloadedUntilARetrySucceeds)
{
    sync->failFetchProfile = true;
    loadProfile();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_TRUE(model->loadFailed());
    // On an unloaded model, emptied or changed fields would overwrite the stored profile if they
    // were saved, so no save may follow.
    type(Field::name, "");
    type(Field::role, "x");
    pause();
    EXPECT_TRUE(sync->savedProfiles.empty()) << "empty fields never overwrite the stored profile";

    sync->failFetchProfile = false;
    // Retrying the load with the fake answering makes the model loaded and clears the failure
    // flag.
    loadProfile();
    EXPECT_TRUE(model->isLoaded());
    EXPECT_FALSE(model->loadFailed());
    EXPECT_EQ(model->snapshot(), sync->profile);
    pause();
    EXPECT_TRUE(sync->savedProfiles.empty());

    // A later failed load changes nothing.
    sync->failFetchProfile = true;
    // Once loaded, a failing reload keeps the loaded state and does not raise loadFailed again.
    loadProfile();
    EXPECT_TRUE(model->isLoaded());
    EXPECT_FALSE(model->loadFailed());
}

TEST_F(ProfileModelTest, TypingSavesAfterAPauseOneSaveAtATimeAndTheLastValueLast)
{
    loadProfile();
    // With saves held, each save stays open until releaseOne, so the test can see how many are in
    // flight.
    sync->holdSaves(true);
    type(Field::name, "A");
    type(Field::name, "An");
    // "A" and "An" were typed with no pause between them, so the debounce has not fired yet.
    EXPECT_EQ(sync->waitingSaves(), 0) << "typing waits for a pause";
    pause();
    // The pause starts one save carrying "An".
    ASSERT_EQ(sync->waitingSaves(), 1);
    EXPECT_TRUE(model->isSaving());
    // More typing while the save runs: still one save open.
    type(Field::name, "Ann");
    pause();
    type(Field::name, "Anna");
    pause();
    EXPECT_EQ(sync->waitingSaves(), 1);
    // When the first save completes, the model sends the latest value, "Anna", at once. "Ann" is
    // never sent, as the log check below shows.
    sync->releaseOne();
    drain();
    ASSERT_EQ(sync->waitingSaves(), 1) << "the newest value follows at once";
    sync->releaseOne();
    drain();
    EXPECT_EQ(sync->log.filter("saveProfile:"), (QStringList{"saveProfile:An", "saveProfile:Anna"}));
    EXPECT_EQ(sync->profile.name, "Anna");
    EXPECT_FALSE(model->isSaving());
    // A language choice saves without waiting.
    sync->holdSaves(false);
    type(Field::nativeLanguage, "German");
    EXPECT_EQ(sync->profile.nativeLanguage, "German");
}

TEST_F(ProfileModelTest, AFailedSaveIsRetriedUntilItIsStoredAndNeverTakenForSaved)
{
    using Sync = SettingsRecordSync<UserProfile>;
    loadProfile();
    // From here on every save attempt fails with the fake's current saveError.
    sync->failSaves = true;
    type(Field::name, "Grace");
    pause();
    EXPECT_TRUE(model->saveFailed());
    EXPECT_EQ(model->saveFailedText(), "Couldn't save. Check your connection.");
    // After a failure, lastSaved still holds what the backend confirmed, not the value that was
    // sent.
    EXPECT_EQ(model->lastSaved()->name, "Ada") << "back to what the backend confirmed";
    ASSERT_EQ(logs->messages().size(), 1);
    // The log line names the pane, the operation and the kind of error. The next check makes sure
    // the typed text itself is not logged.
    EXPECT_EQ(logs->messages().front(), "ProfilePane: saveProfile failed — network");
    EXPECT_FALSE(logs->messages().front().contains("Grace"));
    const auto attempts = [&] { return sync->log.filter("saveProfile:").size(); };
    EXPECT_EQ(attempts(), 1);

    // Retried after waits that grow, the message holding until it is stored.
    for (const int waits : {1, 2, 4, 8}) {
        // Each retry waits twice as long as the one before, counted from the previous attempt. One
        // millisecond short of a wait of firstRetry times 1, 2, 4 and 8, the attempt count is
        // bit_width of the multiple: 1, 2, 3 and 4. The extra millisecond then adds one more
        // attempt, giving 2, 3, 4 and 5.
        clock->advance(Sync::firstRetry * waits - std::chrono::milliseconds(1));
        drain();
        EXPECT_EQ(attempts(), std::bit_width(unsigned(waits))) << "before the wait of " << waits;
        clock->advance(std::chrono::milliseconds(1));
        drain();
        EXPECT_EQ(attempts(), std::bit_width(unsigned(waits)) + 1) << "after the wait of " << waits;
        EXPECT_TRUE(model->saveFailed());
        // The notice says what the last attempt met.
        sync->saveError = AccountError::network(BackendReach::localBackendStopped);
    }
    // The notice text follows the error of the most recent attempt: the later retries met
    // localBackendStopped instead of network.
    EXPECT_EQ(model->saveFailedText(),
              "Couldn't save. Solvane's backend isn't running. Start it with scripts/run, then try again.");
    // The pane shown again tries at once; the backend is back.
    sync->failSaves = false;
    // Showing the pane again loads it, and that also sends the unsaved value immediately instead
    // of waiting for the next retry.
    loadProfile();
    EXPECT_EQ(sync->profile.name, "Grace");
    EXPECT_FALSE(model->saveFailed());
    EXPECT_EQ(model->lastSaved()->name, "Grace");
    const auto stored = attempts();
    // Well past the longest retry interval nothing else is sent, so no retry is left scheduled
    // once the save has succeeded.
    clock->advance(Sync::lastRetry * 2);
    drain();
    EXPECT_EQ(attempts(), stored) << "nothing more once stored";

    // A change made while a failing save runs is saved after it.
    sync->holdSaves(true);
    // This save of the company change is held open while the role is typed afterwards.
    type(Field::company, "Navy");
    pause();
    type(Field::role, "Admiral");
    // The held company save is made to fail when released. failSaves is turned off again before
    // draining, so the next save will succeed.
    sync->failSaves = true;
    sync->releaseOne();
    sync->failSaves = false;
    drain();
    pause();
    // The next save carries both the company from the failed attempt and the newer role, so both
    // end up stored.
    sync->releaseOne();
    drain();
    EXPECT_EQ(sync->profile.role, "Admiral");
    EXPECT_EQ(sync->profile.company, "Navy");
    EXPECT_FALSE(model->saveFailed());

    // Typing back to the failed value still saves it.
    sync->holdSaves(false);
    // "Hopper" fails to save here, and lastSaved stays at the previous confirmed name.
    sync->failSaves = true;
    type(Field::name, "Hopper");
    pause();
    sync->failSaves = false;
    type(Field::name, "Hoppe");
    // Typing back to the value that failed still differs from lastSaved, so it is saved. The
    // comparison is with what was confirmed, not with what was last sent.
    type(Field::name, "Hopper");
    pause();
    EXPECT_EQ(sync->profile.name, "Hopper");
}

TEST_F(ProfileModelTest, WhatIsNotSavedWhenTheWindowGoesIsSavedAfterIt)
{
    // Typing still waiting for its pause.
    loadProfile();
    // Typed without a pause. Destroying the model sends the pending value, which is stored after
    // the drain.
    type(Field::name, "Grace");
    model.reset();
    drain();
    EXPECT_EQ(sync->profile.name, "Grace");

    // Typing after a save that is under way: saved after it, in order.
    model = std::make_unique<ProfilePaneViewModel>(sync, clock);
    loadProfile();
    sync->holdSaves(true);
    type(Field::name, "Ann");
    pause();
    // "Anna" is typed while the "Ann" save is still held, and then the model is destroyed.
    type(Field::name, "Anna");
    model.reset();
    drain();
    // Holding is turned off, so the save queued after the held one runs without another release.
    sync->holdSaves(false);
    sync->releaseOne();
    drain();
    // mid(1) skips the "Grace" save from the first part, leaving the two saves of this part in the
    // order they were made.
    EXPECT_EQ(sync->log.filter("saveProfile:").mid(1), (QStringList{"saveProfile:Ann", "saveProfile:Anna"}));
    EXPECT_EQ(sync->profile.name, "Anna");

    // Nothing unsaved, or never loaded: nothing is sent.
    for (const bool loads : {true, false}) {
        // One model is loaded with nothing changed. The other was never loaded but has typing.
        // Destroying either must send no save.
        model = std::make_unique<ProfilePaneViewModel>(sync, clock);
        if (loads)
            loadProfile();
        else
            type(Field::name, "Typed before any load");
        const qsizetype before = sync->log.filter("saveProfile:").size();
        model.reset();
        drain();
        EXPECT_EQ(sync->log.filter("saveProfile:").size(), before) << loads;
    }
}

TEST_F(ProfileModelTest, AReloadDoesNotUndoUnsavedTyping)
{
    loadProfile();
    sync->holdSaves(true);
    type(Field::name, "Grace");
    // The save of "Grace" is held in flight while the pane reloads.
    pause();
    // Reloading during an unconfirmed save keeps the typed value instead of showing the stored
    // "Ada".
    loadProfile();
    EXPECT_EQ(model->name(), "Grace");
    sync->releaseOne();
    drain();
    EXPECT_EQ(sync->profile.name, "Grace");
}

TEST_F(ProfileModelTest, LanguagesAreNineInTheirOrder)
{
    const QStringList &languages = settingsLanguages();
    ASSERT_EQ(languages.size(), 9);
    // The Brazilian entry comes before the plain one in the list's fixed order.
    EXPECT_LT(languages.indexOf("Portuguese (BR)"), languages.indexOf("Portuguese"));
    EXPECT_EQ(languages.last(), "Chinese (Simplified)");
}

TEST_F(ProfileModelTest, StyleChoicesSaveAtOnceAndTheChosenChipAgainSavesNothing)
{
    // The first style load fails, so the model does not know the other style fields.
    sync->failFetchStyle = true;
    style->load();
    drain();
    // Clicking a chip before a successful load would save unknown values for the other fields, so
    // nothing is sent.
    style->setValue(StyleField::tone, QStringLiteral("Friendly"));
    drain();
    EXPECT_TRUE(sync->savedStyles.empty()) << "the first click after a failed load does not reset the others";
    sync->failFetchStyle = false;
    // A stored length that none of the options match. The model must keep it when saving other
    // fields.
    sync->style.length = QStringLiteral("Unheard of");
    style->load();
    drain();
    EXPECT_EQ(style->value(StyleField::tone), "Casual");

    // Picking the chip that is already selected sends nothing.
    style->setValue(StyleField::tone, QStringLiteral("Casual"));
    drain();
    EXPECT_TRUE(sync->savedStyles.empty());
    // A different emoji choice saves immediately, with no typing pause.
    style->setValue(StyleField::emoji, QStringLiteral("Heavy"));
    drain();
    ASSERT_EQ(sync->savedStyles.size(), 1u);
    EXPECT_EQ(sync->savedStyles.back().length, "Unheard of") << "a value outside the options is kept";
    EXPECT_EQ(sync->savedStyles.back().emoji, "Heavy");

    // Style save failures set saveFailed and log a line in the same form the profile pane uses.
    sync->failSaves = true;
    style->setValue(StyleField::polish, QStringLiteral("Natural"));
    drain();
    EXPECT_TRUE(style->saveFailed());
    EXPECT_EQ(logs->messages().back(), "CommunicationPane: saveStyle failed — network");
}

TEST(StyleVocabularyTest, TranslatesBothWays)
{
    // Server row values map to the app's option names, and back again to the identical row, so a
    // round trip loses nothing.
    const StylePreferences options =
        StyleNormalizer::toApp(WritingPrefsRow::Values{"casual", "short", "soft", "premium_polished", "normal"});
    EXPECT_EQ(options.tone, "Casual");
    EXPECT_EQ(options.polish, "Super Polished");
    EXPECT_EQ(options.emoji, "Balanced");
    const WritingPrefsRow::Values row = StyleNormalizer::toServer(options);
    EXPECT_EQ(row, (WritingPrefsRow::Values{"casual", "short", "soft", "premium_polished", "normal"}));
}

// Sign-out --------------------------------------------------------------------

TEST(AccountModelTest, SignOutRelocksOnceAndAFailureOfTheServerStillSignsOutHere)
{
    // Both outcomes must leave this computer signed out. Only the toast differs.
    for (const bool serverFails : {false, true}) {
        SCOPED_TRACE(serverFails ? "server fails" : "server answers");
        auto account = std::make_shared<ScriptedAccountService>();
        auto toasts = std::make_shared<RecordingToasts>();
        account->session = ScriptedAccountService::confirmed();
        if (serverFails)
            account->failures.emplace("signOut", AccountError::network());
        int signedOut = 0;
        bool signingOutAtCallback = true;
        // Declared before it is assigned so the callback can capture it by reference and read its
        // state at the moment the callback runs.
        std::unique_ptr<AccountPaneViewModel> model;
        model = std::make_unique<AccountPaneViewModel>(account, [&] {
            ++signedOut;
            signingOutAtCallback = model->isSigningOut();
        });
        model->setToasts(toasts);
        // Holding the call keeps the sign-out in progress across the second click.
        account->hold("signOut");
        model->signOut();
        // A second quick click while the first sign-out is running must not start another.
        model->signOut();
        drain();
        EXPECT_TRUE(model->isSigningOut());
        EXPECT_EQ(account->calls.filter("signOut").size(), 1) << "two quick clicks, one sign-out";
        account->release("signOut");
        drain();
        EXPECT_EQ(signedOut, 1);
        // By the time the callback runs, the model no longer reports signing out.
        EXPECT_FALSE(signingOutAtCallback);
        EXPECT_FALSE(model->signOutError());
        // A server failure does not count as a sign-out error here. It only adds the
        // remote-failure toast.
        EXPECT_EQ(toasts->messages,
                  serverFails ? QStringList{AccountPaneViewModel::remoteSignOutFailedMessage()} : QStringList{});
        // A click after sign-out has finished sends nothing more.
        model->signOut();
        drain();
        EXPECT_EQ(account->calls.filter("signOut").size(), 1) << "nothing after it finished";
    }
}

TEST(AccountModelTest, TheCallbackRunsQueuedAndAlsoWhenTheWindowWentMeanwhile)
{
    auto account = std::make_shared<ScriptedAccountService>();
    int signedOut = 0;
    auto model = std::make_unique<AccountPaneViewModel>(account, [&] { ++signedOut; });
    account->hold("signOut");
    model->signOut();
    drain();
    // The model is destroyed while the sign-out call is still held.
    model.reset();
    account->release("signOut");
    // Releasing the call does not run the callback synchronously. It runs only once queued work is
    // drained, even though the model is gone.
    EXPECT_EQ(signedOut, 0) << "never from inside the task";
    drain();
    EXPECT_EQ(signedOut, 1);
}

TEST(AccountModelTest, EmailShowsADashWithoutAnAddress)
{
    auto account = std::make_shared<ScriptedAccountService>();
    AccountPaneViewModel model(account, [] {});
    // Before any load, and after loading a session with an empty email, the pane shows a dash.
    EXPECT_EQ(model.email(), "—");
    auto session = ScriptedAccountService::confirmed();
    session.email = QString();
    account->session = session;
    model.load();
    drain();
    EXPECT_EQ(model.email(), "—");
    account->session = ScriptedAccountService::confirmed();
    model.load();
    drain();
    EXPECT_EQ(model.email(), "ada@example.com");
}

// Change password -------------------------------------------------------------

TEST(ChangePasswordRulesTest, Table)
{
    struct Case
    {
        QString password;
        bool passes;
    };
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // A password passes only with at least eight characters, a digit and a special character.
    // "abcdefg1" has no special character, and a trailing space does not count as one, while "_"
    // does. "ab c1!" is only six characters long. "abxy c1!" reaches eight, with its space counted
    // toward the length.
    const std::vector<Case> cases = {
        {"abcdefg1", false},
        {"abcdefg1 ", false},
        {"abcdefg1_", true},
        {"ab c1!", false},
        {"abxy c1!", true},
        {face.repeated(8) + "1", true},
        {QString::fromUtf8("abcdefg\u216B!"), true},
        {"", false},
    };
    for (const auto &c : cases) {
        // The case table checks the same three rules the model uses, called one by one.
        const bool passes = ChangePasswordViewModel::characterCount(c.password) >= 8
            && ChangePasswordViewModel::hasNumber(c.password) && ChangePasswordViewModel::hasSpecial(c.password);
        EXPECT_EQ(passes, c.passes) << c.password.toStdString();
    }
    // Eight copies of the multi-byte sequence count as eight characters, whatever their byte
    // length.
    EXPECT_EQ(ChangePasswordViewModel::characterCount(face.repeated(8)), 8);
    // A letter followed by a combining mark counts as one character.
    EXPECT_EQ(ChangePasswordViewModel::characterCount(QString::fromUtf8("e\u0301")), 1);
    // Two spellings that differ only in encoding match. Two empty texts never match, and different
    // final characters do not match.
    EXPECT_TRUE(ChangePasswordViewModel::passwordsMatch(QString::fromUtf8("caf\u00E9"), QString::fromUtf8("cafe\u0301")));
    EXPECT_FALSE(ChangePasswordViewModel::passwordsMatch("", ""));
    EXPECT_FALSE(ChangePasswordViewModel::passwordsMatch("abcdefg1!", "abcdefg1?"));
}

namespace {

class ChangePasswordModelTest : public ::testing::Test
{
protected:
    // Fills all three fields, with the new password and its repeat always equal. Passing an empty
    // current password leaves that one field unmet.
    void fill(ChangePasswordViewModel &model, const QString &current = QStringLiteral("old secret"))
    {
        model.setCurrentPassword(current);
        model.setNewPassword(QStringLiteral("new pass 1!"));
        model.setRepeatPassword(QStringLiteral("new pass 1!"));
    }
    // A successful change empties every field, including the mailed code.
    void expectCleared(const ChangePasswordViewModel &model)
    {
        EXPECT_TRUE(model.currentPassword().isEmpty());
        EXPECT_TRUE(model.newPassword().isEmpty());
        EXPECT_TRUE(model.repeatPassword().isEmpty());
        EXPECT_TRUE(model.code().isEmpty());
    }

    // Each test starts with a confirmed session, which gives a password account unless the
    // providers are changed.
    std::shared_ptr<ScriptedAccountService> account = [] {
        auto a = std::make_shared<ScriptedAccountService>();
        a->session = ScriptedAccountService::confirmed();
        return a;
    }();
};

} // namespace

TEST_F(ChangePasswordModelTest, APasswordAccountProvesItselfWithTheCurrentPassword)
{
    ChangePasswordViewModel model(account);
    model.load();
    drain();
    // The session's providers make the model ask for the current password as proof.
    ASSERT_EQ(model.proof(), ChangePasswordViewModel::Proof::currentPassword);
    fill(model, QString());
    EXPECT_FALSE(model.canSubmit()) << "the current password is needed";
    model.setCurrentPassword("old secret");
    ASSERT_TRUE(model.canSubmit());
    // Holding reauthenticate keeps the submit in the submitting phase, where canSubmit is false.
    account->hold("reauthenticate");
    model.submit();
    drain();
    EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::submitting);
    EXPECT_FALSE(model.canSubmit());
    // This second submit comes while the first is running and must be ignored, so reauthenticate
    // is called only once.
    model.submit();
    account->release("reauthenticate");
    drain();
    EXPECT_EQ(account->calls.filter("reauthenticate").size(), 1);
    EXPECT_EQ(account->calls.filter("updatePassword"), QStringList{"updatePassword:new pass 1!"});
    // The current password is checked by reauthenticating before the update is sent.
    EXPECT_EQ(account->calls.indexOf("reauthenticate:old secret") < account->calls.indexOf("updatePassword:new pass 1!"),
              true);
    EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::done);
    expectCleared(model);
}

TEST_F(ChangePasswordModelTest, FailuresNameTheirCauseAndKeepTheTexts)
{
    struct Case
    {
        const char *name;
        const char *failing;
        AccountError error;
        QString message;
        bool updateCalled;
    };
    // Each case names the call that fails, its error, the message expected, and whether
    // updatePassword was reached. A failed reauthentication stops before the update.
    const std::vector<Case> cases = {
        {"wrong password", "reauthenticate", AccountError::invalidCredentials(),
         ChangePasswordViewModel::wrongPasswordMessage(), false},
        {"locked", "reauthenticate", AccountError::unknown(AccountService::rateLimitedCode()),
         ChangePasswordViewModel::tooManyAttemptsMessage(), false},
        {"update refused", "updatePassword", AccountError::unknown("auth_error"), ChangePasswordViewModel::failedMessage(),
         true},
        {"offline", "reauthenticate", AccountError::network(), ChangePasswordViewModel::failedMessage(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's fake is reused, so failures and calls from the previous case are cleared
        // first.
        account->failures.clear();
        account->calls.clear();
        account->failures.emplace(c.failing, c.error);
        ChangePasswordViewModel model(account);
        model.load();
        drain();
        fill(model);
        model.submit();
        drain();
        EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::error);
        EXPECT_EQ(model.errorMessage(), c.message);
        EXPECT_EQ(!account->calls.filter("updatePassword").isEmpty(), c.updateCalled);
        EXPECT_EQ(model.currentPassword(), "old secret");
        EXPECT_EQ(model.newPassword(), "new pass 1!");
        EXPECT_EQ(model.repeatPassword(), "new pass 1!");
        // Every text is kept after a failure, so submitting again works without retyping.
        EXPECT_TRUE(model.canSubmit()) << "a retry needs nothing typed again";
        // Typing keeps the message; the next submit removes it and succeeds
        // with the texts as they stand.
        model.setCurrentPassword("old secret!");
        EXPECT_EQ(model.errorMessage(), c.message);
        // The failure is removed, and the next submit uses the edited current password, as the
        // call log shows.
        account->failures.clear();
        model.submit();
        drain();
        EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::done);
        EXPECT_TRUE(account->calls.contains("reauthenticate:old secret!"));
        expectCleared(model);
    }
}

TEST_F(ChangePasswordModelTest, AnAccountWithoutAPasswordProvesItselfWithAMailedCode)
{
    auto session = ScriptedAccountService::confirmed();
    // An account whose only provider is google has no password, so the proof is a code sent by
    // email.
    session.providers = QStringList{"google"};
    account->session = session;
    ChangePasswordViewModel model(account);
    model.load();
    drain();
    ASSERT_EQ(model.proof(), ChangePasswordViewModel::Proof::emailedCode);
    // With no code yet, the filled passwords alone do not allow a submit.
    fill(model, QString());
    EXPECT_FALSE(model.canSubmit());
    model.sendCode();
    drain();
    EXPECT_TRUE(model.codeSent());
    EXPECT_EQ(account->calls.filter("sendReauthenticationCode").size(), 1);
    // Five digits are not enough. Six make the form submittable.
    model.setCode("12345");
    EXPECT_FALSE(model.canSubmit());
    model.setCode("123456");
    ASSERT_TRUE(model.canSubmit());

    // An invalid code on the update call gives the wrong-code message and keeps the code typed.
    account->failures.emplace("updatePasswordWithCode", AccountError::unknown(AccountService::invalidCodeCode()));
    model.submit();
    drain();
    EXPECT_EQ(model.errorMessage(), ChangePasswordViewModel::wrongCodeMessage());
    EXPECT_EQ(model.code(), "123456") << "a wrong code stays to be corrected";
    EXPECT_EQ(model.newPassword(), "new pass 1!");
    // The code path never calls reauthenticate.
    EXPECT_TRUE(account->calls.filter("reauthenticate").isEmpty());

    account->failures.clear();
    model.setCode("654321");
    model.submit();
    drain();
    // The update call carries the new password and the corrected code together.
    EXPECT_EQ(account->calls.filter("updatePasswordWithCode").last(), "updatePasswordWithCode:new pass 1!:654321");
    EXPECT_EQ(model.phase(), ChangePasswordViewModel::Phase::done);
}

// Delete account --------------------------------------------------------------

TEST(DeleteAccountRulesTest, Table)
{
    // Case is ignored, and surrounding spaces or a tab are accepted. Inner spaces, extra words,
    // punctuation, a trailing newline and blank input are rejected.
    for (const char *yes : {"delete", "DELETE", " Delete\t", "DeLeTe"})
        EXPECT_TRUE(DeleteAccountViewModel::isConfirmation(QString::fromUtf8(yes))) << yes;
    for (const char *no : {"delete.", "delete now", "delete\n", "", "  ", "dele te"})
        EXPECT_FALSE(DeleteAccountViewModel::isConfirmation(QString::fromUtf8(no))) << no;
}

TEST(DeleteAccountModelTest, SuccessCallsBackOnceAndFailureKeepsTheTexts)
{
    auto account = std::make_shared<ScriptedAccountService>();
    account->session = ScriptedAccountService::confirmed();
    int deleted = 0;
    DeleteAccountViewModel model(account, [&] { ++deleted; });
    model.load();
    drain();
    ASSERT_EQ(model.proof().kind(), AccountProof::Kind::currentPassword);
    // The confirmation word is set but no current password has been given, so deleteAccount must
    // not call the service.
    model.setConfirmation(" Delete ");
    model.deleteAccount();
    drain();
    EXPECT_TRUE(account->calls.filter("delete").isEmpty()) << "nothing without the current password";
    // Now the password is set but the word is cleared, which again blocks deletion.
    model.setConfirmation(QString());
    model.proof().setCurrentPassword("old secret");
    model.deleteAccount();
    drain();
    EXPECT_TRUE(account->calls.filter("delete").isEmpty()) << "nothing without the word";

    // A network failure on the deletion call puts the modal in its error phase with both texts
    // kept, so it can try again.
    account->failures.emplace("deleteAccount", AccountError::network());
    model.setConfirmation(" Delete ");
    model.deleteAccount();
    drain();
    EXPECT_EQ(model.phase(), DeleteAccountViewModel::Phase::error);
    EXPECT_EQ(model.errorMessage(), DeleteAccountViewModel::failedMessage());
    EXPECT_EQ(model.confirmation(), " Delete ");
    EXPECT_EQ(model.proof().currentPassword(), "old secret");
    EXPECT_TRUE(model.canDelete());
    EXPECT_EQ(deleted, 0);

    account->failures.clear();
    account->calls.clear();
    // The held deletion shows the deleting phase, clears the old error message and blocks a second
    // click.
    account->hold("deleteAccount");
    model.deleteAccount();
    drain();
    EXPECT_EQ(model.phase(), DeleteAccountViewModel::Phase::deleting);
    EXPECT_TRUE(model.errorMessage().isEmpty());
    EXPECT_FALSE(model.canDelete());
    // This second click while deleting must not send another deletion.
    model.deleteAccount();
    account->release("deleteAccount");
    drain();
    // Signed in again with the password just before, so the deletion has
    // the proof it asks.
    EXPECT_EQ(account->calls.filter(QRegularExpression("^(reauthenticate|delete)")),
              (QStringList{"reauthenticate:old secret", "deleteAccount"}));
    // The callback runs exactly once. The phase stays deleting after success, since the model has
    // no done phase.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(model.phase(), DeleteAccountViewModel::Phase::deleting);
}

// The deletion asks the proof a password change asks, and names the same
// failures: the current password, or for an account without one a code
// mailed on request.
TEST(DeleteAccountModelTest, TheProofIsAskedAsForAPasswordChange)
{
    // Each case selects a password or code account, the call that fails, and the message expected.
    struct Case
    {
        const char *name;
        bool browserAccount;
        const char *failing;
        AccountError error;
        QString message;
    };
    const std::vector<Case> cases = {
        {"wrong password", false, "reauthenticate", AccountError::invalidCredentials(),
         AccountProof::wrongPasswordMessage()},
        {"locked", false, "reauthenticate", AccountError::unknown(AccountService::rateLimitedCode()),
         AccountProof::tooManyAttemptsMessage()},
        {"wrong code", true, "deleteAccountWithCode", AccountError::unknown(AccountService::invalidCodeCode()),
         AccountProof::wrongCodeMessage()},
        // Too many wrong codes void the mailed one: the user is sent to a new code.
        {"too many codes", true, "deleteAccountWithCode", AccountError::unknown(AccountService::rateLimitedCode()),
         AccountProof::tooManyCodesMessage()},
        {"code not sent", true, "sendReauthenticationCode", AccountError::network(), AccountProof::codeNotSentMessage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto account = std::make_shared<ScriptedAccountService>();
        auto session = ScriptedAccountService::confirmed();
        // A google-only account is asked for a mailed code instead of the password.
        if (c.browserAccount)
            session.providers = QStringList{"google"};
        account->session = session;
        account->failures.emplace(c.failing, c.error);
        int deleted = 0;
        DeleteAccountViewModel model(account, [&] { ++deleted; });
        model.load();
        drain();
        ASSERT_EQ(model.proof().kind(),
                  c.browserAccount ? AccountProof::Kind::emailedCode : AccountProof::Kind::currentPassword);
        model.setConfirmation("delete");
        if (c.browserAccount) {
            EXPECT_FALSE(model.canDelete());
            model.sendCode();
            drain();
            // Five digits leave canDelete false, and six complete the proof.
            model.proof().setCode("12345");
            EXPECT_FALSE(model.canDelete()) << "six digits";
            model.proof().setCode("123456");
        } else {
            model.proof().setCurrentPassword("old secret");
        }
        // In the "code not sent" case sending the code has already failed into the error phase, so
        // deletion is not attempted. In the other cases deleteAccount is submitted and fails.
        if (model.phase() != DeleteAccountViewModel::Phase::error)
            model.deleteAccount();
        drain();
        EXPECT_EQ(model.phase(), DeleteAccountViewModel::Phase::error);
        EXPECT_EQ(model.errorMessage(), c.message);
        EXPECT_EQ(deleted, 0);
        // The anchored pattern matches only the plain deletion call, so a failed
        // deleteAccountWithCode in the code cases does not count here.
        EXPECT_TRUE(account->calls.filter(QRegularExpression("^deleteAccount$")).isEmpty())
            << "no deletion without the proof";

        account->failures.clear();
        // The code is sent again, as a new code is needed after the "too many codes" failure and
        // after the "code not sent" failure.
        if (c.browserAccount) {
            model.sendCode();
            drain();
            EXPECT_TRUE(model.proof().codeSent());
        }
        // The same six-digit code typed earlier is still in the proof and is used for the
        // deletion.
        model.deleteAccount();
        drain();
        EXPECT_EQ(deleted, 1);
        EXPECT_TRUE(account->calls.contains(c.browserAccount ? "deleteAccountWithCode:123456" : "deleteAccount"));
        // Password accounts reauthenticate with the current password. Code accounts do not call
        // reauthenticate.
        EXPECT_EQ(account->calls.contains("reauthenticate:old secret"), !c.browserAccount);
    }
}

TEST(DeleteAccountModelTest, ASuccessAfterTheModalClosedStillSignsOut)
{
    auto account = std::make_shared<ScriptedAccountService>();
    account->session = ScriptedAccountService::confirmed();
    int deleted = 0;
    auto model = std::make_unique<DeleteAccountViewModel>(account, [&] { ++deleted; });
    model->load();
    drain();
    model->setConfirmation("delete");
    model->proof().setCurrentPassword("old secret");
    account->hold("deleteAccount");
    model->deleteAccount();
    drain();
    // The modal is destroyed while the deletion is held. The callback must still run, so the app
    // signs out.
    model.reset();
    account->release("deleteAccount");
    drain();
    EXPECT_EQ(deleted, 1);
}

// Both modals ---------------------------------------------------------------

namespace {

// The password model's proof() returns the Proof kind, so its AccountProof object is reached
// through accountProof(). The deletion model returns its AccountProof from proof().
AccountProof &proofOf(ChangePasswordViewModel &model)
{
    return model.accountProof();
}

AccountProof &proofOf(DeleteAccountViewModel &model)
{
    return model.proof();
}

// Sending the code, as both modals do it: a failure shows as the modal's
// error, a code sent afterwards takes the modal back to editing, and a modal
// closed while the code is on its way is left alone when it arrives.
template<typename Model>
void sendsTheCodeAsEitherModal(const std::function<std::unique_ptr<Model>(std::shared_ptr<AccountService>)> &make)
{
    // Builds a fresh fake whose confirmed session has only a google provider, so either modal asks
    // for a mailed code.
    const auto browserAccount = [] {
        auto account = std::make_shared<ScriptedAccountService>();
        auto session = ScriptedAccountService::confirmed();
        session.providers = QStringList{"google"};
        account->session = session;
        return account;
    };
    struct Case
    {
        const char *name;
        AccountError error;
        QString message;
    };
    // A send failure shows its own message. A rate limit shows the too-many-attempts message.
    const std::vector<Case> cases = {
        {"not sent", AccountError::network(), AccountProof::codeNotSentMessage()},
        {"too many", AccountError::unknown(AccountService::rateLimitedCode()), AccountProof::tooManyAttemptsMessage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto account = browserAccount();
        account->failures.emplace("sendReauthenticationCode", c.error);
        auto model = make(account);
        model->load();
        drain();
        // A code account that has loaded may send a code before anything is typed.
        ASSERT_TRUE(model->canSendCode());
        model->sendCode();
        drain();
        // A failed send puts the modal in its error phase, with no code marked as sent and no send
        // left running.
        EXPECT_EQ(model->phase(), Model::Phase::error);
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_FALSE(proofOf(*model).codeSent());
        EXPECT_FALSE(proofOf(*model).isSendingCode());

        account->failures.clear();
        model->sendCode();
        drain();
        // A later successful send takes the modal back to editing and marks the code as sent,
        // after exactly two send calls.
        EXPECT_EQ(model->phase(), Model::Phase::editing);
        EXPECT_TRUE(proofOf(*model).codeSent());
        EXPECT_EQ(account->calls.filter("sendReauthenticationCode").size(), 2);
    }

    auto account = browserAccount();
    auto model = make(account);
    model->load();
    drain();
    int changes = 0;
    // Counts the model's changed signals so the test can show that none fire after it is
    // destroyed.
    QObject::connect(model.get(), &Model::changed, [&] { ++changes; });
    account->hold("sendReauthenticationCode");
    model->sendCode();
    drain();
    EXPECT_TRUE(proofOf(*model).isSendingCode());
    // While one send is on its way, the button stays unavailable.
    EXPECT_FALSE(model->canSendCode()) << "one code on its way at a time";
    model.reset();
    // The count is zeroed after the reset, so only signals caused by the late answer would be
    // counted.
    changes = 0;
    account->release("sendReauthenticationCode");
    drain();
    // The answer arriving after the modal closed emits nothing, and no further send is made.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(account->calls.filter("sendReauthenticationCode").size(), 1);
}

} // namespace

// The same code-sending checks run against both modal types, each built by its own factory.
TEST(AccountModalsTest, BothSendTheCodeAndShowWhatBecameOfIt)
{
    {
        SCOPED_TRACE("change password");
        sendsTheCodeAsEitherModal<ChangePasswordViewModel>(
            [](std::shared_ptr<AccountService> account) { return std::make_unique<ChangePasswordViewModel>(account); });
    }
    {
        SCOPED_TRACE("delete account");
        sendsTheCodeAsEitherModal<DeleteAccountViewModel>([](std::shared_ptr<AccountService> account) {
            return std::make_unique<DeleteAccountViewModel>(account, [] {});
        });
    }
}
