#pragma once

// What the accessibility bus shows of an application's focused element, read
// straight off the bus with plain D-Bus calls, not through the code under
// test: for a test to wait until an application it started has published its
// focus (and the selection the test made) before it asks the product once.
// Blocking calls: test code only.

#include "AccessibleRef.h"
#include "TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QRect>
#include <deque>
#include <optional>

namespace solvane::test {

class BusFocus
{
public:
    struct Focus
    {
        QString role;    // the role's name, as the bus gives it ("text", "entry", "password text")
        int selections;  // selected ranges of text, as the element reports them
        QRect extents;   // on the screen
    };

    BusFocus()
    {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
        if (address.isValid())
            m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address.value(), connectionName()));
    }
    ~BusFocus() { QDBusConnection::disconnectFromBus(connectionName()); }
    BusFocus(const BusFocus &) = delete;
    BusFocus &operator=(const BusFocus &) = delete;

    bool isConnected() const { return m_bus && m_bus->isConnected(); }

    // The element of application `pid` whose state says it has the focus
    // (and whose role is `role`, when given: toolkits mark a current tab or
    // list item focused too), looked for breadth-first through the
    // application's tree; none when the application has not published one
    // (yet).
    std::optional<Focus> of(qint64 pid, const QString &role = {})
    {
        if (!isConnected())
            return std::nullopt;
        std::deque<AccessibleRef> queue;
        for (const AccessibleRef &application : children({QStringLiteral("org.a11y.atspi.Registry"),
                                                       QStringLiteral("/org/a11y/atspi/accessible/root")})) {
            const QDBusReply<uint> owner = m_bus->interface()->servicePid(application.service);
            if (owner.isValid() && qint64(owner.value()) == pid)
                queue.push_back(application);
        }
        int visited = 0;
        while (!queue.empty() && visited++ < 3000) {
            const AccessibleRef element = queue.front();
            queue.pop_front();
            if (isFocused(element)) {
                const QString roleName =
                    call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"))
                        .arguments()
                        .value(0)
                        .toString();
                if (role.isEmpty() || roleName == role) {
                    const QDBusMessage selections =
                        call(element, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetNSelections"));
                    return Focus{roleName,
                                 selections.type() == QDBusMessage::ReplyMessage ? selections.arguments().value(0).toInt() : 0,
                                 extents(element)};
                }
            }
            for (const AccessibleRef &child : children(element))
                queue.push_back(child);
        }
        return std::nullopt;
    }

private:
    QString connectionName() const { return QStringLiteral("test-bus-focus-%1").arg(quintptr(this)); }

    QDBusMessage call(const AccessibleRef &element, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
        message.setArguments(arguments);
        return m_bus->call(message, QDBus::Block, 2000);
    }

    bool isFocused(const AccessibleRef &element)
    {
        const QDBusMessage reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        QList<uint> words;
        reply.arguments().first().value<QDBusArgument>() >> words;
        constexpr int focused = 12; // ATSPI_STATE_FOCUSED
        return !words.isEmpty() && (words.first() & (1u << focused));
    }

    QList<AccessibleRef> children(const AccessibleRef &element)
    {
        const QDBusMessage reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<AccessibleRef>>(reply.arguments().first());
    }

    QRect extents(const AccessibleRef &element)
    {
        const QDBusMessage reply = call(element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                        {QVariant::fromValue(uint(0))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return QRect(x, y, w, h);
    }

    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace solvane::test
