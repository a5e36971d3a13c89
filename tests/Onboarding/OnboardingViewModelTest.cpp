/*
 * Tests OnboardingViewModel against in-memory fakes: a scripted permission checker behind a
 * PermissionStatusStore, a profile sync service whose fetches and saves can be made to fail or be
 * held, and in-memory user defaults. Each test sets a user ID, drives load, advance, back and
 * finish, and then checks several things: the current step, the per-user furthest-step and
 * completion keys in defaults, the sync service's log and saved records, and the error texts the
 * model passes to its callback. Saves run in the background, so a test waits with waitUntil or
 * test::fence before checking their effects.
 */
#include "Onboarding/OnboardingViewModel.h"

#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/TestClock.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Onboarding/ScriptedPermissionChecker.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Fence.h"
#include "RunTask.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::waitUntil;

namespace {

// Builds one model per test. The fixture holds the same fakes the model reads, so a test can
// script the checker, the sync service and the defaults and then see the model react.
class OnboardingViewModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedPermissionChecker> checker = std::make_shared<ScriptedPermissionChecker>();
    std::shared_ptr<PermissionStatusStore> store =
        std::make_shared<PermissionStatusStore>(checker, std::make_shared<TestClock>());
    std::shared_ptr<FakeProfileSyncService> sync = std::make_shared<FakeProfileSyncService>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Collects every error text the model reports, in order. Tests compare the whole list, so a
    // duplicate report of the same failure would fail them.
    QStringList errors;
    // Declared after every fake it is given, so all of them are already built when the model is
    // constructed. Its error callback appends to errors.
    OnboardingViewModel vm{store, sync, defaults, [this](const QString &text) { errors << text; }};

    // Every save and fetch woken before the call has run on to its next wait.
    void fence() { test::fence(); }
    // Runs load to completion on the event loop and fails the test if it is still pending after
    // runWithin's ten-second default. The model shows the landing step afterwards, as the tests
    // that load permissions or writingPrefs check.
    void load(OnboardingStep landing = OnboardingStep::profile) { ASSERT_TRUE(test::runWithin(vm.load(landing))); }
    void finish() { ASSERT_TRUE(test::runWithin(vm.finish())); }
    // Returns the stored furthest step as a decimal string, or nullopt when the key was never
    // written or has been removed. This lets a test tell an absent key apart from any stored step.
    std::optional<QString> furthest(const QString &key = QStringLiteral("onboardingFurthestStep.u1")) const
    {
        return defaults->contains(key) ? std::optional<QString>(QString::number(defaults->integer(key))) : std::nullopt;
    }
};

// Only raw values 0 through 5 map to a step, and each of them round-trips through rawValue. The
// values -1, 6, 9 and 1000 all give an empty result.
TEST_F(OnboardingViewModelTest, StepsFromRawValuesAcceptExactlyZeroToFive)
{
    for (qint64 raw : {-1, 6, 9, 1000})
        EXPECT_FALSE(onboardingStepFromRawValue(raw)) << raw;
    for (qint64 raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(rawValue(*onboardingStepFromRawValue(raw)), raw);
}

// With a user ID, a key gains a ".u1"-style suffix. A missing ID and an empty ID both give the
// bare key. furthestStep falls back to profile for stored values outside 0–5, such as 9 and -1,
// and maps 3 to micTest.
TEST_F(OnboardingViewModelTest, KeysArePerUserAndBareWithoutOne)
{
    EXPECT_EQ(OnboardingViewModel::completionKey(QStringLiteral("u1")), "hasCompletedOnboarding.u1");
    EXPECT_EQ(OnboardingViewModel::furthestStepKey(QStringLiteral("u1")), "onboardingFurthestStep.u1");
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_EQ(OnboardingViewModel::completionKey(none), "hasCompletedOnboarding");
        EXPECT_EQ(OnboardingViewModel::furthestStepKey(none), "onboardingFurthestStep");
    }
    defaults->setInteger(QStringLiteral("onboardingFurthestStep"), 9);
    EXPECT_EQ(OnboardingViewModel::furthestStep(std::nullopt, *defaults), OnboardingStep::profile);
    defaults->setInteger(QStringLiteral("onboardingFurthestStep"), -1);
    EXPECT_EQ(OnboardingViewModel::furthestStep(QString(), *defaults), OnboardingStep::profile);
    defaults->setInteger(QStringLiteral("onboardingFurthestStep"), 3);
    EXPECT_EQ(OnboardingViewModel::furthestStep(std::nullopt, *defaults), OnboardingStep::micTest);
}

