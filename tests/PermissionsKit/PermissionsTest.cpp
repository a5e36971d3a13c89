/*
 * Tests the permission status store against a scripted checker and a test clock, and the live
 * checker against fake accessibility and audio-device sources. The store reads all four
 * permissions from its checker. It emits statusesChanged only when a refresh changes something,
 * and it polls once per second of clock time while auto-refresh runs. settle() waits, up to a
 * limit, for the input-device list to become known. The live checker derives each status:
 * accessibility from the bus's trusted flag, screen recording from a display callback, and
 * microphone from whether input devices exist. Speech recognition stays authorized.
 */
#include "PermissionsKit/LivePermissionChecker.h"
#include "PermissionsKit/PermissionStatusStore.h"

#include "Foundation/TestClock.h"
#include "Fence.h"
#include "Platform/Accessibility/FakeAccessibility.h"
#include "Platform/Audio/AudioDeviceListWait.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// A checker whose answers the test sets; counts status reads.
class ScriptedChecker final : public PermissionChecking
{
public:
    // Each call counts as one read; a permission with no scripted answer is authorized.
    PermissionStatus status(Permission permission) const override
    {
        ++reads;
        const auto it = answers.find(permission);
        return it == answers.end() ? PermissionStatus::authorized : it->second;
    }
    // The returned status goes through status(), so each request also adds one read.
    QCoro::Task<PermissionStatus> request(Permission permission) override
    {
        ++requests;
        if (grantOnRequest)
            answers[permission] = PermissionStatus::authorized;
        co_return status(permission);
    }
    void openSystemSettings(Permission) override { ++settingsOpened; }

    std::map<Permission, PermissionStatus> answers;
    bool grantOnRequest = false;
    // Mutable because status() is const.
    mutable int reads = 0;
    int requests = 0;
    int settingsOpened = 0;
};

class PermissionStatusStoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScriptedChecker> checker = std::make_shared<ScriptedChecker>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
};

TEST_F(PermissionStatusStoreTest, AFreshStoreHoldsAllFourPermissions)
{
    checker->answers[Permission::microphone] = PermissionStatus::denied;
    PermissionStatusStore store(checker, clock);
    // One entry for each of the four permissions.
    ASSERT_EQ(store.statuses().size(), 4u);
    EXPECT_EQ(store.status(Permission::microphone), PermissionStatus::denied);
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::authorized);
    // A single denied permission is enough to make allAuthorized false.
    EXPECT_FALSE(store.allAuthorized());
}

TEST_F(PermissionStatusStoreTest, RefreshNotifiesOnlyOnChange)
{
    PermissionStatusStore store(checker, clock);
    QSignalSpy changed(&store, &PermissionStatusStore::statusesChanged);
    // Answers equal to the store's current values produce no signal.
    store.refresh();
    EXPECT_EQ(changed.count(), 0);

    checker->answers[Permission::accessibility] = PermissionStatus::notDetermined;
    checker->answers[Permission::microphone] = PermissionStatus::denied;
    store.refresh();
    // Two permissions changed in one refresh give one signal, not one per permission.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::notDetermined);
}

TEST_F(PermissionStatusStoreTest, RequestRefreshesAndReturnsTheCheckersAnswer)
{
    checker->answers[Permission::accessibility] = PermissionStatus::notDetermined;
    checker->grantOnRequest = true;
    PermissionStatusStore store(checker, clock);
    QSignalSpy changed(&store, &PermissionStatusStore::statusesChanged);
    // The checker turns notDetermined into authorized; the store returns that answer, keeps it,
    // and signals once.
    EXPECT_EQ(test::await(store.request(Permission::accessibility)), PermissionStatus::authorized);
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::authorized);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PermissionStatusStoreTest, AutoRefreshPollsEverySecondOnlyWhileRunning)
{
    PermissionStatusStore store(checker, clock);
    store.startAutoRefresh();
    store.startAutoRefresh(); // a second start adds no second poller
    // One pending sleep on the clock means a single poller.
    EXPECT_EQ(clock->pendingSleeps(), 1);

    checker->answers[Permission::accessibility] = PermissionStatus::notDetermined;
    clock->advance(seconds(0.9));
    // At 0.9 s no poll has run yet, so the old value remains.
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::authorized);
    clock->advance(seconds(0.1));
    // At 1.0 s the first poll has picked up the change.
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::notDetermined);

    const int readsBefore = checker->reads;
    clock->advance(seconds(1));
    // Each poll reads the checker once per permission.
    EXPECT_EQ(checker->reads - readsBefore, 4); // one refresh: four reads

    store.stopAutoRefresh();
    checker->answers[Permission::accessibility] = PermissionStatus::authorized;
    clock->advance(seconds(5));
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::notDetermined);
    // After a stop, no sleep is left pending and the value is no longer updated.
    EXPECT_EQ(clock->pendingSleeps(), 0);

    store.startAutoRefresh(); // starts again after a stop
    clock->advance(seconds(1));
    EXPECT_EQ(store.status(Permission::accessibility), PermissionStatus::authorized);
}

TEST_F(PermissionStatusStoreTest, DestroyingTheStoreStopsThePoller)
{
    auto store = std::make_unique<PermissionStatusStore>(checker, clock);
    store->startAutoRefresh();
    // Destroying the store with its poller still started must leave nothing that reads the checker
    // later.
    store.reset();
    const int reads = checker->reads;
    clock->advance(seconds(3));
    EXPECT_EQ(checker->reads, reads);
}

