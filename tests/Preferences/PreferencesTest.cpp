/*
 * Tests Preferences, which keeps records for bindings, system and privacy settings as JSON under
 * user-defaults keys. The same store keeps the API key in the keychain, and every successful set
 * is announced to each subscriber of changes(). A store built anew over the same defaults and
 * keychain acts as a restart. The tests cover first-launch defaults, tolerant reads with backups
 * of damaged privacy records, and announcements. They also cover per-user filing of excluded apps
 * across sign-in, sign-out and account deletion, and the keychain-only API key.
 */
#include "Foundation/InMemoryUserDefaults.h"
// The settings store over in-memory user defaults and a fake keychain.
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/Preferences.h"
#include "Printers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace solvane;

namespace {

// Identify the single keychain item the store uses for the API key; tests read and seed it
// directly through the fake.
const QString service = QStringLiteral("io.solvane.app");
const QString account = QStringLiteral("openrouter-api-key");

// Decodes what is stored under a key, not what the store holds in memory. It returns nullopt when
// there is no data or when fromJson rejects the parsed object, so comparing with a record checks
// presence and content together.
template<typename Record>
std::optional<Record> storedRecord(const UserDefaults &defaults, const QString &key)
{
    const auto data = defaults.data(key);
    if (!data)
        return std::nullopt;
    const auto record = Record::fromJson(QJsonDocument::fromJson(*data).object());
    if (!record)
        return std::nullopt;
    return *record;
}

// Elements already delivered to a subscriber, without waiting.
int drained(AsyncStream<Unit> &stream)
{
    // tryNext takes buffered elements without waiting and consumes them. A second call therefore
    // counts only elements announced since the first.
    int count = 0;
    while (stream.tryNext())
        ++count;
    return count;
}

// defaults and keychain are members that tests may replace before calling makeStore, which always
// uses the current ones.
class PreferencesTest : public ::testing::Test
{
protected:
    std::unique_ptr<Preferences> makeStore()
    {
        // Each call builds a fresh store over the same shared defaults and keychain.
        return std::make_unique<Preferences>(defaults, KeychainStore(service, account, keychain));
    }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
};

} // namespace

TEST_F(PreferencesTest, FirstLaunchWritesTheDefaultsAndRemovesRetiredKeys)
{
    // Every retired key gets a value, plus one unrelated key that must survive.
    for (const QString &key : Preferences::retiredKeys())
        defaults->setData(key, "{}");
    defaults->setBool("fieldIconEnabled", true);

    // Construction alone writes the three default records and removes the retired keys.
    auto store = makeStore();

    EXPECT_EQ(store->bindings(), ShortcutBindings::defaultValue());
    EXPECT_EQ(store->system(), SystemPreferences::defaultValue());
    EXPECT_EQ(store->privacy(), PrivacyPreferences::defaultValue());
    EXPECT_EQ(storedRecord<ShortcutBindings>(*defaults, "io.solvane.app.preferences.bindings"),
              ShortcutBindings::defaultValue());
    EXPECT_EQ(storedRecord<SystemPreferences>(*defaults, "io.solvane.app.preferences.system"),
              SystemPreferences::defaultValue());
    EXPECT_EQ(storedRecord<PrivacyPreferences>(*defaults, "io.solvane.app.preferences.privacy"),
              PrivacyPreferences::defaultValue());
    for (const char *retired : {"profile", "style", "writing", "provider", "audio"})
        EXPECT_FALSE(defaults->contains(QStringLiteral("io.solvane.app.preferences.") + retired)) << retired;
    EXPECT_TRUE(defaults->contains("fieldIconEnabled")) << "other keys are left alone";
}

TEST_F(PreferencesTest, AnUnreadableRecordIsReplacedByItsDefaultAndTheOthersSurvive)
{
    SystemPreferences system{false, true, true};
    PrivacyPreferences privacy;
    privacy.excludedAppBundleIDs = {"org.keepassxc.KeePassXC"};
    defaults->setData("io.solvane.app.preferences.system", QJsonDocument(system.toJson()).toJson());
    defaults->setData("io.solvane.app.preferences.privacy", QJsonDocument(privacy.toJson()).toJson());
    // "Custom" is not a kind the bindings decoder accepts, so the whole bindings record is
    // replaced by its default and rewritten, even though two slots would read. The system and
    // privacy records are valid and kept.
    defaults->setData("io.solvane.app.preferences.bindings",
                      R"({"instantRewrite": {"kind": "disabled"}, "popupPrompt": {"kind": "Custom"},
                          "screenshotPopup": {"kind": "disabled"}})");

    auto store = makeStore();

    EXPECT_EQ(store->bindings(), ShortcutBindings::defaultValue());
    EXPECT_EQ(storedRecord<ShortcutBindings>(*defaults, Preferences::bindingsKey), ShortcutBindings::defaultValue());
    EXPECT_EQ(store->system(), system);
    EXPECT_EQ(store->privacy(), privacy);
}