TEST_F(OnboardingViewModelTest, AdvanceAndBackMoveOneStepAndOnlyEverRaiseTheFurthestStep)
{
    vm.setUserID(QStringLiteral("u1"));
    load();
    // Back on the first step stays on profile. The furthest key is still absent, so neither load
    // nor back writes it.
    vm.back();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::profile);
    EXPECT_FALSE(furthest());

    // Seeded with 4, then the test advances from writingPrefs to permissions and two steps beyond.
    // The stored 4 stays throughout, so reaching a lower step never lowers it. Only arriving at
    // done writes 5.
    defaults->setInteger(QStringLiteral("onboardingFurthestStep.u1"), 4);
    load(OnboardingStep::writingPrefs);
    vm.advance();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::permissions);
    EXPECT_EQ(furthest(), "4");
    vm.advance();
    vm.advance();
    EXPECT_EQ(furthest(), "4");
    vm.advance();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::done);
    EXPECT_EQ(furthest(), "5");

    // On the last step nothing changes and nothing is saved.
    fence();
    // The fence before this line lets saves started by earlier advances reach the log. Any new
    // entry after the advance below can then only come from the advance on done.
    const QStringList before = sync->log;
    vm.advance();
    fence();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::done);
    EXPECT_EQ(sync->log, before);
}

// A name of only spaces, a newline and a tab blocks advancing, so the check trims the name. The
// saved profile still keeps "  Ada  " with its spaces.
TEST_F(OnboardingViewModelTest, TheNameDecidesWhetherTheProfileMayAdvanceAndIsSavedUntrimmed)
{
    vm.setUserID(QStringLiteral("u1"));
    load();
    vm.setRole(QStringLiteral("Engineer"));
    vm.setCompany(QStringLiteral("Acme"));
    vm.setName(QStringLiteral(" \n\t "));
    EXPECT_FALSE(vm.canAdvanceProfile());
    vm.setName(QStringLiteral("  Ada  "));
    EXPECT_TRUE(vm.canAdvanceProfile());
    vm.advance();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::writingPrefs); // at once, before the save ends
    // The save runs after the step has already changed, so the test waits for the fake to record
    // it.
    ASSERT_TRUE(waitUntil([&] { return sync->savedProfiles.size() == 1; }));
    EXPECT_EQ(sync->savedProfiles[0].name, "  Ada  ");
    EXPECT_EQ(sync->savedProfiles[0].company, "Acme");
}

// With every save failing, leaving the profile step and then skipping writing preferences each
// report exactly one error, profile first, and each advance still moves the step.
TEST_F(OnboardingViewModelTest, AFailedSaveOnLeavingReportsOnceAndNavigationGoesOn)
{
    vm.setUserID(QStringLiteral("u1"));
    load();
    sync->failSaves = true;
    vm.setName(QStringLiteral("Ada"));
    vm.advance();
    EXPECT_EQ(vm.currentStep(), OnboardingStep::writingPrefs);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    vm.advance(); // "Skip" with nothing chosen
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    // Gives any late duplicate report time to arrive, so the exact-list comparison below would
    // catch it.
    fence();
    EXPECT_EQ(errors, QStringList({OnboardingViewModel::profileSaveErrorText, OnboardingViewModel::styleSaveErrorText}));
    EXPECT_EQ(errors[0], "Couldn't save your profile. Check your connection.");
    EXPECT_EQ(errors[1], "Couldn't save your preferences. Check your connection.");
}

// A save that failed because the backend was not there says so, rather than
// sending the user to check a connection that works.
TEST_F(OnboardingViewModelTest, AFailedSaveNamesTheBackendWhenItWasNotThere)
{
    vm.setUserID(QStringLiteral("u1"));
    load();
    sync->failSaves = true;
    // The backend reach carried by the network error chooses the second sentence. A stopped local
    // backend names the start script, while a backend that does not answer asks the user to wait.
    sync->saveError = AccountError::network(BackendReach::localBackendStopped);
    vm.setName(QStringLiteral("Ada"));
    vm.advance();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    sync->saveError = AccountError::network(BackendReach::backendNotAnswering);
    vm.advance();
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[0], "Couldn't save your profile. Solvane's backend isn't running. Start it with scripts/run, then "
                         "try again.");
    EXPECT_EQ(errors[1], "Couldn't save your preferences. Solvane's server isn't answering. Try again in a few minutes.");
}