TEST(LivePermissionCheckerTest, AccessibilityFollowsTheBusAndRequestingSwitchesItOn)
{
    auto accessibility = std::make_shared<FakeAccessibility>();
    accessibility->setTrusted(false);
    // The second argument decides screen recording; here it always says yes.
    LivePermissionChecker checker(accessibility, [] { return true; });
    // Untrusted reads as notDetermined, not denied.
    EXPECT_EQ(checker.status(Permission::accessibility), PermissionStatus::notDetermined);

    const auto result = test::await(checker.request(Permission::accessibility));
    EXPECT_EQ(accessibility->callCount(FakeAccessibility::Call::enableAccessibility), 1);
    accessibility->setTrusted(true);
    // Once the bus is trusted, the status is authorized again on the next read.
    EXPECT_EQ(checker.status(Permission::accessibility), PermissionStatus::authorized);
    (void)result;
}

TEST(LivePermissionCheckerTest, TheDesktopGrantsCaptureMicrophoneAndSpeechByItself)
{
    bool display = true;
    std::optional<bool> microphone = true;
    // The third argument holds the input-device callbacks; `exist` is set and `known` is left
    // empty.
    LivePermissionChecker checker(std::make_shared<FakeAccessibility>(), [&] { return display; },
                                  {[&] { return microphone; }, {}});
    EXPECT_EQ(checker.status(Permission::screenRecording), PermissionStatus::authorized);
    EXPECT_EQ(checker.status(Permission::microphone), PermissionStatus::authorized);
    EXPECT_EQ(checker.status(Permission::speechRecognition), PermissionStatus::authorized);
    display = false;
    // With no display, screen recording is notDetermined.
    EXPECT_EQ(checker.status(Permission::screenRecording), PermissionStatus::notDetermined);
    EXPECT_EQ(test::await(checker.request(Permission::microphone)), PermissionStatus::authorized);
    // No input device: nothing to allow, and nothing asking changes.
    microphone = false;
    // No input device gives restricted, and a request leaves it restricted.
    EXPECT_EQ(checker.status(Permission::microphone), PermissionStatus::restricted);
    EXPECT_EQ(test::await(checker.request(Permission::microphone)), PermissionStatus::restricted);
    // The device list not read yet says neither.
    microphone = std::nullopt;
    EXPECT_EQ(checker.status(Permission::microphone), PermissionStatus::notDetermined);
    // Speech recognition does not follow the microphone.
    EXPECT_EQ(checker.status(Permission::speechRecognition), PermissionStatus::authorized);
}

// Sets `*settled` when settle() returns, so the test can see the moment the wait ends without
// awaiting it.
QCoro::Task<void> settleInto(PermissionStatusStore *store, bool *settled)
{
    co_await store->settle(seconds(3));
    *settled = true;
}

TEST(LivePermissionCheckerTest, TheStoreDecidesOnlyOnceTheDeviceListIsKnown)
{
    // Just after start the sound server's list is not read yet: an empty
    // list then says nothing about the microphone.
    auto devices = std::make_shared<FakeAudioDevices>();
    devices->setListKnown(false);
    auto clock = std::make_shared<TestClock>();
    LivePermissionChecker::InputDevices input;
    // Maps an unknown list to nullopt, and a known list to whether it has an input device.
    input.exist = [devices]() -> std::optional<bool> {
        if (!devices->isListKnown())
            return std::nullopt;
        return !devices->inputDevices().empty();
    };
    // settle() uses this callback to wait for the list, with the test clock bounding the wait.
    input.known = [devices, clock](Duration limit) { return waitForDeviceList(devices, devices, clock, limit); };
    PermissionStatusStore store(std::make_shared<LivePermissionChecker>(std::make_shared<FakeAccessibility>(),
                                                                        [] { return true; }, input),
                                clock);
    EXPECT_EQ(store.status(Permission::microphone), PermissionStatus::notDetermined);

    // Settling waits for the list, woken by its arrival, not by the clock.
    devices->plug(FakeAudioDevices::device("mic", "Microphone"));
    bool settled = false;
    auto waiting = settleInto(&store, &settled);
    // Lets pending work run; the list is still unknown, so settle() keeps waiting.
    test::fence();
    EXPECT_FALSE(settled);
    devices->setListKnown(true);
    test::fence();
    // The clock never moved, so the list becoming known is what ended the wait; the plugged
    // microphone then reads authorized.
    EXPECT_TRUE(settled);
    EXPECT_EQ(store.status(Permission::microphone), PermissionStatus::authorized);

    // A list that is never read: the wait ends at its limit, undecided.
    devices->setListKnown(false);
    settled = false;
    auto late = settleInto(&store, &settled);
    clock->advance(seconds(2.9));
    EXPECT_FALSE(settled);
    clock->advance(seconds(0.1));
    // 2.9 s is not enough; at 3.0 s the three-second limit ends the wait, and the status stays
    // undecided.
    EXPECT_TRUE(settled);
    EXPECT_EQ(store.status(Permission::microphone), PermissionStatus::notDetermined);

    // Known and empty: no microphone, which is nothing to allow.
    devices->unplug("mic");
    devices->setListKnown(true);
    test::await(store.settle(seconds(3)));
    // A known but empty list gives restricted.
    EXPECT_EQ(store.status(Permission::microphone), PermissionStatus::restricted);
}

TEST(PermissionTest, RawValuesRoundTripInDeclarationOrder)
{
    const QStringList expected{"accessibility", "screenRecording", "microphone", "speechRecognition"};
    QStringList raw;
    for (Permission permission : allPermissions) {
        raw << rawValue(permission);
        // Each raw name maps back to its own permission.
        EXPECT_EQ(permissionFromRawValue(rawValue(permission)), permission);
    }
    EXPECT_EQ(raw, expected);
    // A name outside the four maps to nothing.
    EXPECT_FALSE(permissionFromRawValue("camera").has_value());
}

} // namespace