TEST_F(PreferencesTest, DamagedPrivacyRecordsKeepWhatReadsAndAreBackedUpBeforeTheyAreRewritten)
{
    PrivacyPreferences excludedOnly;
    excludedOnly.excludedAppBundleIDs = {"firefox", "org.keepassxc.KeePassXC"};
    PrivacyPreferences strictWithoutCapture;
    strictWithoutCapture.level = MaskingLevel::strict;
    strictWithoutCapture.allowScreenCapture = false;
    strictWithoutCapture.excludedAppBundleIDs = {"firefox"};
    strictWithoutCapture.forcedCategories = {MaskCategory::place};

    struct Case
    {
        const char *name;
        QVariant stored;
        PrivacyPreferences expected;
    };
    // Each case stores a raw value and expects the fields that read to be kept and the rest
    // defaulted. For example, in the third case "place" survives from forcedCategories, while
    // "address", 3, the number 12 and disabledCategories 7 are dropped.
    const Case cases[] = {
        {"unknown category",
         QByteArray(R"({"excludedAppBundleIDs": ["firefox", "org.keepassxc.KeePassXC"], "forcedCategories": ["address"]})"),
         excludedOnly},
        {"unknown level and a damaged switch",
         QByteArray(R"({"level": "paranoid", "maskingEnabled": "yes",
                        "excludedAppBundleIDs": ["firefox", "org.keepassxc.KeePassXC"]})"),
         excludedOnly},
        {"every other field damaged but the known ones kept",
         QByteArray(R"({"level": "strict", "allowScreenCapture": false, "disabledCategories": 7,
                        "forcedCategories": ["place", "address", 3], "excludedAppBundleIDs": ["firefox", 12]})"),
         strictWithoutCapture},
        {"a string instead of data", QString(R"({"allowScreenCapture": false})"), PrivacyPreferences::defaultValue()},
        {"not JSON", QByteArray("{\"allowScreenCapture\": fal"), PrivacyPreferences::defaultValue()},
        {"a JSON array", QByteArray("[]"), PrivacyPreferences::defaultValue()},
        {"empty data", QByteArray(), PrivacyPreferences::defaultValue()},
    };
    for (const Case &c : cases) {
        // A fresh defaults per case, picked up by makeStore, so no backup or record leaks between
        // cases.
        defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->set(Preferences::privacyKey, c.stored);
        auto store = makeStore();
        EXPECT_EQ(store->privacy(), c.expected) << c.name;
        EXPECT_EQ(storedRecord<PrivacyPreferences>(*defaults, Preferences::privacyKey), c.expected) << c.name;
        // The backup holds the value exactly as stored, a string or empty data included, before
        // the record is rewritten.
        EXPECT_EQ(defaults->object(Preferences::privacyBackupKey), c.stored) << c.name;
    }
}

TEST_F(PreferencesTest, ACleanPrivacyRecordIsNeitherBackedUpNorRewritten)
{
    // Missing fields are not damage: this record reads with defaults for the rest, is not
    // rewritten and gets no backup.
    const QByteArray partial(R"({"excludedAppBundleIDs": ["firefox"]})");
    defaults->setData(Preferences::privacyKey, partial);

    auto store = makeStore();
    EXPECT_EQ(store->privacy().excludedAppBundleIDs, QStringList{"firefox"});
    EXPECT_EQ(defaults->data(Preferences::privacyKey), partial);
    EXPECT_FALSE(defaults->contains(Preferences::privacyBackupKey));
}

