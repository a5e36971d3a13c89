// The models behind the privacy, system and microphone panes and the
// shortcut editor, over an in-memory settings store and fakes of the audio
// devices, the hot-key registry and the gesture watcher.
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/NotificationCenter.h"
#include "Fence.h"
#include "Foundation/RecordingLogSink.h"
#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/AudioInputPreferences.h"
#include "Preferences/PolicyNotifications.h"
#include "Preferences/Preferences.h"
#include "Settings/MicrophoneViewModel.h"
#include "Settings/PermissionAction.h"
#include "Settings/PrivacyPaneViewModel.h"
#include "Settings/ShortcutsViewModel.h"
#include "Settings/SystemPaneViewModel.h"
#include "Shortcuts/ControlGesturing.h"
#include "Shortcuts/ShortcutRegistering.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace solvane;

namespace {

// Wraps the given defaults in Preferences, with the keychain store backed by a fake keychain.
// Passing a CountingDefaults lets tests count what Preferences writes.
std::shared_ptr<Preferences> makePreferences(std::shared_ptr<UserDefaults> defaults)
{
    return std::make_shared<Preferences>(std::move(defaults), KeychainStore(QStringLiteral("io.solvane.test"),
                                                                            QStringLiteral("key"),
                                                                            std::make_shared<FakeKeychain>()));
}

// Runs the writes queued for a later turn of the event loop.
void turn()
{
    // The tests call this after model calls whose writes are deferred, before they check what was
    // stored.
    test::fence();
}

// Counts writes of one key of the user defaults.
class CountingDefaults final : public UserDefaults
{
public:
    // Reads pass through and are not counted. Only set and remove count as writes of a key.
    QVariant object(const QString &key) const override { return m_inner.object(key); }
    void set(const QString &key, const QVariant &value) override
    {
        ++writes[key];
        m_inner.set(key, value);
    }
    void remove(const QString &key) override
    {
        ++writes[key];
        m_inner.remove(key);
    }
    QStringList keys() const override { return m_inner.keys(); }

    // The fixtures' store() clears this map, so the counts hold only the writes made by the model
    // under test.
    std::map<QString, int> writes;

private:
    InMemoryUserDefaults m_inner;
};

// ---- Privacy -----------------------------------------------------------

class PrivacyPaneModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    std::shared_ptr<Preferences> preferences = makePreferences(defaults);

    // operator[] inserts a zero count for a key that was never written.
    int privacyWrites() { return defaults->writes[Preferences::privacyKey]; }
    // Seeds the stored list through Preferences and then clears the counts, so this seeding write
    // is not charged to the model.
    void store(const QStringList &ids)
    {
        auto record = preferences->privacy();
        record.excludedAppBundleIDs = ids;
        preferences->setPrivacy(record);
        defaults->writes.clear();
    }
};

// Four adds in one turn produce one write. The whitespace-only id trims to nothing and is dropped.
// "Com.x" sorts first because 'C' (0x43) is below 'c' (0x63).
TEST_F(PrivacyPaneModelTest, AddsTrimmedIdentifiersOnceInCodePointOrder)
{
    store({});
    PrivacyPaneViewModel model(preferences);
    model.load();
    model.addExcludedApp(QStringLiteral("  com.b.app\n"));
    model.addExcludedApp(QStringLiteral("com.a"));
    model.addExcludedApp(QStringLiteral("Com.x"));
    model.addExcludedApp(QStringLiteral(" \t\n"));
    turn();
    const QStringList expected{QStringLiteral("Com.x"), QStringLiteral("com.a"), QStringLiteral("com.b.app")};
    EXPECT_EQ(model.excludedApps(), expected);
    EXPECT_EQ(preferences->privacy().excludedAppBundleIDs, expected);
    EXPECT_EQ(privacyWrites(), 1) << "edits of one turn are written once";

    model.addExcludedApp(QStringLiteral("com.a"));
    turn();
    EXPECT_EQ(privacyWrites(), 1) << "an identifier already listed writes nothing";

    model.removeExcludedApp(QStringLiteral("com.a"));
    model.removeExcludedApp(QStringLiteral("Com.x"));
    model.removeExcludedApp(QStringLiteral("com.b.app"));
    // The three removals in one turn are one more write, so the total is 2.
    turn();
    EXPECT_TRUE(preferences->privacy().excludedAppBundleIDs.isEmpty());
    EXPECT_EQ(privacyWrites(), 2);
}

