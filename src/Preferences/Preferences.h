#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/Result.h"
#include "Foundation/UserDefaults.h"
#include "Preferences/KeychainStore.h"
#include "Preferences/PrivacyPreferences.h"
#include "Preferences/ShortcutBindings.h"
#include "Preferences/SystemPreferences.h"

#include <QStringList>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The application's settings store: the shortcut bindings, system switches
// and privacy settings in memory, each mirrored as JSON data in the user
// defaults, and the user's model-provider API key in the keychain.
//
// A main-thread object. Reads and record setters complete at once; keychain
// work is awaited and runs in call order. Every change is announced to each
// subscriber of `changes()`.
class Preferences
{
public:
    static const QString bindingsKey;
    static const QString systemKey;
    static const QString privacyKey;
    // The last stored privacy value that did not read cleanly, as it was.
    static const QString privacyBackupKey;
    // Whose excluded applications the privacy record holds, and the lists
    // of users who signed out, by user id (JSON data: {"owner": id,
    // "signedOut": {id: [application ids]}}).
    static const QString userExclusionsKey;
    // Keys of earlier versions, removed at every start.
    static const QStringList &retiredKeys();

    // Loads the three records; a missing or unreadable one is replaced by
    // its default, which is written back at once. The privacy record keeps
    // every field that reads, and a stored value that did not read cleanly
    // is copied to `privacyBackupKey` before it is written over. Removes the
    // retired keys.
    Preferences(std::shared_ptr<UserDefaults> suite, KeychainStore keychain);
    ~Preferences();

    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    ShortcutBindings bindings() const { return m_bindings; }
    SystemPreferences system() const { return m_system; }
    PrivacyPreferences privacy() const { return m_privacy; }

    // Store, save and announce, even when the value did not change.
    void setBindings(const ShortcutBindings &bindings);
    void setSystem(const SystemPreferences &system);
    void setPrivacy(const PrivacyPreferences &privacy);

    // At sign-out: puts away what belongs to the signed-in user. The
    // excluded applications leave the privacy record (announced at once) and
    // are filed under the user they belong to, for that user's next sign-in;
    // the API key is deleted (announced once it is gone). A keychain failure
    // leaves the key and is not reported.
    QCoro::Task<> resetUserScoped();
    // At the deletion of `userID`'s account: the same as a sign-out, except
    // that nothing of that user is filed and whatever was filed under the id
    // before goes too.
    QCoro::Task<> forgetUserScoped(QString userID);
    // At sign-in of `userID`: the privacy record's excluded applications
    // become that user's. A list filed at the user's sign-out comes back; a
    // list another user left in the record (their session ended without a
    // sign-out here) is filed under that user first, so this one starts
    // without it; a list nobody owns (kept from before owners were recorded)
    // stays. Announced when the list changed. An empty id changes nothing.
    void restoreUserScoped(const QString &userID);

    QCoro::Task<Result<std::optional<QString>, KeychainError>> apiKey() const;
    // Nothing or an empty text deletes the key; any other text is stored as
    // it is. Announced on success only.
    QCoro::Task<Result<Unit, KeychainError>> setAPIKey(std::optional<QString> key);

    // A new stream with one element per change from now on. Unbounded: a
    // subscriber that never reads keeps every element. Dropping the stream
    // unsubscribes.
    AsyncStream<Unit> changes();

    // Live subscribers; for tests.
    int subscriberCount() const;

private:
    struct Subscribers;

    // Ends the signed-in user's hold on the privacy record; `forgotten`
    // names a user whose lists are dropped instead of filed.
    QCoro::Task<> endUserScope(std::optional<QString> forgotten);

    void emitChange();

    std::shared_ptr<UserDefaults> m_suite;
    KeychainStore m_keychain;
    ShortcutBindings m_bindings;
    SystemPreferences m_system;
    PrivacyPreferences m_privacy;
    std::shared_ptr<Subscribers> m_subscribers;
};

} // namespace solvane