TEST_F(PreferencesTest, ATolerantlyReadRecordIsLeftAsStoredUntilTheNextSet)
{
    const QByteArray partial(R"({"showInDock": true})");
    defaults->setData(Preferences::systemKey, partial);

    auto store = makeStore();
    // The absent fields take their defaults in memory, while the stored bytes stay as they were.
    EXPECT_EQ(store->system(), (SystemPreferences{true, true, false}));
    EXPECT_EQ(defaults->data(Preferences::systemKey), partial);

    store->setSystem(store->system());
    // Any set writes the full record, three fields here.
    EXPECT_EQ(QJsonDocument::fromJson(*defaults->data(Preferences::systemKey)).object().size(), 3);
}

TEST_F(PreferencesTest, EverySetSavesAndAnnouncesEvenWithoutAChange)
{
    auto store = makeStore();
    auto first = store->changes();
    auto second = store->changes();

    // Something else overwrote the stored value; an unchanged set writes it again.
    defaults->setData(Preferences::systemKey, "{}");
    store->setSystem(SystemPreferences::defaultValue());
    // The set writes compact JSON even though the value did not change, and announces once.
    EXPECT_EQ(defaults->data(Preferences::systemKey),
              QJsonDocument(SystemPreferences::defaultValue().toJson()).toJson(QJsonDocument::Compact));
    EXPECT_EQ(drained(first), 1);

    ShortcutBindings bindings;
    bindings.screenshotPopup = BindingSlot::custom(KeyCombo{1, KeyCombo::Modifiers(5)});
    bindings.gestures.text = false;
    store->setBindings(bindings);
    PrivacyPreferences privacy;
    privacy.level = MaskingLevel::strict;
    store->setPrivacy(privacy);

    EXPECT_EQ(store->bindings(), bindings);
    EXPECT_EQ(store->privacy(), privacy);
    EXPECT_EQ(storedRecord<ShortcutBindings>(*defaults, Preferences::bindingsKey), bindings);
    EXPECT_EQ(storedRecord<PrivacyPreferences>(*defaults, Preferences::privacyKey), privacy);
    // first was drained after the system set, so it sees only the bindings and privacy sets.
    EXPECT_EQ(drained(first), 2);
    // Each subscriber buffers on its own; second was never drained and holds all three
    // announcements.
    EXPECT_EQ(drained(second), 3) << "an unread subscriber keeps every element";
}

TEST_F(PreferencesTest, ASubscriberWaitingForChangesIsWokenAndCanLeave)
{
    auto store = makeStore();
    int received = 0;
    // Subscribes inside the coroutine and returns after two elements, which destroys the stream.
    auto watcher = [&]() -> QCoro::Task<void> {
        auto stream = store->changes();
        while (co_await stream.next()) {
            if (++received == 2)
                co_return; // drops the stream
        }
    };
    auto task = watcher();
    // The task ran up to its first wait, so the subscription already exists.
    EXPECT_EQ(store->subscriberCount(), 1);
    store->setSystem(SystemPreferences{false, false, false});
    store->setSystem(SystemPreferences{true, false, false});
    ASSERT_TRUE(test::waitUntil([&] { return received == 2; }));
    // Dropping the stream removes the subscriber, possibly only after the event loop runs.
    EXPECT_TRUE(test::waitUntil([&] { return store->subscriberCount() == 0; }));
    store->setSystem(SystemPreferences{});
    // The third set has no subscriber, so the count stays at two.
    EXPECT_EQ(received, 2);
}

TEST_F(PreferencesTest, ResetUserScopedClearsExcludedAppsAndTheApiKey)
{
    PrivacyPreferences privacy;
    privacy.level = MaskingLevel::strict;
    privacy.allowScreenCapture = false;
    privacy.excludedAppBundleIDs = {"firefox", "org.gnome.Terminal"};
    SystemPreferences system{false, true, false};

    // Runs once with no key stored and once with one, on fresh defaults and keychain each time.
    for (const bool keyStored : {false, true}) {
        SCOPED_TRACE(keyStored ? "with a key" : "without a key");
        defaults = std::make_shared<InMemoryUserDefaults>();
        keychain = std::make_shared<FakeKeychain>();
        if (keyStored)
            keychain->setItem(service, account, "sk-user");
        auto store = makeStore();
        store->setPrivacy(privacy);
        store->setSystem(system);
        auto changes = store->changes();

        test::await(store->resetUserScoped());

        PrivacyPreferences expected = privacy;
        expected.excludedAppBundleIDs.clear();
        // Only the excluded apps are cleared; the level and screen capture switch keep their
        // values, and the system record is untouched.
        EXPECT_EQ(store->privacy(), expected);
        EXPECT_EQ(storedRecord<PrivacyPreferences>(*defaults, Preferences::privacyKey), expected);
        EXPECT_EQ(store->system(), system);
        EXPECT_EQ(keychain->item(service, account), std::nullopt);
        // Two announcements in both runs, whether or not a key was there to delete.
        EXPECT_EQ(drained(changes), 2);
    }
}

