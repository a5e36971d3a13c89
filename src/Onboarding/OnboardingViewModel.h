#pragma once

#include "Account/AccountError.h"
#include "Foundation/SerialGate.h"
#include "Onboarding/OnboardingStep.h"
#include "PermissionsKit/Permission.h"
#include "Preferences/StylePreferences.h"
#include "Preferences/UserProfile.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

class PermissionStatusStore;
class ProfileSyncService;
class UserDefaults;

// The state behind the onboarding window: the step on screen, the profile and
// writing-style fields the steps edit, and the user's progress in the user
// defaults, per user. Saves go to the backend when the user leaves the
// profile and style steps and again when the flow finishes. Main thread.
//
// The fields always belong to the user set last: a change of user (sign-out
// included) empties them, and a load or save begun for an earlier user never
// lands in them. A record (profile or style) is saved only when it was loaded
// from the backend or edited here, so a failed fetch never turns into a save
// of empty values; saves of one record run one after another and a newer one
// makes a waiting older one unnecessary.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
public:
    using SaveErrorHandler = std::function<void(const QString &)>;

    static const QString profileSaveErrorText;
    static const QString styleSaveErrorText;

    OnboardingViewModel(std::shared_ptr<PermissionStatusStore> permissions, std::shared_ptr<ProfileSyncService> profileSync,
                        std::shared_ptr<UserDefaults> defaults, SaveErrorHandler onSaveError, QObject *parent = nullptr);
    ~OnboardingViewModel() override;

    OnboardingStep currentStep() const { return m_currentStep; }
    // Whether dictation is recognised on this computer rather than sent to
    // the backend (the audio settings' switch).
    bool dictatesOnDevice() const;

    const QString &name() const { return m_profile.name; }
    const QString &role() const { return m_profile.role; }
    const QString &company() const { return m_profile.company; }
    const QString &nativeLanguage() const { return m_profile.nativeLanguage; }
    const QString &communicationLanguage() const { return m_profile.communicationLanguage; }
    void setName(const QString &value);
    void setRole(const QString &value);
    void setCompany(const QString &value);
    void setNativeLanguage(const QString &value);
    void setCommunicationLanguage(const QString &value);

    const std::optional<QString> &tone() const { return m_style.tone; }
    const std::optional<QString> &length() const { return m_style.length; }
    const std::optional<QString> &directness() const { return m_style.directness; }
    const std::optional<QString> &polish() const { return m_style.polish; }
    const std::optional<QString> &emoji() const { return m_style.emoji; }
    void setTone(const std::optional<QString> &value);
    void setLength(const std::optional<QString> &value);
    void setDirectness(const std::optional<QString> &value);
    void setPolish(const std::optional<QString> &value);
    void setEmoji(const std::optional<QString> &value);

    UserProfile profile() const { return m_profile; }
    StylePreferences stylePreferences() const { return m_style; }

    bool canAdvanceProfile() const;
    bool requiredPermissionsGranted() const;
    bool accessibilityGranted() const;
    bool microphoneGranted() const;
    bool isGranted(Permission permission) const;

    PermissionStatusStore *permissions() const { return m_permissions.get(); }

    std::optional<QString> userID() const { return m_userID; }
    // A different user (or none) starts from empty fields on the first step.
    void setUserID(const std::optional<QString> &userID);

    // Fetches the profile, then the style, then shows `landing`.
    QCoro::Task<void> load(OnboardingStep landing);
    void advance();
    void back();
    // Saves what may be saved, waits for every save of the two records, marks
    // onboarding complete and forgets the furthest step.
    QCoro::Task<void> finish();
    bool isFinishing() const { return m_finishing > 0; }
    void quitSetup();

    QCoro::Task<void> requestPermission(Permission permission);
    void refreshPermissions();

    static bool hasCompletedOnboarding(const std::optional<QString> &userID, const UserDefaults &defaults);
    static OnboardingStep furthestStep(const std::optional<QString> &userID, const UserDefaults &defaults);
    // Removes every value kept under the user's id.
    static void forgetUser(const QString &userID, UserDefaults &defaults);
    static QString completionKey(const std::optional<QString> &userID);
    static QString furthestStepKey(const std::optional<QString> &userID);

    // Whether the record was fetched, or edited, since the user was set.
    bool profileLoaded() const { return m_profileRecord.loaded; }
    bool styleLoaded() const { return m_styleRecord.loaded; }

signals:
    void changed();

private:
    enum class Record { profile, style };
    struct RecordState
    {
        bool loaded = false;
        // Bits of the fields the user changed since the user was set.
        unsigned editedFields = 0;
        // Saves taken so far; a waiting save runs only while it is the newest.
        quint64 saveSerial = 0;
        std::shared_ptr<SerialGate> gate = std::make_shared<SerialGate>();
    };

    void reset();
    void editProfile(QString UserProfile::*field, unsigned bit, const QString &value);
    void editStyle(std::optional<QString> StylePreferences::*field, unsigned bit, const std::optional<QString> &value);
    void applyFetchedProfile(const UserProfile &fetched);
    void applyFetchedStyle(const StylePreferences &fetched);
    void persistLeaving(OnboardingStep step);
    QCoro::Task<void> save(Record record);
    // What the user reads when saving `record` failed with `error`.
    static QString saveErrorText(Record record, const AccountError &error);
    RecordState &state(Record record) { return record == Record::profile ? m_profileRecord : m_styleRecord; }

    std::shared_ptr<PermissionStatusStore> m_permissions;
    std::shared_ptr<ProfileSyncService> m_profileSync;
    std::shared_ptr<UserDefaults> m_defaults;
    SaveErrorHandler m_onSaveError;
    OnboardingStep m_currentStep = OnboardingStep::profile;
    UserProfile m_profile;
    StylePreferences m_style;
    std::optional<QString> m_userID;
    RecordState m_profileRecord;
    RecordState m_styleRecord;
    // Raised by every change of user; work begun under an older value drops
    // its result.
    quint64 m_generation = 0;
    int m_finishing = 0;
};

} // namespace solvane
