/*
 * In-memory profile backend whose calls a test can hold, release and make fail. Each call first
 * logs its name. A held call then waits on a waker in a queue until it is released: saves one at a
 * time, oldest first, and fetches all at once. Saves log again when they resume, so the log shows
 * both the start and the finish of overlapping work. Only saves that succeed update profile, style
 * and the saved lists.
 */
#include "Onboarding/FakeProfileSyncService.h"

#include "Foundation/Waker.h"

namespace solvane {

namespace {

QString orDash(const QString &text)
{
    // An empty name or tone is logged as "-", so "saveProfile:" never ends with nothing.
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

FakeProfileSyncService::~FakeProfileSyncService()
{
    // Destruction fires every still-held waker with false, so no held call is left waiting.
    for (const auto &waker : m_waiting)
        waker->fire(false);
    for (const auto &waker : m_fetchWaiting)
        waker->fire(false);
}

QCoro::Task<void> FakeProfileSyncService::gate(bool hold, std::vector<std::shared_ptr<Waker>> &queue)
{
    // The hold flag is read when the call is made; calls made before holding starts pass straight
    // through.
    if (!hold)
        co_return;
    auto waker = std::make_shared<Waker>();
    queue.push_back(waker);
    WakerAwaiter awaiter(waker);
    co_await awaiter;
}

// Releases the oldest held save, first in, first out. Returns false when nothing is waiting.
bool FakeProfileSyncService::releaseOne()
{
    if (m_waiting.empty())
        return false;
    auto waker = m_waiting.front();
    m_waiting.erase(m_waiting.begin());
    waker->fire(true);
    return true;
}

void FakeProfileSyncService::releaseFetches()
{
    // The queue is swapped out before firing, so fetches started by resumed code wait for the next
    // release.
    for (const auto &waker : std::exchange(m_fetchWaiting, {}))
        waker->fire(true);
}

QCoro::Task<Result<UserProfile, AccountError>> FakeProfileSyncService::fetchProfile()
{
    // Logged before the gate, so held calls still show up in the log in call order.
    log << QStringLiteral("fetchProfile");
    auto waiting = gate(m_holdFetches, m_fetchWaiting);
    co_await std::move(waiting);
    if (failFetchProfile)
        co_return Result<UserProfile, AccountError>::failure(AccountError::network());
    co_return Result<UserProfile, AccountError>::success(profile);
}

QCoro::Task<Result<StylePreferences, AccountError>> FakeProfileSyncService::fetchStyle()
{
    log << QStringLiteral("fetchStyle");
    auto waiting = gate(m_holdFetches, m_fetchWaiting);
    co_await std::move(waiting);
    if (failFetchStyle)
        co_return Result<StylePreferences, AccountError>::failure(AccountError::network());
    co_return Result<StylePreferences, AccountError>::success(style);
}

QCoro::Task<ProfileSyncService::VoidResult> FakeProfileSyncService::saveProfile(UserProfile saved)
{
    log << QStringLiteral("saveProfile:") + orDash(saved.name);
    auto waiting = gate(m_holdSaves, m_waiting);
    co_await std::move(waiting);
    // The second entry shows when a held save resumed, for example "saveProfile:Ada" then later
    // "savedProfile:Ada".
    log << QStringLiteral("savedProfile:") + orDash(saved.name);
    // A failed save leaves profile and savedProfiles unchanged.
    if (failSaves)
        co_return VoidResult::failure(saveError);
    profile = saved;
    savedProfiles.push_back(saved);
    co_return VoidResult::success(Unit{});
}

QCoro::Task<ProfileSyncService::VoidResult> FakeProfileSyncService::saveCommunicationLanguage(QString language)
{
    // Never held, never logged, and always succeeds.
    profile.communicationLanguage = language;
    co_return VoidResult::success(Unit{});
}

QCoro::Task<ProfileSyncService::VoidResult> FakeProfileSyncService::saveStyle(StylePreferences saved)
{
    log << QStringLiteral("saveStyle:") + orDash(saved.tone.value_or(QString()));
    auto waiting = gate(m_holdSaves, m_waiting);
    co_await std::move(waiting);
    log << QStringLiteral("savedStyle:") + orDash(saved.tone.value_or(QString()));
    if (failSaves)
        co_return VoidResult::failure(saveError);
    style = saved;
    savedStyles.push_back(saved);
    co_return VoidResult::success(Unit{});
}

} // namespace solvane