// The second load's profile fetch fails, so the name keeps Ada from the first load. Its style
// fetch succeeds, so the tone becomes Friendly. The landing step is applied despite the partial
// failure.
TEST_F(OnboardingViewModelTest, LoadKeepsWhatFailedAndTakesWhatArrived)
{
    vm.setUserID(QStringLiteral("u1"));
    sync->profile.name = QStringLiteral("Ada");
    sync->style.tone = QStringLiteral("Casual");
    load();
    sync->failFetchProfile = true;
    sync->profile.name = QStringLiteral("Other");
    sync->style.tone = QStringLiteral("Friendly");
    load(OnboardingStep::permissions);
    EXPECT_EQ(vm.name(), "Ada");
    EXPECT_EQ(vm.tone(), "Friendly");
    EXPECT_EQ(vm.currentStep(), OnboardingStep::permissions);
    // The first load logged two fetches, and mid(2) skips them. This checks that the second load
    // fetched both records, profile before style.
    EXPECT_EQ(sync->log.mid(2), QStringList({"fetchProfile", "fetchStyle"}));
}

// Both failed saves are reported in order. finish still sets the completion flag, removes the
// furthest-step key and returns the step to profile.
TEST_F(OnboardingViewModelTest, FinishSavesBothMarksCompletionAndForgetsProgressEvenWhenBothSavesFail)
{
    vm.setUserID(QStringLiteral("u1"));
    load();
    defaults->setInteger(QStringLiteral("onboardingFurthestStep.u1"), 5);
    sync->failSaves = true;
    finish();
    EXPECT_EQ(errors, QStringList({OnboardingViewModel::profileSaveErrorText, OnboardingViewModel::styleSaveErrorText}));
    EXPECT_TRUE(OnboardingViewModel::hasCompletedOnboarding(QStringLiteral("u1"), *defaults));
    EXPECT_FALSE(furthest());
    EXPECT_EQ(vm.currentStep(), OnboardingStep::profile);

    // Calling quitSetup after finishing leaves the stored completion flag true.
    vm.quitSetup();
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("hasCompletedOnboarding.u1")));
}

TEST_F(OnboardingViewModelTest, AChangeOfUserEmptiesEveryFieldAndDropsTheEarlierUsersLoad)
{
    vm.setUserID(QStringLiteral("u1"));
    sync->profile = {QStringLiteral("Ada"), QStringLiteral("Engineer"), QStringLiteral("Acme"), QStringLiteral("French"),
                     QStringLiteral("German")};
    sync->style.tone = QStringLiteral("Casual");
    load(OnboardingStep::writingPrefs);
    ASSERT_EQ(vm.name(), "Ada");

    // Sign-out: nothing of u1 stays.
    vm.setUserID(std::nullopt);
    EXPECT_EQ(vm.profile(), UserProfile{});
    EXPECT_EQ(vm.stylePreferences(), StylePreferences{});
    EXPECT_EQ(vm.currentStep(), OnboardingStep::profile);

    // A load begun for u2 that ends after the switch to u3 lands nowhere.
    vm.setUserID(QStringLiteral("u2"));
    // Held fetches stay pending, so the switch to u3 happens while u2's load is still in flight.
    sync->holdFetches(true);
    auto pending = vm.load(OnboardingStep::permissions);
    vm.setUserID(QStringLiteral("u3"));
    sync->holdFetches(false);
    sync->releaseFetches();
    // Waits until u2's style fetch shows up as the second fetchStyle entry. The fence then lets
    // u2's load resume, and its results must not reach u3's fields or step.
    ASSERT_TRUE(waitUntil([&] { return sync->log.count("fetchStyle") == 2; }));
    fence();
    EXPECT_EQ(vm.name(), "");
    EXPECT_EQ(vm.currentStep(), OnboardingStep::profile);

    // u3's own fetch failed: advancing fetches again before saving, and
    // saves what the backend holds, not u1's values.
    sync->failFetchProfile = true;
    // The backend record has only a name. The saved profile carries the edited name and an empty
    // role, so u1's Engineer does not leak into u3's record.
    sync->profile = {QStringLiteral("Grace"), {}, {}, {}, {}};
    vm.setName(QStringLiteral("Grace H"));
    vm.advance();
    ASSERT_TRUE(waitUntil([&] { return !sync->savedProfiles.empty(); }));
    EXPECT_EQ(sync->savedProfiles.back().name, "Grace H");
    EXPECT_EQ(sync->savedProfiles.back().role, "");
}