TEST_F(PreferencesTest, ExcludedAppsAreFiledAtSignOutAndComeBackToTheSameUserOnly)
{
    const QString ada = QStringLiteral("user-ada");
    const QString bob = QStringLiteral("user-bob");
    PrivacyPreferences privacy;
    privacy.level = MaskingLevel::strict;
    privacy.allowScreenCapture = false;
    SystemPreferences system{false, true, false};
    auto store = makeStore();
    store->setSystem(system);
    store->setPrivacy(privacy);
    const auto excluded = [&] { return store->privacy().excludedAppBundleIDs; };
    const auto exclude = [&](QStringList ids) {
        PrivacyPreferences changed = store->privacy();
        changed.excludedAppBundleIDs = ids;
        store->setPrivacy(changed);
    };
    // Snapshot of the keys after the first sets, to show later that filing adds only one key.
    const QStringList keysBefore = defaults->keys();

    // Nothing is filed for ada yet, so her list starts from the current, empty one.
    store->restoreUserScoped(ada);
    exclude({"firefox", "org.gnome.Terminal"});
    // Signing out files ada's list under userExclusionsKey and empties the live record.
    test::await(store->resetUserScoped());
    EXPECT_TRUE(excluded().isEmpty()) << "nothing is excluded while signed out";
    EXPECT_TRUE(storedRecord<PrivacyPreferences>(*defaults, Preferences::privacyKey)->excludedAppBundleIDs.isEmpty());

    // Another user starts empty and keeps a list of their own.
    store->restoreUserScoped(bob);
    EXPECT_TRUE(excluded().isEmpty());
    exclude({"thunderbird"});
    test::await(store->resetUserScoped());

    // The same user gets the list back, also through a store made anew (a restart).
    store = makeStore();
    auto changes = store->changes();
    store->restoreUserScoped(ada);
    EXPECT_EQ(excluded(), (QStringList{"firefox", "org.gnome.Terminal"}));
    // Restoring a filed list is one change and is announced once.
    EXPECT_EQ(drained(changes), 1);
    EXPECT_EQ(storedRecord<PrivacyPreferences>(*defaults, Preferences::privacyKey)->excludedAppBundleIDs, excluded());

    // Signing in again without a sign-out between (a restart with a stored
    // session) keeps the list and announces nothing.
    store->restoreUserScoped(ada);
    EXPECT_EQ(excluded(), (QStringList{"firefox", "org.gnome.Terminal"}));
    EXPECT_EQ(drained(changes), 0);

    // A session that ended without a sign-out here (it expired while the
    // application was closed): the next user does not get the list, its
    // owner does.
    store->restoreUserScoped(bob);
    EXPECT_EQ(excluded(), QStringList{"thunderbird"});
    test::await(store->resetUserScoped());
    store->restoreUserScoped(ada);
    EXPECT_EQ(excluded(), (QStringList{"firefox", "org.gnome.Terminal"}));

    // The other fields and records stay as they were, under the same keys;
    // the filed lists have one key of their own.
    PrivacyPreferences expected = privacy;
    expected.excludedAppBundleIDs = excluded();
    EXPECT_EQ(store->privacy(), expected);
    EXPECT_EQ(store->system(), system);
    EXPECT_EQ(storedRecord<SystemPreferences>(*defaults, Preferences::systemKey), system);
    QStringList keysAfter = defaults->keys();
    // Apart from the one key for filed lists, the set of keys is the same as before.
    keysAfter.removeOne(Preferences::userExclusionsKey);
    keysAfter.sort();
    QStringList sortedBefore = keysBefore;
    sortedBefore.sort();
    EXPECT_EQ(keysAfter, sortedBefore);
}

