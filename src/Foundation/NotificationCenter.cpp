#include "Foundation/NotificationCenter.h"

#include "Foundation/MainThread.h"

#include <vector>

namespace solvane {

ObserverToken::ObserverToken(NotificationCenter *center, quint64 id)
    : m_center(center)
    , m_id(id)
{
}

ObserverToken::ObserverToken(ObserverToken &&other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

ObserverToken &ObserverToken::operator=(ObserverToken &&other) noexcept
{
    if (this != &other) {
        remove();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    remove();
}

void ObserverToken::remove()
{
    if (m_id == 0)
        return;
    if (m_center)
        m_center->removeObserver(m_id);
    m_id = 0;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter()
{
    // Handlers are destroyed while the centre still answers their tokens,
    // which then find nothing left to remove.
    auto observers = std::exchange(m_observers, {});
}

ObserverToken NotificationCenter::addObserver(const QString &name, Handler handler)
{
    const quint64 id = m_nextId++;
    m_observers.emplace(id, Entry{name, std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(this, id);
}

void NotificationCenter::removeObserver(quint64 id)
{
    m_observers.erase(id);
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Notification notification{name, userInfo};
    if (isMainThread()) {
        deliver(notification);
    } else {
        QMetaObject::invokeMethod(this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
    }
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Observers may add or remove observers while being called: work on a
    // snapshot and skip entries removed in the meantime.
    std::vector<std::pair<quint64, std::shared_ptr<Handler>>> targets;
    for (const auto &[id, entry] : m_observers) {
        if (entry.name == notification.name)
            targets.emplace_back(id, entry.handler);
    }
    for (const auto &[id, handler] : targets) {
        if (m_observers.count(id))
            (*handler)(notification);
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    int count = 0;
    for (const auto &[id, entry] : m_observers) {
        if (entry.name == name)
            ++count;
    }
    return count;
}

AsyncStream<Notification> NotificationCenter::notifications(const QString &name)
{
    auto [stream, continuation] = AsyncStream<Notification>::create();
    auto token = std::make_shared<ObserverToken>(
        addObserver(name, [continuation](const Notification &n) { continuation.push(n); }));
    // The observer holds a continuation, so the stream can only end by its
    // consumer dropping it; that drops the observation.
    continuation.setOnTermination([token] {
        runOnMainThread([token] { token->remove(); });
    });
    return std::move(stream);
}

} // namespace solvane