TEST_F(PrivacyPaneModelTest, OrdersByCodePointBeyondTheBasicPlane)
{
    // U+1F600 sorts after U+FF21 by code point, before it by UTF-16 unit.
    EXPECT_TRUE(PrivacyPaneViewModel::lessThan(QStringLiteral("\uFF21"), QString::fromUcs4(U"\U0001F600")));
    EXPECT_FALSE(PrivacyPaneViewModel::lessThan(QString::fromUcs4(U"\U0001F600"), QStringLiteral("\uFF21")));
}

// A stored list that is out of order is written back sorted at the next turn after load. A second
// load of the now sorted list writes nothing.
TEST_F(PrivacyPaneModelTest, AnUnsortedStoredListIsWrittenBackSortedOnce)
{
    store({QStringLiteral("org.z"), QStringLiteral("org.a")});
    PrivacyPaneViewModel model(preferences);
    model.load();
    turn();
    EXPECT_EQ(model.excludedApps(), (QStringList{QStringLiteral("org.a"), QStringLiteral("org.z")}));
    EXPECT_EQ(preferences->privacy().excludedAppBundleIDs, model.excludedApps());
    EXPECT_EQ(privacyWrites(), 1);

    model.load();
    turn();
    EXPECT_EQ(privacyWrites(), 1) << "a sorted list is not written again";
}

// The expected record is built from record, taken before the later change, so the
// allowScreenCapture=true set after load is expected to be overwritten by the pane's write.
TEST_F(PrivacyPaneModelTest, AWriteChangesOnlyTheExclusionList)
{
    auto record = preferences->privacy();
    record.maskingEnabled = false;
    record.level = MaskingLevel::strict;
    record.allowScreenCapture = false;
    preferences->setPrivacy(record);

    PrivacyPaneViewModel model(preferences);
    model.load();
    // Changed elsewhere after the load: the pane writes back what it read.
    auto later = preferences->privacy();
    later.allowScreenCapture = true;
    preferences->setPrivacy(later);

    model.addExcludedApp(QStringLiteral("org.example.Mail"));
    turn();
    auto expected = record;
    expected.excludedAppBundleIDs = {QStringLiteral("org.example.Mail")};
    EXPECT_EQ(preferences->privacy(), expected);
}

// An edit made before load() is dropped. It neither writes nor shows up in the list that load()
// reads.
TEST_F(PrivacyPaneModelTest, NothingIsWrittenBeforeTheFirstLoad)
{
    store({QStringLiteral("org.kept")});
    PrivacyPaneViewModel model(preferences);
    EXPECT_FALSE(model.isLoaded());
    model.addExcludedApp(QStringLiteral("org.early"));
    turn();
    EXPECT_EQ(privacyWrites(), 0);
    model.load();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.excludedApps(), QStringList{QStringLiteral("org.kept")});
}

// ---- System ------------------------------------------------------------

class SystemPaneModelTest : public ::testing::Test
{
protected:
    SystemPaneModelTest()
    {
        // Each post of the three policy notifications is recorded as its userInfo entries, written
        // as "key=true/false" and joined by commas, in the map's iteration order.
        for (const QString &name : {PolicyNotifications::solvaneDockPolicyChanged(),
                                    PolicyNotifications::solvaneSidebarPolicyChanged(),
                                    PolicyNotifications::solvaneFieldIconPolicyChanged()}) {
            tokens.push_back(center.addObserver(name, [this](const Notification &n) {
                QStringList parts;
                for (auto it = n.userInfo.cbegin(); it != n.userInfo.cend(); ++it)
                    parts << it.key() + QLatin1Char('=') + (it.value().toBool() ? "true" : "false");
                posts << parts.join(QLatin1Char(','));
            }));
        }
    }

    // Like the privacy fixture, this clears the counts after seeding so that only the model's
    // writes are counted.
    void store(SystemPreferences record)
    {
        preferences->setSystem(record);
        defaults->writes.clear();
    }
    int systemWrites() { return defaults->writes[Preferences::systemKey]; }

    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    std::shared_ptr<Preferences> preferences = makePreferences(defaults);
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    QStringList posts;
};

