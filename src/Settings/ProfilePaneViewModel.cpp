/*
 * Keeps the profile being edited and hands a SettingsRecordSync everything it needs: a getter and
 * setter over m_profile, a fetch and a save that go to the profile service, a logger for failed
 * saves, and a relay of its changes as changed(). setValue writes one field, signals, then asks
 * the sync to save after a delay. load and persist pass straight through to the sync.
 */
#include "Settings/ProfilePaneViewModel.h"

#include "Account/ProfileSyncService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

namespace solvane {

ProfilePaneViewModel::ProfilePaneViewModel(std::shared_ptr<ProfileSyncService> profileSync,
                                           std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_profileSync(std::move(profileSync))
    , m_sync(
          {
              [this] { return m_profile; },
              [this](const UserProfile &profile) { m_profile = profile; },
              [service = m_profileSync]() -> QCoro::Task<SettingsRecordSync<UserProfile>::Fetched> {
                  // Without a service, both the fetch and the save resolve to notAuthenticated
                  // instead of calling through a null pointer.
                  if (!service)
                      co_return AccountError::notAuthenticated();
                  co_return co_await service->fetchProfile();
              },
              [service = m_profileSync](UserProfile profile) -> QCoro::Task<SettingsRecordSync<UserProfile>::Saved> {
                  if (!service)
                      co_return AccountError::notAuthenticated();
                  co_return co_await service->saveProfile(std::move(profile));
              },
              [](const AccountError &error) {
                  // Only the error's kind and a plain code reach the log, through
                  // settingsFailureText.
                  Log(QStringLiteral("settings")).error("ProfilePane: saveProfile failed — {}", settingsFailureText(error));
              },
              [this] { emit changed(); },
          },
          std::move(clock))
{
}

ProfilePaneViewModel::~ProfilePaneViewModel() = default;

// A value outside the listed enumerators falls out of the switch and reads as the empty string.
QString ProfilePaneViewModel::value(Field field) const
{
    switch (field) {
    case Field::name:
        return m_profile.name;
    case Field::role:
        return m_profile.role;
    case Field::company:
        return m_profile.company;
    case Field::nativeLanguage:
        return m_profile.nativeLanguage;
    case Field::communicationLanguage:
        return m_profile.communicationLanguage;
    }
    return {};
}

void ProfilePaneViewModel::setValue(Field field, const QString &value)
{
    // Chooses the save delay: name, role and company pass typingPause (300 ms) to the sync, while
    // the two language selects pass zero.
    bool typed = true;
    switch (field) {
    case Field::name:
        m_profile.name = value;
        break;
    case Field::role:
        m_profile.role = value;
        break;
    case Field::company:
        m_profile.company = value;
        break;
    case Field::nativeLanguage:
        m_profile.nativeLanguage = value;
        typed = false;
        break;
    case Field::communicationLanguage:
        m_profile.communicationLanguage = value;
        typed = false;
        break;
    }
    // Views are told before the sync is, so they show the new value whatever the save does.
    emit changed();
    m_sync.changed(typed ? typingPause : Duration::zero());
}

QCoro::Task<void> ProfilePaneViewModel::load()
{
    return m_sync.load();
}

QCoro::Task<void> ProfilePaneViewModel::persist()
{
    return m_sync.persist();
}

} // namespace solvane
