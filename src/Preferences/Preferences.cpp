/*
 * Keeps the shortcut bindings, system switches and privacy record in memory, mirrors each one as
 * compact JSON data in the user defaults, and reaches the API key through the keychain store. The
 * constructor loads every record. A record that does not read is replaced by its default, and a
 * damaged privacy value is first copied to a backup key. Each setter updates memory, then storage,
 * then pushes one element to every continuation in the shared `Subscribers` map. The user-scope
 * methods move the privacy record's excluded application ids to and from a separate per-user JSON
 * record. Keychain coroutines copy the subscriber pointer and the keychain store before awaiting,
 * so they can finish after the object is gone.
 */
#include "Preferences/Preferences.h"

#include "Foundation/MainThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace solvane {

// Held through a `shared_ptr` so that keychain coroutines and termination handlers can outlive
// `Preferences`; `changes()` gives handlers only a `weak_ptr`.
struct Preferences::Subscribers
{
    std::map<QUuid, AsyncStream<Unit>::Continuation> continuations;

    void broadcast() const
    {
        // A copy: a consumer resumed by a push may unsubscribe meanwhile.
        const auto current = continuations;
        for (const auto &entry : current)
            entry.second.push(Unit{});
    }
};

namespace {

// Every record is stored as JSON bytes under its key, not as a structured defaults object, so
// reading always goes through `data()` and a JSON parse.
template<typename Record>
void save(const Record &record, const QString &key, UserDefaults &suite)
{
    suite.setData(key, QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
}

// Nothing when the key holds no data value or the data is not the record.
template<typename Record>
std::optional<Record> load(const QString &key, const UserDefaults &suite)
{
    // Gives nothing in four cases: no data under the key, a JSON parse error, a top-level value
    // that is not an object, or a failing `Record::fromJson`.
    const auto data = suite.data(key);
    if (!data)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    auto record = Record::fromJson(document.object());
    if (!record)
        return std::nullopt;
    return std::move(record).value();
}

// The default is written back at once, so a damaged stored value is overwritten on this first load
// and no copy of it is kept.
template<typename Record>
Record loadOrReset(const QString &key, UserDefaults &suite)
{
    if (auto stored = load<Record>(key, suite))
        return *stored;
    const Record fallback = Record::defaultValue();
    save(fallback, key, suite);
    return fallback;
}

// The privacy record holds the user's excluded applications: it is read
// field by field, and whatever was stored is kept under the backup key
// before anything is written over a record that did not read cleanly.
PrivacyPreferences loadPrivacy(const QString &key, const QString &backupKey, UserDefaults &suite)
{
    // `object()` separates "nothing stored" from "something stored that is not readable data".
    // Only the first case is reset without a backup.
    const QVariant stored = suite.object(key);
    if (!stored.isValid()) {
        const PrivacyPreferences fallback = PrivacyPreferences::defaultValue();
        save(fallback, key, suite);
        return fallback;
    }
    PrivacyPreferences preferences = PrivacyPreferences::defaultValue();
    // If the stored value is not data, fails to parse, or is not an object, `preferences` stays at
    // the default and only the backup keeps the old value.
    if (const auto data = suite.data(key)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const auto decoded = PrivacyPreferences::decode(document.object());
            // A clean read is the only path that leaves storage untouched.
            if (decoded && decoded->problems.isEmpty())
                return decoded->value;
            // A partial read keeps what decoded. Example: stored
            // {"level":"bogus","excludedAppBundleIDs":["a"]} gives the problem "unknown level",
            // level stays balanced, ["a"] is kept, and then the backup and rewrite follow.
            if (decoded)
                preferences = decoded->value;
        }
    }
    // The backup is written before the save so the original value survives. A later damaged read
    // replaces an earlier backup.
    suite.set(backupKey, stored);
    save(preferences, key, suite);
    return preferences;
}

// Whose excluded applications the privacy record holds, and what users who
// signed out left. Read leniently: whatever does not read is left out.
struct UserExclusions
{
    std::optional<QString> owner;
    QMap<QString, QStringList> signedOut;