TEST_F(PreferencesTest, UserExclusionsReadLenientlyAndAnUnownedListStaysWithTheNextUser)
{
    // A list kept from before owners were recorded belongs to whoever signs in.
    PrivacyPreferences privacy;
    privacy.excludedAppBundleIDs = {"firefox"};
    auto store = makeStore();
    store->setPrivacy(privacy);
    // The live list has no recorded owner, so the first user to sign in keeps it.
    store->restoreUserScoped(QStringLiteral("user-ada"));
    EXPECT_EQ(store->privacy().excludedAppBundleIDs, QStringList{"firefox"});
    // An empty user id changes nothing.
    store->restoreUserScoped(QString());
    EXPECT_EQ(store->privacy().excludedAppBundleIDs, QStringList{"firefox"}) << "no id, no change";

    // Damaged values: what reads is kept, the rest is left out.
    for (const QByteArray &stored : {QByteArray("not json"), QByteArray("[1,2]"),
                                     QByteArray(R"({"owner":7,"signedOut":{"user-bob":["gimp",3,"",null,"gimp"],)"
                                                R"("":["x"],"user-eve":"firefox"}})")}) {
        SCOPED_TRACE(stored.toStdString());
        // Each pass overwrites the filed lists with a damaged value and resets the live list to
        // "firefox" before bob signs in.
        defaults->setData(Preferences::userExclusionsKey, stored);
        store->setPrivacy(privacy);
        store->restoreUserScoped(QStringLiteral("user-bob"));
        // From the third value only bob's array reads. The number 3, null and "" are dropped, the
        // repeated "gimp" appears once, and the live "firefox" stays first. The entry with an
        // empty id and eve's non-array value are ignored.
        EXPECT_EQ(store->privacy().excludedAppBundleIDs,
                  stored.contains("gimp") ? (QStringList{"firefox", "gimp"}) : QStringList{"firefox"});
        // Signing out still empties the live list after a damaged read.
        test::await(store->resetUserScoped());
        EXPECT_TRUE(store->privacy().excludedAppBundleIDs.isEmpty());
    }
}

TEST_F(PreferencesTest, ResetUserScopedSwallowsAKeychainFailure)
{
    keychain->setItem(service, account, "sk-user");
    auto store = makeStore();
    PrivacyPreferences privacy;
    privacy.excludedAppBundleIDs = {"firefox"};
    store->setPrivacy(privacy);
    auto changes = store->changes();
    // The failure is set after the store and the privacy record are in place, so only the key
    // deletion fails.
    keychain->setFailure(KeychainError::noSecretService());

    test::await(store->resetUserScoped());

    EXPECT_TRUE(store->privacy().excludedAppBundleIDs.isEmpty());
    // One announcement instead of two, since the key deletion failed.
    EXPECT_EQ(drained(changes), 1);
    // The key is still in the keychain, yet resetUserScoped completed without reporting the error.
    EXPECT_EQ(keychain->item(service, account), QByteArray("sk-user"));
}

TEST_F(PreferencesTest, ApiKeyIsStoredInTheKeychainOnly)
{
    auto store = makeStore();
    auto changes = store->changes();

    EXPECT_EQ(test::await(store->apiKey()).value(), std::nullopt);
    ASSERT_TRUE(test::await(store->setAPIKey(QStringLiteral("sk-or-123"))).ok());
    EXPECT_EQ(test::await(store->apiKey()).value(), QStringLiteral("sk-or-123"));
    EXPECT_EQ(keychain->item(service, account), QByteArray("sk-or-123"));
    // No user-defaults value holds the key text, checked in both string and byte-array form.
    for (const QString &key : defaults->keys())
        EXPECT_FALSE(defaults->object(key).toString().contains("sk-or") ||
                     defaults->object(key).toByteArray().contains("sk-or"))
            << key.toStdString();

    // Spaces are a key like any other; only an empty text deletes.
    ASSERT_TRUE(test::await(store->setAPIKey(QStringLiteral("   "))).ok());
    EXPECT_EQ(test::await(store->apiKey()).value(), QStringLiteral("   "));
    // An empty text deletes the item, as std::nullopt does.
    ASSERT_TRUE(test::await(store->setAPIKey(QString())).ok());
    EXPECT_EQ(keychain->item(service, account), std::nullopt);
    ASSERT_TRUE(test::await(store->setAPIKey(std::nullopt)).ok()) << "deleting nothing succeeds";
    // Four announcements, one for each successful set, deleting a missing item included.
    EXPECT_EQ(drained(changes), 4);
}