// For a model given the default record, nothing is expected to be posted or written.
TEST_F(SystemPaneModelTest, TheDefaultRecordPostsAndWritesNothing)
{
    store(SystemPreferences::defaultValue());
    SystemPaneViewModel model(preferences, center);
    model.load();
    turn();
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_EQ(systemWrites(), 0);
}

// The aggregate's fields run showSidebar, showInDock, showFieldIcon. The final record {true, true,
// true} keeps the other two fields as loaded. The change is posted at once, and the write waits
// for the next turn.
TEST_F(SystemPaneModelTest, FlippingTheSwitchPostsAtOnceThenWritesTheOtherFieldsAsLoaded)
{
    store({true, false, true});
    SystemPaneViewModel model(preferences, center);
    model.load();
    turn();

    model.setShowInDock(true);
    EXPECT_EQ(posts, QStringList{"showInDock=true"}) << "posted before the write";
    EXPECT_EQ(systemWrites(), 0);
    turn();
    EXPECT_EQ(systemWrites(), 1);
    EXPECT_EQ(preferences->system(), (SystemPreferences{true, true, true}));

    // Switching back posts again, and the next turn makes a second write.
    model.setShowInDock(false);
    turn();
    EXPECT_EQ(posts, (QStringList{"showInDock=true", "showInDock=false"}));
    EXPECT_EQ(systemWrites(), 2);
}

// On then off within one turn posts both changes. The final value equals what is stored, so the
// turn writes nothing.
TEST_F(SystemPaneModelTest, OnThenOffBeforeTheWritePostsTwiceAndWritesNothing)
{
    store(SystemPreferences::defaultValue());
    SystemPaneViewModel model(preferences, center);
    model.load();
    turn();
    model.setShowInDock(true);
    model.setShowInDock(false);
    turn();
    EXPECT_EQ(posts, (QStringList{"showInDock=true", "showInDock=false"}));
    EXPECT_EQ(systemWrites(), 0);
}

// Nothing is posted at load for the {true, false, true} record of the test above. Here only the
// two fields that differ from it are posted. showFieldIcon is true in both and is not posted.
TEST_F(SystemPaneModelTest, StoredValuesArePostedOnceAtTheFirstLoad)
{
    store({false, true, true});
    SystemPaneViewModel model(preferences, center);
    model.load();
    turn();
    EXPECT_EQ(posts, (QStringList{"showSidebar=false", "showInDock=true"}));
    EXPECT_EQ(systemWrites(), 0);
    EXPECT_TRUE(model.showFieldIcon());

    model.load();
    turn();
    EXPECT_EQ(posts.size(), 2) << "opening the pane again posts nothing";
}

// A change made before load() does not reach the store.
TEST_F(SystemPaneModelTest, NothingIsWrittenBeforeTheFirstLoad)
{
    store({true, true, false});
    SystemPaneViewModel model(preferences, center);
    EXPECT_FALSE(model.isLoaded());
    model.setShowInDock(true);
    turn();
    EXPECT_EQ(systemWrites(), 0);
}

// ---- Microphone --------------------------------------------------------

class MicrophoneModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Two devices share the name "USB Mic", which the label tests rely on.
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>(std::vector<AudioInputDevice>{
        FakeAudioDevices::device("u1", "USB Mic"), FakeAudioDevices::device("u2", "USB Mic"),
        FakeAudioDevices::device("u3", "Built-in")});
    // Reads the same defaults as the model, so the tests can check what the model stored.
    AudioInputPreferences prefs{defaults};

    std::unique_ptr<MicrophoneViewModel> makeModel()
    {
        // The same fake is passed for both device parameters.
        return std::make_unique<MicrophoneViewModel>(defaults, devices, devices);
    }
};