    // Unreadable data gives a null document whose `object()` is empty, so the result has no owner
    // and no lists. Example: {"owner":"","signedOut":{"u":["a","a",3,""]}} gives no owner and u →
    // ["a"], because the empty owner, the duplicate, the non-string and the empty id are all
    // dropped.
    static UserExclusions load(const QString &key, const UserDefaults &suite)
    {
        UserExclusions result;
        const auto data = suite.data(key);
        if (!data)
            return result;
        const QJsonObject object = QJsonDocument::fromJson(*data).object();
        const QString owner = object.value(QLatin1String("owner")).toString();
        if (!owner.isEmpty())
            result.owner = owner;
        const QJsonObject users = object.value(QLatin1String("signedOut")).toObject();
        for (auto user = users.begin(); user != users.end(); ++user) {
            QStringList ids;
            for (const QJsonValue &id : user.value().toArray()) {
                if (id.isString() && !id.toString().isEmpty() && !ids.contains(id.toString()))
                    ids << id.toString();
            }
            // A user with an empty id, or with no ids left after filtering, is not kept at all.
            if (!user.key().isEmpty() && !ids.isEmpty())
                result.signedOut.insert(user.key(), ids);
        }
        return result;
    }

    // "signedOut" is always written, even when empty; "owner" is written only while one is set.
    void save(const QString &key, UserDefaults &suite) const
    {
        QJsonObject users;
        for (auto user = signedOut.begin(); user != signedOut.end(); ++user)
            users.insert(user.key(), QJsonArray::fromStringList(user.value()));
        QJsonObject object{{QStringLiteral("signedOut"), users}};
        if (owner)
            object.insert(QStringLiteral("owner"), *owner);
        suite.setData(key, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Puts `ids` away under `user`; an empty list leaves nothing there.
    void file(const QString &user, const QStringList &ids)
    {
        if (ids.isEmpty())
            signedOut.remove(user);
        else
            signedOut.insert(user, ids);
    }
};

} // namespace

const QString Preferences::bindingsKey = QStringLiteral("io.solvane.app.preferences.bindings");
const QString Preferences::systemKey = QStringLiteral("io.solvane.app.preferences.system");
const QString Preferences::privacyKey = QStringLiteral("io.solvane.app.preferences.privacy");
const QString Preferences::privacyBackupKey = QStringLiteral("io.solvane.app.preferences.privacy.backup");
const QString Preferences::userExclusionsKey = QStringLiteral("io.solvane.app.preferences.privacy.users");

const QStringList &Preferences::retiredKeys()
{
    static const QStringList keys{
        QStringLiteral("io.solvane.app.preferences.profile"), QStringLiteral("io.solvane.app.preferences.style"),
        QStringLiteral("io.solvane.app.preferences.writing"), QStringLiteral("io.solvane.app.preferences.provider"),
        QStringLiteral("io.solvane.app.preferences.audio"),
    };
    return keys;
}

// Records are loaded by direct assignment, not through the setters, so construction announces
// nothing. Each load may still write to the suite before the retired keys are removed.
Preferences::Preferences(std::shared_ptr<UserDefaults> suite, KeychainStore keychain)
    : m_suite(std::move(suite))
    , m_keychain(std::move(keychain))
    , m_subscribers(std::make_shared<Subscribers>())
{
    m_bindings = loadOrReset<ShortcutBindings>(bindingsKey, *m_suite);
    m_system = loadOrReset<SystemPreferences>(systemKey, *m_suite);
    m_privacy = loadPrivacy(privacyKey, privacyBackupKey, *m_suite);
    for (const QString &key : retiredKeys())
        m_suite->remove(key);
}

// Clearing the map releases every continuation. A keychain coroutine that still holds
// `m_subscribers` then broadcasts to nobody.
Preferences::~Preferences()
{
    // Keychain work still running must not announce anything any more.
    m_subscribers->continuations.clear();
}

// No comparison with the old value is made: each call saves and broadcasts.
void Preferences::setBindings(const ShortcutBindings &bindings)
{
    m_bindings = bindings;
    save(m_bindings, bindingsKey, *m_suite);
    emitChange();
}

void Preferences::setSystem(const SystemPreferences &system)
{
    m_system = system;
    save(m_system, systemKey, *m_suite);
    emitChange();
}

void Preferences::setPrivacy(const PrivacyPreferences &privacy)
{
    m_privacy = privacy;
    save(m_privacy, privacyKey, *m_suite);
    emitChange();
}

QCoro::Task<> Preferences::resetUserScoped()
{
    return endUserScope(std::nullopt);
}

// An empty id counts as no id, so the call behaves like `resetUserScoped()`.
QCoro::Task<> Preferences::forgetUserScoped(QString userID)
{
    return endUserScope(userID.isEmpty() ? std::nullopt : std::optional<QString>(userID));
}

QCoro::Task<> Preferences::endUserScope(std::optional<QString> forgotten)
{
    UserExclusions users = UserExclusions::load(userExclusionsKey, *m_suite);
    // The current list is filed only under a recorded owner other than the forgotten user. With no
    // owner, the list is cleared further down without being filed anywhere.
    if (users.owner && users.owner != forgotten)
        users.file(*users.owner, m_privacy.excludedAppBundleIDs);
    if (forgotten)
        users.signedOut.remove(*forgotten);
    // Clearing the owner leaves the emptied record unowned, so the next `restoreUserScoped` keeps
    // it instead of filing it under a previous user.
    users.owner.reset();
    users.save(userExclusionsKey, *m_suite);
    PrivacyPreferences privacy = m_privacy;
    privacy.excludedAppBundleIDs.clear();
    // This announces the cleared list at once, before the keychain work below is even started.
    setPrivacy(privacy);

    // The store may be gone by the time the keychain answers.
    const auto subscribers = m_subscribers;
    const KeychainStore keychain = m_keychain;
    const auto removed = co_await keychain.remove();
    // A failed removal is swallowed and nothing is announced.
    if (removed)
        subscribers->broadcast();
}

void Preferences::restoreUserScoped(const QString &userID)
{
    if (userID.isEmpty())
        return;
    UserExclusions users = UserExclusions::load(userExclusionsKey, *m_suite);
    QStringList ids = m_privacy.excludedAppBundleIDs;
    // A list owned by someone else is filed under that owner and this user starts empty. A list
    // owned by this user, or by nobody, is kept.
    if (users.owner && *users.owner != userID) {
        users.file(*users.owner, ids);
        ids.clear();
    }
    // `take` removes the filed entry, and new ids are appended after the current ones in order.
    // Example: no owner, list [x], filed for this user [y,x]; the result is [x,y].
    for (const QString &id : users.signedOut.take(userID)) {
        if (!ids.contains(id))
            ids << id;
    }
    users.owner = userID;
    // The owner record is saved even when the list ends up unchanged.
    users.save(userExclusionsKey, *m_suite);
    // Equal lists skip `setPrivacy`, so nothing is saved or announced.
    if (ids == m_privacy.excludedAppBundleIDs)
        return;
    PrivacyPreferences privacy = m_privacy;
    privacy.excludedAppBundleIDs = ids;
    setPrivacy(privacy);
}

// Reading does not notify subscribers.
QCoro::Task<Result<std::optional<QString>, KeychainError>> Preferences::apiKey() const
{
    return m_keychain.read();
}

// The copies let the coroutine finish after `Preferences` is destroyed. The initial `Unit` is
// always overwritten by one of the two branches.
QCoro::Task<Result<Unit, KeychainError>> Preferences::setAPIKey(std::optional<QString> key)
{
    const auto subscribers = m_subscribers;
    const KeychainStore keychain = m_keychain;
    Result<Unit, KeychainError> outcome = Unit{};
    if (!key || key->isEmpty())
        outcome = co_await keychain.remove();
    else
        outcome = co_await keychain.write(*key);
    if (outcome)
        subscribers->broadcast();
    co_return outcome;
}

AsyncStream<Unit> Preferences::changes()
{
    // Each subscriber gets its own continuation, keyed by a fresh random UUID.
    auto [stream, continuation] = AsyncStream<Unit>::create();
    const QUuid id = QUuid::createUuid();
    m_subscribers->continuations.emplace(id, continuation);
    std::weak_ptr<Subscribers> weakSubscribers = m_subscribers;
    // The erase is queued, so `subscriberCount()` still counts a dropped stream until the main
    // thread runs the queued call. The weak pointer turns that call into a no-op once the map is
    // gone.
    continuation.setOnTermination([weakSubscribers, id] {
        // The consumer may drop its stream on any thread, even from inside a
        // push; the entry is removed later, on the main thread.
        QMetaObject::invokeMethod(
            mainThreadContext(),
            [weakSubscribers, id] {
                if (auto subscribers = weakSubscribers.lock())
                    subscribers->continuations.erase(id);
            },
            Qt::QueuedConnection);
    });
    return std::move(stream);
}

int Preferences::subscriberCount() const
{
    return int(m_subscribers->continuations.size());
}

void Preferences::emitChange()
{
    m_subscribers->broadcast();
}

} // namespace solvane