TEST_F(PreferencesTest, ApiKeyFailuresAreReportedAndNotAnnounced)
{
    auto store = makeStore();
    auto changes = store->changes();

    // An invalid UTF-8 sequence, so reading fails with a conversion error.
    keychain->setItem(service, account, QByteArray("\xc3\x28"));
    EXPECT_EQ(test::await(store->apiKey()).error(), KeychainError::dataConversionFailed());

    keychain->setFailure(KeychainError::unexpectedStatus(4));
    EXPECT_EQ(test::await(store->setAPIKey(QStringLiteral("sk"))).error(), KeychainError::unexpectedStatus(4));
    EXPECT_EQ(test::await(store->setAPIKey(std::nullopt)).error(), KeychainError::unexpectedStatus(4));
    EXPECT_EQ(test::await(store->apiKey()).error(), KeychainError::unexpectedStatus(4));
    // No failed operation is announced.
    EXPECT_EQ(drained(changes), 0);
}

TEST(PreferencesPersistenceTest, SettingsSurviveARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("io.solvane.app.json");
    auto keychain = std::make_shared<FakeKeychain>();

    ShortcutBindings bindings;
    bindings.popupPrompt = BindingSlot::custom(KeyCombo{35, KeyCombo::Modifiers(12)});
    PrivacyPreferences privacy;
    privacy.disabledCategories = {MaskCategory::phone};
    privacy.excludedAppBundleIDs = {"org.keepassxc.KeePassXC"};
    {
        // A file-backed store lives only in this block; sync writes the file before a second store
        // reads it.
        auto defaults = std::make_shared<SettingsUserDefaults>(file);
        Preferences store(defaults, KeychainStore(service, account, keychain));
        store.setBindings(bindings);
        store.setSystem(SystemPreferences{false, true, true});
        store.setPrivacy(privacy);
        defaults->sync();
    }
    auto defaults = std::make_shared<SettingsUserDefaults>(file);
    Preferences restarted(defaults, KeychainStore(service, account, keychain));
    // Every record decodes from the file as it was set.
    EXPECT_EQ(restarted.bindings(), bindings);
    EXPECT_EQ(restarted.system(), (SystemPreferences{false, true, true}));
    EXPECT_EQ(restarted.privacy(), privacy);
}

TEST_F(PreferencesTest, ADeletedAccountLeavesNoExcludedAppsFiledUnderItsID)
{
    const QString ada = QStringLiteral("user-ada");
    const QString bob = QStringLiteral("user-bob");
    auto store = makeStore();
    const auto exclude = [&](QStringList ids) {
        PrivacyPreferences changed = store->privacy();
        changed.excludedAppBundleIDs = ids;
        store->setPrivacy(changed);
    };
    // Raw text of the filed lists, empty when the key is missing.
    const auto stored = [&] { return QString::fromUtf8(defaults->data(Preferences::userExclusionsKey).value_or("")); };
    // Bob's list is filed at his sign-out; Ada's too, then she signs in again.
    store->restoreUserScoped(bob);
    exclude({"thunderbird"});
    test::await(store->resetUserScoped());
    store->restoreUserScoped(ada);
    exclude({"firefox"});
    test::await(store->resetUserScoped());
    // ada signs in again and her filed list comes back, then she replaces it; the filing still
    // names her.
    store->restoreUserScoped(ada);
    exclude({"firefox", "org.gnome.Terminal"});
    ASSERT_TRUE(stored().contains(ada));

    // Ada deletes her account: her list is neither kept nor filed.
    test::await(store->forgetUserScoped(ada));
    EXPECT_TRUE(store->privacy().excludedAppBundleIDs.isEmpty());
    EXPECT_FALSE(stored().contains(ada)) << stored().toStdString();
    EXPECT_FALSE(stored().contains("firefox"));
    store->restoreUserScoped(ada);
    // Nothing is filed for ada any longer.
    EXPECT_TRUE(store->privacy().excludedAppBundleIDs.isEmpty()) << "a new account under the same id starts empty";
    test::await(store->resetUserScoped());

    // Other users keep theirs.
    store->restoreUserScoped(bob);
    // bob's list was filed before ada's deletion and is untouched by it.
    EXPECT_EQ(store->privacy().excludedAppBundleIDs, QStringList{"thunderbird"});

    // A list filed earlier goes even when another user holds the record.
    test::await(store->resetUserScoped());
    test::await(store->forgetUserScoped(bob));
    EXPECT_FALSE(stored().contains(bob));
}