// The second device named "USB Mic" gets "(2)". Choosing a label stores that device's uid.
// Choosing the default label or an empty label stores "__system_default__".
TEST_F(MicrophoneModelTest, SameNamesGetNumbersAndEachLabelStoresItsOwnDevice)
{
    auto model = makeModel();
    EXPECT_EQ(model->microphoneOptions(),
              (QStringList{"Default microphone", "USB Mic", "USB Mic (2)", "Built-in"}));
    EXPECT_EQ(model->microphoneLabel(), "Default microphone") << "nothing stored";

    model->setMicrophoneLabel("USB Mic (2)");
    EXPECT_EQ(prefs.selectedInputUID(), QString("u2"));
    EXPECT_EQ(model->microphoneLabel(), "USB Mic (2)");

    model->setMicrophoneLabel("Default microphone");
    EXPECT_EQ(prefs.selectedInputUID(), QString("__system_default__"));
    model->setMicrophoneLabel("");
    EXPECT_EQ(prefs.selectedInputUID(), QString("__system_default__"));
}

// u4's real name is already the label given to u2, so u4 is numbered on "USB Mic" as "(3)". u5,
// named like the default entry, becomes "Default microphone (2)", so the plain default label still
// maps to the system default.
TEST_F(MicrophoneModelTest, GeneratedLabelsNeverEqualARealName)
{
    devices->plug(FakeAudioDevices::device("u4", "USB Mic (2)"));
    devices->plug(FakeAudioDevices::device("u5", "Default microphone"));
    auto model = makeModel();
    EXPECT_EQ(model->microphoneOptions(), (QStringList{"Default microphone", "USB Mic", "USB Mic (2)", "Built-in",
                                                       "USB Mic (3)", "Default microphone (2)"}));
    model->setMicrophoneLabel("USB Mic (3)");
    EXPECT_EQ(prefs.selectedInputUID(), QString("u4"));
    model->setMicrophoneLabel("Default microphone");
    EXPECT_EQ(prefs.selectedInputUID(), QString("__system_default__")) << "the default stays choosable";
}

// While u3 is unplugged, the label falls back to the default but the stored uid stays u3. Plugging
// u3 back in shows "Built-in" again.
TEST_F(MicrophoneModelTest, AnUnpluggedChoiceShowsTheDefaultAndKeepsItsUID)
{
    auto model = makeModel();
    model->setMicrophoneLabel("Built-in");
    devices->unplug("u3");
    EXPECT_EQ(model->microphoneLabel(), "Default microphone");
    EXPECT_EQ(prefs.selectedInputUID(), QString("u3"));
    devices->plug(FakeAudioDevices::device("u3", "Built-in"));
    EXPECT_EQ(model->microphoneLabel(), "Built-in");

    model.reset();
    EXPECT_EQ(devices->subscriberCount(), 0) << "the device listener goes with the model";
}

// With no key stored, the value reads as true. Setting it is stored without waiting for a turn,
// and a fresh model then reads false.
TEST_F(MicrophoneModelTest, LowerMusicStartsOnAndIsWrittenAtOnce)
{
    auto model = makeModel();
    EXPECT_TRUE(model->lowerMusicWhileSpeaking());
    EXPECT_FALSE(defaults->contains(AudioInputPreferences::lowerMusicWhileSpeakingKey));
    model->setLowerMusicWhileSpeaking(false);
    EXPECT_FALSE(prefs.lowerMusicWhileSpeaking());
    EXPECT_EQ(makeModel()->lowerMusicWhileSpeaking(), false);
}

TEST_F(MicrophoneModelTest, WithoutDevicesOnlyTheDefaultIsOffered)
{
    auto none = std::make_shared<FakeAudioDevices>(std::vector<AudioInputDevice>{});
    MicrophoneViewModel model(defaults, none, none);
    EXPECT_EQ(model.microphoneOptions(), QStringList{"Default microphone"});
    EXPECT_EQ(model.microphoneLabel(), "Default microphone");
}

// In these cases, accessibility never offers grant, even when undetermined. The other permissions
// offer grant when undetermined, open settings when denied or restricted, and hide the control
// when authorized.
TEST(PermissionActionTest, DecidesTheControlForEachPermissionAndState)
{
    using P = Permission;
    using S = PermissionStatus;
    using A = PermissionAction;
    const struct
    {
        P permission;
        S status;
        A action;
    } cases[] = {
        {P::accessibility, S::notDetermined, A::openSettings}, {P::accessibility, S::denied, A::openSettings},
        {P::accessibility, S::authorized, A::hidden},          {P::microphone, S::notDetermined, A::grant},
        {P::microphone, S::denied, A::openSettings},           {P::microphone, S::restricted, A::openSettings},
        {P::microphone, S::authorized, A::hidden},             {P::screenRecording, S::notDetermined, A::grant},
        {P::speechRecognition, S::authorized, A::hidden},      {P::speechRecognition, S::denied, A::openSettings},
    };
    // The failure message prints both enum values as integers.
    for (const auto &c : cases)
        EXPECT_EQ(PermissionActions::forPermission(c.permission, c.status), c.action)
            << int(c.permission) << "/" << int(c.status);
}