// Both fetches failed on load and fail again when finish retries them. finish then saves neither
// record and reports no error, leaving the style preferences empty.
TEST_F(OnboardingViewModelTest, ARecordNeverLoadedIsRetriedBeforeSavingAndNotSavedWhenStillUnknown)
{
    vm.setUserID(QStringLiteral("u1"));
    sync->failFetchProfile = true;
    sync->failFetchStyle = true;
    sync->profile = {QStringLiteral("Ada"), QStringLiteral("Engineer"), QStringLiteral("Acme"), {}, {}};
    sync->style.tone = QStringLiteral("Casual");
    load(OnboardingStep::done);

    // Both fetches fail again: nothing is written over the backend's records.
    finish();
    EXPECT_TRUE(sync->savedProfiles.empty());
    EXPECT_TRUE(sync->savedStyles.empty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(vm.stylePreferences() == StylePreferences{});

    // The retry succeeds: the fetched values are kept, an edit on top wins.
    sync->failFetchProfile = false;
    sync->failFetchStyle = false;
    // Edited before the retry that succeeds. The saved profile takes name and role from the
    // fetched record and keeps the company edit on top.
    vm.setCompany(QStringLiteral("Initech"));
    finish();
    ASSERT_EQ(sync->savedProfiles.size(), 1u);
    EXPECT_EQ(sync->savedProfiles[0].name, "Ada");
    EXPECT_EQ(sync->savedProfiles[0].role, "Engineer");
    EXPECT_EQ(sync->savedProfiles[0].company, "Initech");
    ASSERT_EQ(sync->savedStyles.size(), 1u);
    EXPECT_EQ(sync->savedStyles[0].tone, "Casual");
}

// Profile saves run one at a time: while one runs, at most one waits, and a newer save replaces
// the waiting one. finish waits for the running save and then writes the latest values itself.
TEST_F(OnboardingViewModelTest, SavesOfOneRecordRunInOrderTheLatestWinsAndFinishAwaitsThem)
{
    vm.setUserID(QStringLiteral("u1"));
    load(OnboardingStep::profile);
    // While saves are held, a save is logged as saveProfile when it starts. Its savedProfile entry
    // appears only once releaseOne lets it complete.
    sync->holdSaves(true);
    vm.setName(QStringLiteral("A1"));
    vm.advance(); // save A1 runs
    vm.back();
    vm.setName(QStringLiteral("A2"));
    vm.advance(); // A2 waits behind A1
    vm.back();
    vm.setName(QStringLiteral("A3"));
    vm.advance(); // A3 replaces the waiting A2
    fence();
    // filter keeps only entries containing "Profile:", so style saves are left out. Only A1 has
    // started.
    EXPECT_EQ(sync->log.filter("Profile:").join(','), "saveProfile:A1");

    bool finished = false;
    // The coroutine starts finish at once and sets the flag when it ends. The test can therefore
    // check isFinishing while finish waits on the held save.
    auto finishing = [](OnboardingViewModel &model, bool &done) -> QCoro::Task<void> {
        auto finishing = model.finish();
        co_await std::move(finishing);
        done = true;
    }(vm, finished);
    EXPECT_TRUE(vm.isFinishing());
    fence();
    // Releases held saves one at a time and fences after each, so finish's own save can start
    // before the next release. The loop ends when nothing is left to release.
    while (sync->releaseOne())
        fence();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(vm.isFinishing());
    // A1 ran alone; A2 and A3 gave way to finish's own save of A3.
    EXPECT_EQ(sync->log.filter("Profile:").join(','), "saveProfile:A1,savedProfile:A1,saveProfile:A3,savedProfile:A3");
    EXPECT_EQ(sync->profile.name, "A3");
    EXPECT_TRUE(OnboardingViewModel::hasCompletedOnboarding(QStringLiteral("u1"), *defaults));
}

// The model mirrors the store: a denied screen-recording status means the required permissions are
// not granted, while an unscripted permission such as accessibility reads as granted. A refresh
// that grants all of them emits changed exactly once.
TEST_F(OnboardingViewModelTest, PermissionChangesReachObserversOfTheModel)
{
    checker->answers[Permission::screenRecording] = PermissionStatus::denied;
    store->refresh();
    EXPECT_FALSE(vm.requiredPermissionsGranted());
    EXPECT_TRUE(vm.accessibilityGranted());
    int changes = 0;
    QObject::connect(&vm, &OnboardingViewModel::changed, [&] { ++changes; });
    checker->answers.clear();
    store->refresh();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(vm.requiredPermissionsGranted());
}

} // namespace
