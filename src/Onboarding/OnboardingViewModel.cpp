/*
 * Implements the onboarding model. Each setter marks the field's bit in its record's edit mask and
 * emits changed, and values fetched from the backend later fill only the fields without a bit.
 * load fetches the profile and then the style before showing the landing step. advance saves the
 * record of the step being left and keeps the furthest step reached in the user defaults. Saves
 * are coroutines that queue on one gate per record; each checks the record's save serial and the
 * model's generation after every await and drops its work once a newer save or a change of user
 * has replaced it.
 */
#include "Onboarding/OnboardingViewModel.h"

#include "AIClient/BackendReach.h"
#include "Account/ProfileSyncService.h"
#include "Foundation/UserDefaults.h"
#include "PermissionsKit/PermissionStatusStore.h"
#include "Preferences/AudioInputPreferences.h"

#include <QPointer>

namespace solvane {

namespace {

// Each record gives its five fields bits 0 to 4; profile and style reuse the same numbers in
// separate masks, so bit(3) == 8 marks nativeLanguage in one and polish in the other.
constexpr unsigned bit(int index) { return 1u << index; }

// Only ever sets `changed` to true, so a caller can run it over several fields and emit a single
// changed afterwards.
template<typename T>
void setIfChanged(T &field, const T &value, bool &changed)
{
    if (field != value) {
        field = value;
        changed = true;
    }
}

} // namespace

// Used when the failure is not a network one, or when the backend reach is itself the network.
const QString OnboardingViewModel::profileSaveErrorText = QStringLiteral("Couldn't save your profile. Check your connection.");
const QString OnboardingViewModel::styleSaveErrorText =
    QStringLiteral("Couldn't save your preferences. Check your connection.");

// For a network error with any other reach, BackendReachText::failure builds the message from the
// record's short sentence and that reach. A network error whose reach is BackendReach::network
// returns the default text.
QString OnboardingViewModel::saveErrorText(Record record, const AccountError &error)
{
    if (error.kind() != AccountError::Kind::network || error.reach() == BackendReach::network)
        return record == Record::profile ? profileSaveErrorText : styleSaveErrorText;
    return BackendReachText::failure(record == Record::profile ? QStringLiteral("Couldn't save your profile.")
                                                               : QStringLiteral("Couldn't save your preferences."),
                                     QString(), error.reach());
}

OnboardingViewModel::OnboardingViewModel(std::shared_ptr<PermissionStatusStore> permissions,
                                         std::shared_ptr<ProfileSyncService> profileSync,
                                         std::shared_ptr<UserDefaults> defaults, SaveErrorHandler onSaveError,
                                         QObject *parent)
    : QObject(parent)
    , m_permissions(std::move(permissions))
    , m_profileSync(std::move(profileSync))
    , m_defaults(std::move(defaults))
    , m_onSaveError(std::move(onSaveError))
{
    // Views that watch only the model redraw when a permission changes.
    connect(m_permissions.get(), &PermissionStatusStore::statusesChanged, this, &OnboardingViewModel::changed);
}

OnboardingViewModel::~OnboardingViewModel() = default;

bool OnboardingViewModel::dictatesOnDevice() const
{
    // With no defaults store, the answer is false.
    return m_defaults && AudioInputPreferences(m_defaults).onDeviceDictation();
}

// Fields -------------------------------------------------------------------

void OnboardingViewModel::editProfile(QString UserProfile::*field, unsigned fieldBit, const QString &value)
{
    // Writing the value the field already holds leaves its edit bit clear, so a later fetch can
    // still fill that field.
    if (m_profile.*field == value)
        return;
    m_profile.*field = value;
    m_profileRecord.editedFields |= fieldBit;
    emit changed();
}

void OnboardingViewModel::editStyle(std::optional<QString> StylePreferences::*field, unsigned fieldBit,
                                    const std::optional<QString> &value)
{
    // The comparison is on the optionals, so an empty optional and one holding an empty string
    // count as different values.
    if (m_style.*field == value)
        return;
    m_style.*field = value;
    m_styleRecord.editedFields |= fieldBit;
    emit changed();
}

// These bit numbers must match the ones applyFetchedProfile and applyFetchedStyle test, or fetched
// values would overwrite the user's edits.
void OnboardingViewModel::setName(const QString &value) { editProfile(&UserProfile::name, bit(0), value); }
void OnboardingViewModel::setRole(const QString &value) { editProfile(&UserProfile::role, bit(1), value); }
void OnboardingViewModel::setCompany(const QString &value) { editProfile(&UserProfile::company, bit(2), value); }
void OnboardingViewModel::setNativeLanguage(const QString &value)
{
    editProfile(&UserProfile::nativeLanguage, bit(3), value);
}
void OnboardingViewModel::setCommunicationLanguage(const QString &value)
{
    editProfile(&UserProfile::communicationLanguage, bit(4), value);
}
void OnboardingViewModel::setTone(const std::optional<QString> &value) { editStyle(&StylePreferences::tone, bit(0), value); }
void OnboardingViewModel::setLength(const std::optional<QString> &value)
{
    editStyle(&StylePreferences::length, bit(1), value);
}
void OnboardingViewModel::setDirectness(const std::optional<QString> &value)
{
    editStyle(&StylePreferences::directness, bit(2), value);
}
void OnboardingViewModel::setPolish(const std::optional<QString> &value)
{
    editStyle(&StylePreferences::polish, bit(3), value);
}
void OnboardingViewModel::setEmoji(const std::optional<QString> &value)
{
    editStyle(&StylePreferences::emoji, bit(4), value);
}

// Fetched values fill every field the user has not changed here.
void OnboardingViewModel::applyFetchedProfile(const UserProfile &fetched)
{
    // Example: if the user typed a name (mask 0b00001), a fetch fills role, company and both
    // languages but keeps the typed name.
    const unsigned edited = m_profileRecord.editedFields;
    bool changed = false;
    if (!(edited & bit(0)))
        setIfChanged(m_profile.name, fetched.name, changed);
    if (!(edited & bit(1)))
        setIfChanged(m_profile.role, fetched.role, changed);
    if (!(edited & bit(2)))
        setIfChanged(m_profile.company, fetched.company, changed);
    if (!(edited & bit(3)))
        setIfChanged(m_profile.nativeLanguage, fetched.nativeLanguage, changed);
    if (!(edited & bit(4)))
        setIfChanged(m_profile.communicationLanguage, fetched.communicationLanguage, changed);
    // Set even when every field was already edited, so a later save does not fetch this record
    // again.
    m_profileRecord.loaded = true;
    if (changed)
        emit this->changed();
}

void OnboardingViewModel::applyFetchedStyle(const StylePreferences &fetched)
{
    const unsigned edited = m_styleRecord.editedFields;
    bool changed = false;
    if (!(edited & bit(0)))
        setIfChanged(m_style.tone, fetched.tone, changed);
    if (!(edited & bit(1)))
        setIfChanged(m_style.length, fetched.length, changed);
    if (!(edited & bit(2)))
        setIfChanged(m_style.directness, fetched.directness, changed);
    if (!(edited & bit(3)))
        setIfChanged(m_style.polish, fetched.polish, changed);
    if (!(edited & bit(4)))
        setIfChanged(m_style.emoji, fetched.emoji, changed);
    m_styleRecord.loaded = true;
    if (changed)
        emit this->changed();
}

// Derived values -------------------------------------------------------------

bool OnboardingViewModel::canAdvanceProfile() const
{
    // A name made only of spaces does not let the profile step advance.
    return !m_profile.name.trimmed().isEmpty();
}

bool OnboardingViewModel::isGranted(Permission permission) const
{
    // A permission missing from the statuses map counts as not granted.
    const auto &statuses = m_permissions->statuses();
    const auto found = statuses.find(permission);
    return found != statuses.end() && found->second == PermissionStatus::authorized;
}

bool OnboardingViewModel::requiredPermissionsGranted() const
{
    // Every permission in allPermissions must be authorized, with one exception: a restricted
    // microphone.
    for (Permission permission : allPermissions) {
        if (isGranted(permission))
            continue;
        // A computer without a microphone has nothing to allow: dictation
        // says what is missing when it is used.
        if (permission == Permission::microphone
            && m_permissions->status(permission) == PermissionStatus::restricted)
            continue;
        return false;
    }
    return true;
}

bool OnboardingViewModel::accessibilityGranted() const { return isGranted(Permission::accessibility); }
bool OnboardingViewModel::microphoneGranted() const { return isGranted(Permission::microphone); }

// User -------------------------------------------------------------------------

void OnboardingViewModel::setUserID(const std::optional<QString> &userID)
{
    // Passing the same id again keeps the fields and edits already made.
    if (userID == m_userID)
        return;
    m_userID = userID;
    reset();
}

void OnboardingViewModel::reset()
{
    // Loads and saves compare this value after each await, so any work begun for the previous user
    // drops its result.
    ++m_generation;
    m_profile = {};
    m_style = {};
    m_currentStep = OnboardingStep::profile;
    for (RecordState *record : {&m_profileRecord, &m_styleRecord}) {
        record->loaded = false;
        record->editedFields = 0;
        // A save still waiting for its turn is now outdated.
        ++record->saveSerial;
    }
    emit changed();
}

// Keys -------------------------------------------------------------------------

QString OnboardingViewModel::completionKey(const std::optional<QString> &userID)
{
    // A missing or empty id uses the key without a suffix; id "u1" gives
    // "hasCompletedOnboarding.u1".
    if (!userID || userID->isEmpty())
        return QStringLiteral("hasCompletedOnboarding");
    return QStringLiteral("hasCompletedOnboarding.") + *userID;
}

QString OnboardingViewModel::furthestStepKey(const std::optional<QString> &userID)
{
    if (!userID || userID->isEmpty())
        return QStringLiteral("onboardingFurthestStep");
    return QStringLiteral("onboardingFurthestStep.") + *userID;
}

bool OnboardingViewModel::hasCompletedOnboarding(const std::optional<QString> &userID, const UserDefaults &defaults)
{
    return defaults.boolValue(completionKey(userID));
}

void OnboardingViewModel::forgetUser(const QString &userID, UserDefaults &defaults)
{
    if (userID.isEmpty())
        return; // the keys without an id belong to nobody in particular
    // Both keys are removed so this user's next sign-in starts onboarding from the first step.
    defaults.remove(completionKey(userID));
    defaults.remove(furthestStepKey(userID));
}

OnboardingStep OnboardingViewModel::furthestStep(const std::optional<QString> &userID, const UserDefaults &defaults)
{
    // A stored integer that maps to no step falls back to the profile step.
    return onboardingStepFromRawValue(defaults.integer(furthestStepKey(userID))).value_or(OnboardingStep::profile);
}

// Operations ------------------------------------------------------------------

QCoro::Task<void> OnboardingViewModel::load(OnboardingStep landing)
{
    // current() returns null once the model is destroyed or the user has changed; it is checked
    // after each await. `sync` is copied so the service stays alive while the fetches wait.
    QPointer<OnboardingViewModel> weak(this);
    const quint64 generation = m_generation;
    auto sync = m_profileSync;
    auto current = [weak, generation]() -> OnboardingViewModel * {
        return weak && weak->m_generation == generation ? weak.data() : nullptr;
    };

    // A failed fetch leaves the fields alone and the record not loaded, so a later save fetches it
    // again.
    const auto profile = co_await sync->fetchProfile();
    if (OnboardingViewModel *self = current(); self && profile.ok())
        self->applyFetchedProfile(profile.value());
    const auto style = co_await sync->fetchStyle();
    if (OnboardingViewModel *self = current(); self && style.ok())
        self->applyFetchedStyle(style.value());
    // The landing step is shown whether or not the fetches succeeded, as long as the user is still
    // the same.
    if (OnboardingViewModel *self = current(); self && self->m_currentStep != landing) {
        self->m_currentStep = landing;
        emit self->changed();
    }
}

void OnboardingViewModel::advance()
{
    // The record is saved before the step changes, and the save starts even when there is no next
    // step.
    persistLeaving(m_currentStep);
    const auto next = onboardingStepFromRawValue(rawValue(m_currentStep) + 1);
    if (!next)
        return;
    m_currentStep = *next;
    const QString key = furthestStepKey(m_userID);
    // The furthest step only grows. Example: with 3 stored, advancing from step 1 to step 2 leaves
    // 3 in place.
    if (m_defaults->integer(key) < rawValue(*next))
        m_defaults->setInteger(key, rawValue(*next));
    emit changed();
}

void OnboardingViewModel::back()
{
    // On the first step this does nothing, and going back never saves.
    const auto previous = onboardingStepFromRawValue(rawValue(m_currentStep) - 1);
    if (!previous)
        return;
    m_currentStep = *previous;
    emit changed();
}

void OnboardingViewModel::persistLeaving(OnboardingStep step)
{
    // Saves run detached; their failures come back through the callback.
    if (step == OnboardingStep::profile) {
        auto task = save(Record::profile);
        Q_UNUSED(task);
    } else if (step == OnboardingStep::writingPrefs) {
        auto task = save(Record::style);
        Q_UNUSED(task);
    }
}

QCoro::Task<void> OnboardingViewModel::save(Record record)
{
    QPointer<OnboardingViewModel> weak(this);
    const quint64 generation = m_generation;
    auto current = [weak, generation]() -> OnboardingViewModel * {
        return weak && weak->m_generation == generation ? weak.data() : nullptr;
    };
    auto sync = m_profileSync;
    // The serial is taken before waiting at the gate. Example: while save 5 runs, saves 6 and 7
    // queue; save 6 then sees serial 7 and returns, and only save 7 writes.
    const quint64 serial = ++state(record).saveSerial;
    // Held here: the pass must be able to leave the gate whatever happens to the model.
    const std::shared_ptr<SerialGate> gate = state(record).gate;

    // The pass lives until this coroutine returns, so the next save of this record waits for the
    // whole fetch-and-save below.
    auto pass = co_await gate->enter();
    OnboardingViewModel *self = current();
    // A newer save of this record, or another user, makes this one moot.
    if (!self || self->state(record).saveSerial != serial)
        co_return;

    // A record whose fetch failed is fetched again first, so that values the
    // user never saw are not overwritten with empty ones.
    if (!self->state(record).loaded) {
        if (record == Record::profile) {
            const auto fetched = co_await sync->fetchProfile();
            // `self` is fetched again after the await because the model or the user may have
            // changed while it waited.
            if ((self = current()) && fetched.ok())
                self->applyFetchedProfile(fetched.value());
        } else {
            const auto fetched = co_await sync->fetchStyle();
            if ((self = current()) && fetched.ok())
                self->applyFetchedStyle(fetched.value());
        }
        if (!self)
            co_return;
        // Skips the save when the fetch failed again and the user edited nothing. If the user
        // edited fields, the save goes ahead.
        if (!self->state(record).loaded && self->state(record).editedFields == 0)
            co_return;
    }

    std::optional<AccountError> failure;
    if (record == Record::profile) {
        // The snapshot is copied before the await, so edits made while the request is in flight go
        // into a later save.
        const UserProfile snapshot = self->m_profile;
        const auto result = co_await sync->saveProfile(snapshot);
        if (!result.ok())
            failure = result.error();
    } else {
        const StylePreferences snapshot = self->m_style;
        const auto result = co_await sync->saveStyle(snapshot);
        if (!result.ok())
            failure = result.error();
    }
    // The failure is reported even after a change of user: it happened.
    if (failure && weak && weak->m_onSaveError)
        weak->m_onSaveError(saveErrorText(record, *failure));
}

QCoro::Task<void> OnboardingViewModel::finish()
{
    QPointer<OnboardingViewModel> weak(this);
    const std::optional<QString> userID = m_userID;
    auto defaults = m_defaults;
    // A counter rather than a flag, so isFinishing stays true while overlapping finish calls are
    // still running.
    ++m_finishing;
    emit changed();

    // The profile save completes before the style save is queued. The style save is skipped if the
    // model is gone by then.
    auto profileSave = save(Record::profile);
    co_await std::move(profileSave);
    if (weak) {
        auto styleSave = weak->save(Record::style);
        co_await std::move(styleSave);
    }

    // Uses the user id and defaults captured at the start, so completion is recorded for the user
    // who finished even if the model was destroyed or the user changed.
    defaults->setBool(completionKey(userID), true);
    defaults->remove(furthestStepKey(userID));
    if (weak) {
        --weak->m_finishing;
        emit weak->changed();
    }
}

void OnboardingViewModel::quitSetup()
{
    // Marks onboarding complete the same way finish does, but starts no saves and emits nothing.
    m_defaults->setBool(completionKey(m_userID), true);
    m_defaults->remove(furthestStepKey(m_userID));
}

QCoro::Task<void> OnboardingViewModel::requestPermission(Permission permission)
{
    auto store = m_permissions;
    // The returned status is ignored here. Views see a new status only if the store emits
    // statusesChanged, which the constructor forwards as changed.
    const PermissionStatus status = co_await store->request(permission);
    Q_UNUSED(status);
}

void OnboardingViewModel::refreshPermissions()
{
    m_permissions->refresh();
}

} // namespace solvane