// ---- Shortcuts ---------------------------------------------------------

// One log of the calls both fakes receive, with what the store held at the
// registry's turn.
struct CallLog
{
    // The registry and the watcher both append here, so a single list shows the order of calls
    // across the two fakes.
    QStringList calls;
};

class RecordingRegistry final : public ShortcutRegistering
{
public:
    // The registry holds the preferences so it can record what the store held when unregisterAll
    // was called.
    RecordingRegistry(CallLog &log, std::shared_ptr<Preferences> preferences)
        : m_log(log), m_preferences(std::move(preferences))
    {
    }

    Result<Unit, ShortcutRegistryError> registerAction(ShortcutAction action, KeyCombo combo) override
    {
        m_log.calls << QStringLiteral("register %1 %2").arg(ShortcutActions::rawValue(action), combo.displayString());
        // The call is logged before the refusal is returned, so a refused combination still shows
        // up in the log.
        if (refused && *refused == combo)
            return ShortcutRegistryError{ShortcutRegistryError::Kind::carbonStatusFailure, 10};
        return Unit{};
    }
    void unregisterAll() override
    {
        m_log.calls << QStringLiteral("unregisterAll");
        // Each unregisterAll saves the stored bindings, which lets a test prove the store was
        // written before the registry was touched.
        storedAtUnregister << m_preferences->bindings();
    }

    std::optional<KeyCombo> refused;
    QList<ShortcutBindings> storedAtUnregister;

private:
    CallLog &m_log;
    std::shared_ptr<Preferences> m_preferences;
};

class RecordingWatcher final : public ControlGesturing
{
public:
    explicit RecordingWatcher(CallLog &log) : m_log(log) {}
    void start() override { m_log.calls << QStringLiteral("start"); }
    void stop() override { m_log.calls << QStringLiteral("stop"); }
    void configure(ModifierFlags modifiers, GestureKinds enabled) override
    {
        // Logs the modifier value and one letter for each enabled gesture: q, a, t. With all three
        // enabled and control as the modifier, the entry reads "configure <control> qat".
        m_log.calls << QStringLiteral("configure %1 %2%3%4")
                           .arg(modifiers)
                           .arg(enabled.contains(GestureKind::quickRewrite) ? "q" : "")
                           .arg(enabled.contains(GestureKind::audio) ? "a" : "")
                           .arg(enabled.contains(GestureKind::text) ? "t" : "");
    }

private:
    CallLog &m_log;
};

KeyCombo combo(int64_t keyCode, uint32_t modifiers)
{
    return KeyCombo{keyCode, KeyCombo::Modifiers(modifiers)};
}

constexpr uint32_t ctrl = KeyCombo::Modifiers::control;
constexpr uint32_t alt = KeyCombo::Modifiers::option;
constexpr uint32_t super = KeyCombo::Modifiers::command;
constexpr uint32_t shift = KeyCombo::Modifiers::shift;
constexpr int64_t keyK = 40;
constexpr int64_t keyR = 15;
constexpr int64_t keyJ = 38;

// Members are initialized in declaration order, so preferences, log, registry and watcher all
// exist before model is built from them.
class ShortcutsModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<Preferences> preferences = makePreferences(std::make_shared<InMemoryUserDefaults>());
    CallLog log;
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>(log, preferences);
    std::shared_ptr<RecordingWatcher> watcher = std::make_shared<RecordingWatcher>(log);
    ShortcutsViewModel model{preferences, registry, watcher};
};

