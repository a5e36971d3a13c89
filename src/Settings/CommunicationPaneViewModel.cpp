/*
 * Keeps the StylePreferences being edited and hands its load and save cycle to a
 * SettingsRecordSync. The sync is built from callbacks that read and write m_style, fetch and save
 * through ProfileSyncService, log a failed save and emit changed. Each setValue writes one field,
 * notifies and asks the sync to save with a zero delay.
 */
#include "Settings/CommunicationPaneViewModel.h"

#include "Account/ProfileSyncService.h"
#include "Foundation/Log.h"
#include "Settings/SettingsFailureText.h"

namespace solvane {

CommunicationPaneViewModel::CommunicationPaneViewModel(std::shared_ptr<ProfileSyncService> profileSync,
                                                       std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_profileSync(std::move(profileSync))
    , m_sync(
          {
              [this] { return m_style; },
              [this](const StylePreferences &style) { m_style = style; },
              [service = m_profileSync]() -> QCoro::Task<SettingsRecordSync<StylePreferences>::Fetched> {
                  // Each request captures the service by value, so it keeps the service while
                  // suspended. A null service fails as not authenticated instead of crashing.
                  if (!service)
                      co_return AccountError::notAuthenticated();
                  co_return co_await service->fetchStyle();
              },
              [service = m_profileSync](
                  StylePreferences style) -> QCoro::Task<SettingsRecordSync<StylePreferences>::Saved> {
                  if (!service)
                      co_return AccountError::notAuthenticated();
                  co_return co_await service->saveStyle(std::move(style));
              },
              [](const AccountError &error) {
                  Log(QStringLiteral("settings"))
                      .error("CommunicationPane: saveStyle failed — {}", settingsFailureText(error));
              },
              [this] { emit changed(); },
          },
          std::move(clock))
{
}

CommunicationPaneViewModel::~CommunicationPaneViewModel() = default;

std::optional<QString> &CommunicationPaneViewModel::slot(Field field)
{
    switch (field) {
    case Field::tone:
        return m_style.tone;
    case Field::length:
        return m_style.length;
    case Field::directness:
        return m_style.directness;
    case Field::polish:
        return m_style.polish;
    case Field::emoji:
        // emoji leaves the switch so that the function ends on a return for every path.
        break;
    }
    return m_style.emoji;
}

std::optional<QString> CommunicationPaneViewModel::value(Field field) const
{
    // Shares slot's field mapping; the field is returned as a copy, so nothing is written through
    // the cast.
    return const_cast<CommunicationPaneViewModel *>(this)->slot(field);
}

void CommunicationPaneViewModel::setValue(Field field, const std::optional<QString> &value)
{
    slot(field) = value;
    // Observers see the new choice before the save starts.
    emit changed();
    m_sync.changed(Duration::zero());
}

QCoro::Task<void> CommunicationPaneViewModel::load()
{
    return m_sync.load();
}

QCoro::Task<void> CommunicationPaneViewModel::persist()
{
    return m_sync.persist();
}

} // namespace solvane
