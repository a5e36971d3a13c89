#pragma once

// The tree of elements an application publishes on the accessibility bus,
// read with plain D-Bus calls: its children, and a breadth-first walk
// through an application's elements. Blocking calls: test code only.

#include "AccessibleRef.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QRect>
#include <deque>
#include <functional>
#include <optional>

namespace solvane::test {

class AccessibleTree
{
public:
    // `callTimeoutMs`: how long one call may wait for an application's
    // answer (-1: D-Bus's own default).
    explicit AccessibleTree(const QDBusConnection &bus, int callTimeoutMs = -1) : m_bus(bus), m_callTimeoutMs(callTimeoutMs)
    {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
    }

    bool isConnected() const { return m_bus.isConnected(); }

    QDBusMessage call(const AccessibleRef &element, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, m_callTimeoutMs);
    }

    QList<AccessibleRef> children(const AccessibleRef &element) const
    {
        const QDBusMessage reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<AccessibleRef>>(reply.arguments().first());
    }

    // Where `element` is on the screen; empty when it does not say.
    std::optional<QRect> extents(const AccessibleRef &element) const
    {
        const QDBusMessage reply = call(element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                        {QVariant::fromValue(uint(0))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return QRect(x, y, w, h);
    }

    // Whether `element` is an application's own root (where a walk starts).
    static bool isApplication(const AccessibleRef &element)
    {
        return element.path == QStringLiteral("/org/a11y/atspi/accessible/root");
    }

    // What a walk does with the element it is at.
    enum class Step {
        take, // the one looked for: the walk ends there
        into, // not it: the walk goes on, into its children too
        past, // not it, nor any of its children
    };

    // The elements of application `pid`, breadth-first from its root, each
    // shown to `visit` until it takes one: that element, or none when it
    // took none of the first `limit` (or the application has published none).
    std::optional<AccessibleRef> walk(qint64 pid, const std::function<Step(const AccessibleRef &)> &visit, int limit = 3000) const
    {
        std::deque<AccessibleRef> queue;
        for (const AccessibleRef &application : children({QStringLiteral("org.a11y.atspi.Registry"),
                                                       QStringLiteral("/org/a11y/atspi/accessible/root")})) {
            const QDBusReply<uint> owner = m_bus.interface()->servicePid(application.service);
            if (owner.isValid() && qint64(owner.value()) == pid)
                queue.push_back(application);
        }
        int visited = 0;
        while (!queue.empty() && visited++ < limit) {
            const AccessibleRef element = queue.front();
            queue.pop_front();
            const Step step = visit(element);
            if (step == Step::take)
                return element;
            if (step == Step::into) {
                for (const AccessibleRef &child : children(element))
                    queue.push_back(child);
            }
        }
        return std::nullopt;
    }

    // The first element of application `pid`, breadth-first, that `fits`.
    std::optional<AccessibleRef> find(qint64 pid, const std::function<bool(const AccessibleRef &)> &fits, int limit = 3000) const
    {
        return walk(pid, [&](const AccessibleRef &element) { return fits(element) ? Step::take : Step::into; }, limit);
    }

private:
    QDBusConnection m_bus;
    int m_callTimeoutMs;
};

} // namespace solvane::test