// A capture with no modifier or with only Shift is rejected, shows the error, and keeps recording.
// Any combination containing Ctrl, Alt or Super is accepted, including Alt+Shift, and clears the
// error.
TEST_F(ShortcutsModelTest, CapturedKeysNeedCtrlAltOrSuper)
{
    model.startRecording(ShortcutAction::popupPrompt);
    const struct
    {
        KeyCombo pressed;
        bool accepted;
    } cases[] = {
        {combo(keyK, 0), false},           {combo(keyK, shift), false},       {combo(keyK, ctrl | alt), true},
        {combo(keyK, super), true},        {combo(keyK, alt | shift), true},  {combo(keyK, ctrl), true},
    };
    for (const auto &c : cases) {
        model.handleCaptured(c.pressed);
        if (c.accepted) {
            EXPECT_EQ(model.captured(), c.pressed) << c.pressed.displayString().toStdString();
            EXPECT_FALSE(model.inlineError());
        } else {
            EXPECT_FALSE(model.captured()) << c.pressed.displayString().toStdString();
            EXPECT_EQ(model.inlineError(), QString("Add Ctrl, Alt or Super."));
        }
        EXPECT_EQ(model.recording(), ShortcutAction::popupPrompt);
    }

    // A null capture cancels recording and clears the capture and the error.
    model.handleCaptured(std::nullopt);
    EXPECT_FALSE(model.recording());
    EXPECT_FALSE(model.captured());
    EXPECT_FALSE(model.inlineError());
    EXPECT_TRUE(log.calls.isEmpty()) << "capturing touches neither registry nor watcher";
}

// The captured combination is instantRewrite's default, shown as "Quick rewrite". The recording
// and the capture are kept, so the same save can be retried after the conflict is gone.
TEST_F(ShortcutsModelTest, AConflictNamesTheFirstOtherActionAndStoresNothing)
{
    model.startRecording(ShortcutAction::popupPrompt);
    model.handleCaptured(combo(keyR, ctrl | alt | super)); // Quick rewrite's default
    model.saveCurrentRecording();
    EXPECT_EQ(model.inlineError(), QString("Already bound to Quick rewrite."));
    EXPECT_EQ(model.recording(), ShortcutAction::popupPrompt);
    EXPECT_TRUE(model.captured());
    EXPECT_EQ(preferences->bindings(), ShortcutBindings::defaultValue());
    EXPECT_TRUE(log.calls.isEmpty());

    // Once Quick rewrite is disabled the combination is free.
    model.disable(ShortcutAction::instantRewrite);
    model.saveCurrentRecording();
    EXPECT_FALSE(model.recording());
    EXPECT_FALSE(model.inlineError());
    EXPECT_EQ(preferences->bindings().combo(ShortcutAction::popupPrompt), combo(keyR, ctrl | alt | super));
    EXPECT_FALSE(preferences->bindings().combo(ShortcutAction::instantRewrite));
}

// Both other actions hold Ctrl+Alt+J. The error names instantRewrite, which comes before
// popupPrompt in the registration order the log shows.
TEST_F(ShortcutsModelTest, TwoOtherActionsOnOneComboNameTheEarlierOne)
{
    ShortcutBindings bindings;
    bindings.popupPrompt = BindingSlot::custom(combo(keyJ, ctrl | alt));
    bindings.instantRewrite = BindingSlot::custom(combo(keyJ, ctrl | alt));
    preferences->setBindings(bindings);
    model.load();
    model.startRecording(ShortcutAction::screenshotPopup);
    model.handleCaptured(combo(keyJ, ctrl | alt));
    model.saveCurrentRecording();
    EXPECT_EQ(model.inlineError(), QString("Already bound to Quick rewrite."));

    // The action's own combination is no conflict.
    model.startRecording(ShortcutAction::instantRewrite);
    model.handleCaptured(combo(keyR, ctrl | alt | super));
    model.saveCurrentRecording();
    EXPECT_FALSE(model.inlineError());
}

