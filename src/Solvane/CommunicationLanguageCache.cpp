/*
 * Caches the user's profile for its communication language. Reads return the cached value and
 * start at most one fetch at a time; writes show the new value at once and roll it back if the
 * save fails. A generation counter, bumped by clear, marks older coroutines as stale. A shared
 * pointer to this object, held only by the cache, lets a finishing coroutine tell whether the
 * cache still exists.
 */
#include "Solvane/CommunicationLanguageCache.h"

#include "Account/ProfileSyncService.h"
#include "MenubarUI/MenubarController.h"

namespace solvane {

CommunicationLanguageCache::CommunicationLanguageCache(std::shared_ptr<ProfileSyncService> profileSync,
                                                       QPointer<MenubarController> toasts)
    : m_profileSync(std::move(profileSync))
    , m_toasts(std::move(toasts))
    , m_self(std::make_shared<CommunicationLanguageCache *>(this))
{
}

CommunicationLanguageCache::~CommunicationLanguageCache() = default;

std::optional<QString> CommunicationLanguageCache::currentAndRefresh()
{
    // Only one fetch runs at a time. The flag is cleared when the fetch finishes, whether or not
    // it succeeds, or by clear.
    if (!m_refreshing) {
        m_refreshing = true;
        auto task = refresh(m_generation);
        Q_UNUSED(task);
    }
    // An empty language counts as unknown, the same as having no profile.
    if (m_profile && !m_profile->communicationLanguage.isEmpty())
        return m_profile->communicationLanguage;
    return std::nullopt;
}

QCoro::Task<void> CommunicationLanguageCache::refresh(quint64 generation)
{
    std::weak_ptr<CommunicationLanguageCache *> alive = m_self;
    auto sync = m_profileSync;
    const auto fetched = co_await sync->fetchProfile();
    // The cache may have been destroyed during the await. A dead weak pointer ends the coroutine
    // without touching it.
    auto self = alive.lock();
    if (!self)
        co_return;
    CommunicationLanguageCache *cache = *self;
    if (cache->m_generation != generation)
        co_return; // signed out meanwhile: this answer belongs to nobody now
    // A failed fetch keeps the previous profile.
    if (fetched)
        cache->m_profile = fetched.value();
    cache->m_refreshing = false;
}

void CommunicationLanguageCache::set(const QString &language)
{
    auto task = setAndWait(language);
    Q_UNUSED(task);
}

QCoro::Task<void> CommunicationLanguageCache::setAndWait(QString language)
{
    const quint64 generation = m_generation;
    const std::optional<UserProfile> before = m_profile;
    UserProfile updated = m_profile.value_or(UserProfile{});
    updated.communicationLanguage = language;
    // Shown at once; put back if the save fails.
    if (m_profile)
        m_profile = updated;
    std::weak_ptr<CommunicationLanguageCache *> alive = m_self;
    auto sync = m_profileSync;
    const auto saved = co_await sync->saveCommunicationLanguage(language);
    auto self = alive.lock();
    if (!self)
        co_return;
    CommunicationLanguageCache *cache = *self;
    if (cache->m_generation != generation)
        co_return;
    if (saved) {
        if (!cache->m_profile)
            cache->m_profile = updated;
        co_return;
    }
    // Puts back the state from before this call. For example, a cached "English (US)" that showed
    // "Spanish" returns to "English (US)".
    cache->m_profile = before;
    cache->showSaveFailure();
}

void CommunicationLanguageCache::clear()
{
    ++m_generation;
    m_refreshing = false;
    m_profile.reset();
}

void CommunicationLanguageCache::showSaveFailure()
{
    if (m_toasts)
        m_toasts->show(MenubarUI::Toast(MenubarUI::ToastSeverity::error, saveFailedMessage()), seconds(4));
}

} // namespace solvane
