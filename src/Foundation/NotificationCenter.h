#pragma once

#include "Foundation/AsyncStream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

namespace solvane {

struct Notification
{
    QString name;
    QVariantMap userInfo;
};

class NotificationCenter;

// Keeps an observation alive; destroying it (or calling remove) stops it.
class ObserverToken
{
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken &&other) noexcept;
    ObserverToken &operator=(ObserverToken &&other) noexcept;
    ObserverToken(const ObserverToken &) = delete;
    ObserverToken &operator=(const ObserverToken &) = delete;
    ~ObserverToken();

    void remove();
    bool isActive() const { return m_id != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(NotificationCenter *center, quint64 id);
    QPointer<NotificationCenter> m_center;
    quint64 m_id = 0;
};

// Main-thread notification centre: observers are called on the main thread,
// synchronously for posts made there, queued for posts from other threads.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter() override;

    [[nodiscard]] ObserverToken addObserver(const QString &name, Handler handler);
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Every later notification of `name`, as a stream; the observation ends
    // when the consumer drops the stream.
    AsyncStream<Notification> notifications(const QString &name);

    // How many observations of `name` are active.
    int observerCount(const QString &name) const;

private:
    friend class ObserverToken;
    void removeObserver(quint64 id);
    void deliver(const Notification &notification);

    struct Entry
    {
        QString name;
        std::shared_ptr<Handler> handler;
    };
    std::map<quint64, Entry> m_observers;
    quint64 m_nextId = 1;
};

} // namespace solvane