// One save writes the store, unregisters everything, registers each enabled action in a fixed
// order, configures the watcher with the gestures, and then starts it.
TEST_F(ShortcutsModelTest, WritesBackStoreThenRegistryThenWatcher)
{
    model.startRecording(ShortcutAction::popupPrompt);
    model.handleCaptured(combo(keyK, ctrl | alt));
    model.saveCurrentRecording();
    const QStringList expected{
        "unregisterAll",
        "register instantRewrite Ctrl+Alt+Super+R",
        "register popupPrompt Ctrl+Alt+K",
        "register screenshotPopup Ctrl+Alt+Super+S",
        QStringLiteral("configure %1 qat").arg(ModifierFlag::control),
        "start",
    };
    EXPECT_EQ(log.calls, expected);
    ASSERT_EQ(registry->storedAtUnregister.size(), 1);
    EXPECT_EQ(registry->storedAtUnregister[0].combo(ShortcutAction::popupPrompt), combo(keyK, ctrl | alt))
        << "the store holds the new value before the registry is touched";
    EXPECT_EQ(model.bindings(), preferences->bindings());

    log.calls.clear();
    model.disable(ShortcutAction::screenshotPopup);
    model.reset(ShortcutAction::popupPrompt);
    EXPECT_EQ(log.calls.count("register screenshotPopup Ctrl+Alt+Super+S"), 0);
    // disable and reset can each log a round of calls, so only the calls from the last
    // unregisterAll on are compared. screenshotPopup no longer appears, and popupPrompt is back to
    // its default.
    EXPECT_EQ(log.calls.mid(log.calls.lastIndexOf("unregisterAll")),
              (QStringList{"unregisterAll", "register instantRewrite Ctrl+Alt+Super+R",
                           "register popupPrompt Ctrl+Alt+Super+K", QStringLiteral("configure %1 qat").arg(ModifierFlag::control),
                           "start"}));
}

// With all three gestures off, the watcher is only stopped and never configured. Turning audio
// back on configures it with "a" alone and starts it.
TEST_F(ShortcutsModelTest, GestureSwitchesConfigureAndStartOrOnlyStop)
{
    model.setGestureEnabled(GestureKind::quickRewrite, false);
    model.setGestureEnabled(GestureKind::audio, false);
    log.calls.clear();
    model.setGestureEnabled(GestureKind::text, false);
    EXPECT_EQ(log.calls.last(), "stop");
    EXPECT_EQ(log.calls.filter("configure").size(), 0);
    EXPECT_FALSE(preferences->bindings().gestures.text);

    log.calls.clear();
    model.setGestureEnabled(GestureKind::audio, true);
    EXPECT_EQ(log.calls.mid(log.calls.size() - 2),
              (QStringList{QStringLiteral("configure %1 a").arg(ModifierFlag::control), "start"}));
}

// A save with nothing recorded does nothing. A save after a rejected capture keeps the error and
// touches neither the store nor the fakes.
TEST_F(ShortcutsModelTest, SavingWithoutACaptureDoesNothing)
{
    model.saveCurrentRecording();
    model.startRecording(ShortcutAction::instantRewrite);
    model.handleCaptured(combo(keyK, 0));
    model.saveCurrentRecording();
    EXPECT_EQ(model.inlineError(), QString("Add Ctrl, Alt or Super."));
    EXPECT_TRUE(log.calls.isEmpty());
    EXPECT_EQ(preferences->bindings(), ShortcutBindings::defaultValue());
}

// The recording sink is swapped in just for the save and restored right after it, before the
// checks run.
TEST_F(ShortcutsModelTest, ARefusedGrabIsReportedLoggedAndTheOldBindingComesBack)
{
    auto sink = std::make_shared<RecordingLogSink>();
    const auto previousSink = Log::setSink(sink);
    registry->refused = combo(keyJ, ctrl | alt | super);
    model.startRecording(ShortcutAction::instantRewrite);
    model.handleCaptured(combo(keyJ, ctrl | alt | super));
    model.saveCurrentRecording();
    Log::setSink(previousSink);

    EXPECT_EQ(model.inlineError(), QString("Couldn't register this shortcut — another app may be using it."));
    EXPECT_EQ(model.recording(), ShortcutAction::instantRewrite);
    EXPECT_EQ(preferences->bindings(), ShortcutBindings::defaultValue());
    EXPECT_EQ(model.bindings(), ShortcutBindings::defaultValue());
    // The last round begins by unregistering and then registers instantRewrite's previous default
    // again, after the refused combination.
    EXPECT_EQ(log.calls.mid(log.calls.lastIndexOf("unregisterAll"), 2),
              (QStringList{"unregisterAll", "register instantRewrite Ctrl+Alt+Super+R"}))
        << "the previous combination is grabbed again";
    EXPECT_FALSE(sink->records().empty());
}

} // namespace
